#pragma once
// A temporary host directory mapped as a DOS drive for the engine's tests,
// with a HostCalls that records the calls the engine causes and fails the
// n-th call of one kind, so that rare host failures are injected.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_calls.h"

namespace lzh_test {

class TempDrive {
 public:
  explicit TempDrive(char letter = 'T');
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // "T:\" followed by `relative`, with "/" written as "\".
  std::string Dos(std::string_view relative = "") const;
  std::filesystem::path Host(std::string_view relative = "") const;
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirectory(std::string_view relative) const;
  // Every file and directory on the drive, relative, "/"-separated, sorted.
  std::vector<std::string> Contents() const;
  // The file's last-write time as DOS date (high word) and time (low word),
  // local time.
  std::uint32_t DosStamp(std::string_view relative) const;

 private:
  char letter_;
  std::filesystem::path root_;
};

// The bytes of tests/fixtures/lzh/<name>.
std::string Fixture(std::string_view name);

enum class HostCall { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kUnlink, kMakeDirectory, kSetFileTime };

struct RecordedCall {
  HostCall kind;
  std::string path;        // for calls on a path
  long long count = 0;     // bytes asked for (reads, writes) or position (seeks)
};

// Passes every call to the real host, records it, and fails the n-th call
// of one kind with an errno. Installed for its lifetime.
class FaultHost : public platform::HostCalls {
 public:
  FaultHost();
  ~FaultHost() override;
  FaultHost(const FaultHost&) = delete;
  FaultHost& operator=(const FaultHost&) = delete;

  // The nth call of `kind` from now (1 = the next) fails with `error`. With
  // `only_count`, only calls asking for that many bytes (reads, writes) or
  // that position (seeks) are counted.
  void Fail(HostCall kind, int nth, int error, long long only_count = -1);
  std::vector<RecordedCall> Calls(HostCall kind) const;
  // Paths of MakeDirectory and create calls, relative to `drive`'s root.
  std::vector<std::string> Paths(HostCall kind, const TempDrive& drive) const;
  // The creates and directory makes in order, as "create A/B.TXT" and
  // "mkdir A", relative to `drive`'s root.
  std::vector<std::string> PathWalk(const TempDrive& drive) const;

  int Open(const char* path, int flags, mode_t mode) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  long long Seek(int fd, long long offset, int whence) override;
  int Close(int fd) override;
  int Unlink(const char* path) override;
  int MakeDirectory(const char* path, mode_t mode) override;
  int ChangeDirectory(const char* path) override;
  int SetFileTime(int fd, long long seconds) override;
  int Stat(const char* path, struct stat* out) override;
  int ListDirectory(const char* path, std::vector<std::string>& names) override;

 private:
  // Records the call; answers the errno to fail it with, or -1 to pass it on.
  int Note(HostCall kind, std::string path = {}, long long count = 0);

  std::vector<RecordedCall> calls_;
  HostCall fail_kind_ = HostCall::kOpen;
  int fail_countdown_ = 0;
  int fail_error_ = 0;
  long long fail_only_count_ = -1;
};

}  // namespace lzh_test
