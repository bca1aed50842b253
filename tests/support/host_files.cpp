/*
 * Moves whole files between the host and a test, and resolves fixture names below the
 * KALVOSET_FIXTURES directory; trouble is reported as a non-fatal gtest failure, so the calling
 * test runs on.
 */
#include "support/host_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  // Taking an error code keeps create_directories from throwing; a missing directory then shows up
  // in the stream check below.
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

fs::path FixturePath(std::string_view relative) {
  return fs::path(KALVOSET_FIXTURES) / fs::path(relative);
}

std::string Fixture(std::string_view relative) { return ReadHostFile(FixturePath(relative)); }

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  // The iterator's own descriptor on this directory is counted too, which cancels out when two
  // counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace test_support
