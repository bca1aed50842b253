/*
 * Stands a scratch host directory in for a DOS drive while a test runs. The constructor saves the
 * old variable and working directory before it changes either, and the destructor puts them back
 * before it removes the directory. The helpers that stage and check files pass their relative
 * names through Host, so drive-relative names are turned into host paths in one place. Staging
 * failures are recorded as test failures without stopping the test, while errors from removing the
 * directory are dropped.
 */
#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"
#include "platform/host_calls.h"
#include "support/test_host.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// A host path from UTF-8 bytes (a narrow path is the ANSI code page's on
// Windows).
fs::path Utf8Path(const std::string& utf8) {
  // The copy into a u8string picks the path constructor that reads UTF-8; the same bytes in a
  // plain string would go through the host's narrow encoding.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string WorkingDirectory() {
  std::error_code error;
  const fs::path working = fs::current_path(error);
  // The root directory stands in when the current one cannot be read, for example because it was
  // removed, so that the destructor still has somewhere to return to.
  return error ? std::string("/") : working.string();
}

std::string MakeTemporaryDirectory() {
  // On failure the test is marked failed and the empty string is passed on; the destructor takes
  // an empty root as nothing to remove.
  std::string directory = MakeFreshDirectory("kalvoset-drive-");
  if (directory.empty()) ADD_FAILURE() << "cannot make a temporary directory";
  return directory;
}

bool ChangeWorkingDirectory(const std::string& directory) {
  std::error_code error;
  fs::current_path(directory, error);
  return !error;
}

// Tests take permissions away to stage refusals; give them back so that the
// directory can be removed.
void RestorePermissions(const fs::path& root) {
  std::error_code error;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  // The iterator enters a directory only when it is incremented, so each directory has its
  // permissions back before it is opened. The root needs the same treatment before the loop.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Changing permissions follows a link, and its target may lie outside the drive.
    if (it->is_symlink(error)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
}

}  // namespace

TempDrive::TempDrive(char letter, Current current)
    : letter_(letter),
      variable_(std::string("KALVOSET_DRIVE_") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) {
  // The value is copied at once because setting the variable below may invalidate the pointer
  // getenv returned.
  if (const char* value = std::getenv(variable_.c_str())) {
    had_value_ = true;
    old_value_ = value;
  }
  old_working_directory_ = WorkingDirectory();
  root_ = MakeTemporaryDirectory();
  SetEnvironment(variable_, root_);
  if (current == Current::kYes && !ChangeWorkingDirectory(root_))
    ADD_FAILURE() << "cannot enter " << root_;
  // This must come after the variable is set, since the drive table is read from it.
  platform::InitDrives();
}

TempDrive::~TempDrive() {
  // Back where the test started, or at least out of the directory removed
  // below.
  if (!ChangeWorkingDirectory(old_working_directory_) &&
      !ChangeWorkingDirectory(fs::temp_directory_path().string()))
    ADD_FAILURE() << "cannot leave " << root_;
  if (had_value_) {
    SetEnvironment(variable_, old_value_);
  } else {
    UnsetEnvironment(variable_);
  }
  platform::InitDrives();
  if (root_.empty()) return;
  RestorePermissions(root_);
  std::error_code error;
  fs::remove_all(root_, error);
}

std::string TempDrive::Host(std::string_view relative) const {
  if (relative.empty()) return root_;
  // In the host's own spelling, as the program reports paths.
  // Names are UTF-8 on every host, as the program's are.
  const std::u8string name(relative.begin(), relative.end());
  const std::u8string path = (fs::path(root_) / fs::path(name)).make_preferred().u8string();
  return std::string(path.begin(), path.end());
}

std::string TempDrive::Dos(std::string_view relative) const {
  // Three characters start the string, so 'T' and "A/B.TXT" give T:\A\B.TXT.
  std::string path{letter_, ':', '\\'};
  for (const char c : relative) path.push_back(c == '/' ? '\\' : c);
  return path;
}

void TempDrive::WriteFile(std::string_view relative, std::string_view content) const {
  const fs::path path = Utf8Path(Host(relative));
  std::error_code error;
  // The error is not looked at here: if the parent is missing, opening the file fails and is
  // reported below.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string TempDrive::ReadFile(std::string_view relative) const {
  std::ifstream in(Utf8Path(Host(relative)), std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << Host(relative);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDrive::Exists(std::string_view relative) const {
  std::error_code error;
  // The link itself is examined, so a symbolic link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(Utf8Path(Host(relative)), error));
}

void TempDrive::MakeDirectories(std::string_view relative) const {
  std::error_code error;
  fs::create_directories(Utf8Path(Host(relative)), error);
  if (error) ADD_FAILURE() << "cannot make " << Host(relative) << ": " << error.message();
}

std::vector<std::string> TempDrive::Contents() const {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::u8string name = fs::path(it->path()).lexically_relative(root_).generic_u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // Directory iteration has no set order; sorting lets a test compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t TempDrive::DosStamp(std::string_view relative) const {
  platform::FileStatus info;
  if (platform::RealHostCalls().Stat(Host(relative).c_str(), info) != 0) return 0;
  const std::tm local = LocalTimeOf(static_cast<std::time_t>(info.modified_seconds));
  // The year counts from 1980 and tm_year from 1900, hence the 80. For 2025-01-01 12:00:00 the
  // date is 45 << 9 | 1 << 5 | 1 = 0x5A21, the time is 12 << 11 = 0x6000, and the result is
  // 0x5A216000. Seconds are halved, so an odd second is rounded down.
  const auto date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                               local.tm_mday);
  const auto time =
      static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace test_support
