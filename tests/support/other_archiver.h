#pragma once
// Another archiver as a black box: Debian's lhasa extracts an archive, and
// a test compares its files with the engine's. Tests skip when it is not
// installed (scripts/test.sh installs it).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

bool OtherArchiverInstalled();
// Extracts every member of `archive` into `directory` (made when missing);
// false when the archiver fails.
bool ExtractWithOtherArchiver(const std::filesystem::path& archive,
                              const std::filesystem::path& directory);
// The bytes the archiver wrote for member `name` in `directory`: it writes
// names lower case or as stored, so both are tried.
std::string OtherArchiverOutput(const std::filesystem::path& directory, std::string_view name);

}  // namespace test_support

// Skips the test when the other archiver is missing.
#define SKIP_WITHOUT_OTHER_ARCHIVER()                                                        \
  do {                                                                                       \
    if (!::test_support::OtherArchiverInstalled()) GTEST_SKIP() << "lhasa is not installed"; \
  } while (false)
