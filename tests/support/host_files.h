#pragma once
// Whole host files in and out, and the committed fixtures.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of a host file; empty (and a test failure) when it cannot be read.
std::string ReadHostFile(const std::filesystem::path& path);
// Writes `bytes` as the whole file, making its parent directories.
void WriteHostFile(const std::filesystem::path& path, std::string_view bytes);
// tests/fixtures/<relative>, e.g. FixturePath("lzh/three.lzh").
std::filesystem::path FixturePath(std::string_view relative);
// The bytes of tests/fixtures/<relative>.
std::string Fixture(std::string_view relative);
// How many file descriptors the process holds open now: a run that leaves
// one more open than before it leaked a file.
std::size_t OpenDescriptorCount();

}  // namespace test_support
