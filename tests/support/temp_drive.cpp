#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

std::string MakeTemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kalvoset-drive-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    return {};
  }
  std::error_code error;
  const fs::path physical = fs::canonical(pattern, error);
  return error ? pattern : physical.string();
}

// Tests take permissions away to stage refusals; give them back so that the
// directory can be removed.
void RestorePermissions(const fs::path& root) {
  std::error_code error;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
}

}  // namespace

TempDrive::TempDrive(char letter, Current current)
    : letter_(letter),
      variable_(std::string("KALVOSET_DRIVE_") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) {
  if (const char* value = std::getenv(variable_.c_str())) {
    had_value_ = true;
    old_value_ = value;
  }
  old_working_directory_ = WorkingDirectory();
  root_ = MakeTemporaryDirectory();
  ::setenv(variable_.c_str(), root_.c_str(), 1);
  if (current == Current::kYes && ::chdir(root_.c_str()) != 0)
    ADD_FAILURE() << "cannot enter " << root_;
  platform::InitDrives();
}

TempDrive::~TempDrive() {
  if (::chdir(old_working_directory_.c_str()) != 0) static_cast<void>(::chdir("/"));
  if (had_value_) {
    ::setenv(variable_.c_str(), old_value_.c_str(), 1);
  } else {
    ::unsetenv(variable_.c_str());
  }
  platform::InitDrives();
  if (root_.empty()) return;
  RestorePermissions(root_);
  std::error_code error;
  fs::remove_all(root_, error);
}

std::string TempDrive::HostPath(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

std::string TempDrive::DosPath(std::string_view dos_relative) const {
  return std::string(1, letter_) + ":\\" + std::string(dos_relative);
}

void TempDrive::WriteFile(std::string_view relative, std::string_view content) const {
  const fs::path path = HostPath(relative);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string TempDrive::ReadFile(std::string_view relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << HostPath(relative);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDrive::Exists(std::string_view relative) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(HostPath(relative), error));
}

void TempDrive::MakeDirectories(std::string_view relative) const {
  std::error_code error;
  fs::create_directories(HostPath(relative), error);
  if (error) ADD_FAILURE() << "cannot make " << HostPath(relative) << ": " << error.message();
}

}  // namespace test_support
