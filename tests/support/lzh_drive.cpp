/*
 * Gives tests a temporary directory behind a DOS drive letter and a host layer that can fail on
 * demand. TempDrive maps its directory on construction, and FaultHost puts itself in place of the
 * host calls; each withdraws in its destructor. The overrides of FaultHost that have a HostCall
 * kind ask Note first, which records the call and decides whether it fails, and otherwise forward
 * to the real host. TempDrive's own file methods use the standard library directly, so they
 * neither show up in the record nor use up a planned failure.
 */
#include "support/lzh_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files.h"

namespace lzh_test {

namespace fs = std::filesystem;

TempDrive::TempDrive(char letter) : letter_(letter) {
  std::string pattern = (fs::temp_directory_path() / "kalvoset-lzh-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so pattern must be writable and holds the
  // directory's path afterwards.
  const char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  root_ = pattern;
  platform::MapDrive(letter_, root_.string());
}

TempDrive::~TempDrive() {
  // The letter lets go of the directory before it is deleted, so the mapping does not outlive it.
  platform::MapDrive(letter_, "");
  std::error_code ignored;
  // The overload with an error code is used because an exception must not leave a destructor.
  fs::remove_all(root_, ignored);
}

std::string TempDrive::Dos(std::string_view relative) const {
  std::string path{letter_, ':', '\\'};
  // Dos("A/B.TXT") on drive T gives T:\A\B.TXT, and an empty argument gives the root, T:\.
  for (const char c : relative) path.push_back(c == '/' ? '\\' : c);
  return path;
}

fs::path TempDrive::Host(std::string_view relative) const { return root_ / fs::path(relative); }

// Opening the stream does not make directories, so the parent must exist already; MakeDirectory
// can make it.
void TempDrive::WriteFile(std::string_view relative, std::string_view bytes) const {
  std::ofstream out(Host(relative), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string without a test failure; Exists tells the two apart.
std::string TempDrive::ReadFile(std::string_view relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempDrive::Exists(std::string_view relative) const { return fs::exists(Host(relative)); }

void TempDrive::MakeDirectory(std::string_view relative) const { fs::create_directories(Host(relative)); }

std::vector<std::string> TempDrive::Contents() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    names.push_back(fs::relative(entry.path(), root_).generic_string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t TempDrive::DosStamp(std::string_view relative) const {
  struct stat info {};
  // 0 stands for a file that cannot be queried; no real date gives it, as day and month start at
  // 1.
  if (::stat(Host(relative).c_str(), &info) != 0) return 0;
  std::tm local{};
  ::localtime_r(&info.st_mtime, &local);
  // tm_year counts from 1900 and DOS from 1980, hence the 80; tm_mon starts at 0. 2025-01-01
  // 12:00:00 gives 0x5A21 and 0x6000, together 0x5A216000.
  const auto date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const auto time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

std::string Fixture(std::string_view name) {
  std::ifstream in(fs::path(KALVOSET_FIXTURES) / "lzh" / fs::path(name), std::ios::binary);
  // The failure is non-fatal: the test goes on with empty bytes.
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FaultHost::FaultHost() { platform::SetHostCalls(this); }
// This passes nullptr instead of putting an earlier host back, so the lifetimes of two FaultHosts
// must not overlap.
FaultHost::~FaultHost() { platform::SetHostCalls(nullptr); }

// One failure can be planned at a time: a second Fail replaces the first, and an nth of 0 cancels
// it.
void FaultHost::Fail(HostCall kind, int nth, int error, long long only_count) {
  fail_only_count_ = only_count;
  fail_kind_ = kind;
  fail_countdown_ = nth;
  fail_error_ = error;
}

std::vector<RecordedCall> FaultHost::Calls(HostCall kind) const {
  std::vector<RecordedCall> found;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
               [kind](const RecordedCall& call) { return call.kind == kind; });
  return found;
}

std::vector<std::string> FaultHost::Paths(HostCall kind, const TempDrive& drive) const {
  std::vector<std::string> paths;
  for (const RecordedCall& call : Calls(kind)) {
    // The relative path is worked out from the text alone, so it also works for files that are
    // gone by now.
    paths.push_back(fs::path(call.path).lexically_relative(drive.Host()).generic_string());
  }
  return paths;
}

std::vector<std::string> FaultHost::PathWalk(const TempDrive& drive) const {
  std::vector<std::string> walk;
  for (const RecordedCall& call : calls_) {
    // Reading calls_ directly keeps creates and directory makes in their true order, which two
    // separate Calls lists would lose. Attempts that were made to fail are listed too.
    if (call.kind != HostCall::kCreate && call.kind != HostCall::kMakeDirectory) continue;
    walk.push_back((call.kind == HostCall::kCreate ? "create " : "mkdir ") +
                   fs::path(call.path).lexically_relative(drive.Host()).generic_string());
  }
  return walk;
}

// Recording comes before the decision, so failed calls are in the record as well. After
// Fail(kWrite, 2, ENOSPC) the first write lowers the countdown to 1 and passes, the second reaches
// 0 and gets ENOSPC, and later writes pass because 0 means nothing is planned.
int FaultHost::Note(HostCall kind, std::string path, long long count) {
  calls_.push_back({kind, std::move(path), count});
  if (fail_countdown_ == 0 || kind != fail_kind_) return -1;
  // A call with another count returns before the countdown is touched, so it does not use up a
  // turn.
  if (fail_only_count_ >= 0 && count != fail_only_count_) return -1;
  return --fail_countdown_ == 0 ? fail_error_ : -1;
}

int FaultHost::Open(const char* path, int flags, mode_t mode) {
  // The flag alone decides the kind: an open with O_CREAT counts as a create even when the file
  // exists already.
  const int error = Note((flags & O_CREAT) != 0 ? HostCall::kCreate : HostCall::kOpen, path);
  // Failures are handed back as the negated errno, and the real call is not made.
  if (error >= 0) return -error;
  return platform::RealHostCalls().Open(path, flags, mode);
}

long FaultHost::Read(int fd, void* buffer, std::size_t count) {
  const int error = Note(HostCall::kRead, {}, static_cast<long long>(count));
  if (error >= 0) return -error;
  return platform::RealHostCalls().Read(fd, buffer, count);
}

long FaultHost::Write(int fd, const void* buffer, std::size_t count) {
  const int error = Note(HostCall::kWrite, {}, static_cast<long long>(count));
  if (error >= 0) return -error;
  return platform::RealHostCalls().Write(fd, buffer, count);
}

long long FaultHost::Seek(int fd, long long offset, int whence) {
  // Only an absolute seek has a position to record; the others get -1, which no position given as
  // only_count matches.
  const int error = Note(HostCall::kSeek, {}, whence == SEEK_SET ? offset : -1);
  if (error >= 0) return -error;
  return platform::RealHostCalls().Seek(fd, offset, whence);
}

int FaultHost::Close(int fd) {
  const int error = Note(HostCall::kClose);
  // The descriptor is released all the same, as close(2) does on an error.
  const int result = platform::RealHostCalls().Close(fd);
  return error >= 0 ? -error : result;
}

int FaultHost::Unlink(const char* path) {
  const int error = Note(HostCall::kUnlink, path);
  if (error >= 0) return -error;
  return platform::RealHostCalls().Unlink(path);
}

int FaultHost::MakeDirectory(const char* path, mode_t mode) {
  const int error = Note(HostCall::kMakeDirectory, path);
  if (error >= 0) return -error;
  return platform::RealHostCalls().MakeDirectory(path, mode);
}

// Changing directory, Stat and ListDirectory have no HostCall kind: they are neither recorded nor
// made to fail.
int FaultHost::ChangeDirectory(const char* path) { return platform::RealHostCalls().ChangeDirectory(path); }

int FaultHost::SetFileTime(int fd, long long seconds) {
  const int error = Note(HostCall::kSetFileTime);
  if (error >= 0) return -error;
  return platform::RealHostCalls().SetFileTime(fd, seconds);
}

int FaultHost::Stat(const char* path, struct stat* out) { return platform::RealHostCalls().Stat(path, out); }

int FaultHost::ListDirectory(const char* path, std::vector<std::string>& names) {
  return platform::RealHostCalls().ListDirectory(path, names);
}

}  // namespace lzh_test
