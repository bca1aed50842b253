#pragma once
// Host calls that fail on cue. FaultInjection passes every call on to the
// host calls that were in use when it was made (the real host, or another
// test double) and counts the calls of each kind; a test plans failures by kind and
// number ("the 2nd Write fails with EIO") or gives the disk a capacity, after
// which writes move what fits and then answer ENOSPC, as a full disk does.
// A failed call does not reach the host (a failed Close still closes, as
// close(2) does, so that no descriptor leaks).
//
// Typical use, to reach every failure of one kind:
//   run once with a FaultInjection to learn Calls(kWrite) = n;
//   for k in 1..n: a fresh FaultInjection with FailCall(kWrite, k, EIO).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host_calls.h"

namespace test_support {

enum class HostCall {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kUnlink,
  kMakeDirectory,
  kChangeDirectory,
  kSetFileTime,
  kStat,
  kListDirectory,
};
inline constexpr std::size_t kHostCallKinds = 11;

std::string_view HostCallName(HostCall kind);

class FaultInjection : public platform::HostCalls {
 public:
  // Installs itself as the host calls in use; the destructor puts back the
  // ones it found.
  FaultInjection();
  ~FaultInjection() override;
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  // The `nth` call of `kind` from now (1 = the next one) answers `error`.
  void FailCall(HostCall kind, std::uint64_t nth, int error);
  // Every call of `kind` from the `nth` on answers `error`.
  void FailFrom(HostCall kind, std::uint64_t nth, int error);
  // From now on writes move `bytes` more bytes in all; the write that reaches
  // the limit moves what fits, later writes answer ENOSPC.
  void LimitWrittenBytes(std::uint64_t bytes);

  // Calls of `kind` since installation, failed ones included.
  std::uint64_t Calls(HostCall kind) const { return calls_[Index(kind)]; }
  std::uint64_t FailedCalls() const { return failed_; }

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
  struct Plan {
    HostCall kind;
    std::uint64_t first;  // call number, counted from installation
    bool onwards;
    int error;
  };
  static std::size_t Index(HostCall kind) { return static_cast<std::size_t>(kind); }
  // Counts the call and answers the planned errno, or 0 to let it through.
  int Next(HostCall kind);

  std::array<std::uint64_t, kHostCallKinds> calls_{};
  std::uint64_t failed_ = 0;
  std::vector<Plan> plans_;
  std::optional<std::uint64_t> bytes_left_;
  platform::HostCalls* next_;
};

}  // namespace test_support
