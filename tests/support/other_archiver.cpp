/*
 * Runs lhasa through the shell to unpack an archive, then reads back what it wrote; its messages
 * are discarded, and the exit status alone tells success.
 */
#include "support/other_archiver.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "support/host_files.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool OtherArchiverInstalled() { return std::system("command -v lhasa >/dev/null 2>&1") == 0; }

bool ExtractWithOtherArchiver(const fs::path& archive, const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  // The archive path is made absolute because the command changes directory first.
  const std::string command = "cd " + Quoted(directory.string()) + " && lhasa xqf " +
                              Quoted(fs::absolute(archive).string()) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string OtherArchiverOutput(const fs::path& directory, std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code error;
  // When neither spelling exists, ReadHostFile reports the failure.
  return ReadHostFile(fs::exists(directory / lower, error) ? directory / lower
                                                           : directory / std::string(name));
}

}  // namespace test_support
