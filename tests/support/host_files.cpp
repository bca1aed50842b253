/*
 * Reads and writes whole files for tests and counts open descriptors; file errors are reported as
 * non-fatal gtest failures, so the calling test runs on.
 */
#include "support/host_files.h"

#ifdef _WIN32
#include <io.h>
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  // A stream that did not open ends at once, so the result is then empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  // The error is dropped here: without the directory the open below fails and is reported.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

fs::path FixturePath(std::string_view relative) {
  return fs::path(KALVOSET_FIXTURES) / fs::path(relative);
}

std::string Fixture(std::string_view relative) { return ReadHostFile(FixturePath(relative)); }

#ifdef _WIN32
// The C runtime's file numbers, which are the program's handles there.
std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for (int handle = 0; handle < 2048; ++handle) {
    if (::_get_osfhandle(handle) != -1) ++count;
  }
  return count;
}
#else
std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  // The listing holds a descriptor itself, so the count includes it on each call; the difference
  // between two counts is unaffected.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}
#endif

}  // namespace test_support
