#pragma once
// Host calls that fail on cue. FaultHost installs itself over the host calls
// in use (the real host, or another test double), passes every call on to
// them, and records each call: its kind, the path of a call on a path, and
// the bytes asked for (reads, writes) or the position (seeks). An open that
// may create the file is recorded as a create, so that a test can
// fail the output file without failing the archive's own open.
//
// A test plans failures by kind and number ("the 2nd Write from now fails
// with kIo"), optionally counting only the calls of one size or position,
// or gives the disk a capacity, after which writes move what fits and then
// answer kDiskFull, as a full disk does. A failed call does not reach the host
// (a failed Close still closes, as close(2) does, so that no descriptor
// leaks). The destructor puts back exactly the host calls it found.
//
// Typical use, to reach every failure of one kind:
//   run once with a FaultHost to learn Calls(kWrite) = n;
//   for k in 1..n: a fresh FaultHost with FailCall(kWrite, k, kIo).
// CountCalls and FailEachCallInTurn do that for every kind at once.
//
// Reads by position (ReadAt) answer kNotSupported, as a host without them, unless
// a test asks for them with AnswerReadsByPosition: the engine then reads
// on a second thread, whose calls are recorded and failed alike, beside the
// test's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_calls.h"

namespace test_support {

class TempDrive;

// One kind per member of platform::HostCalls, with Open split in two.
enum class HostCall {
  kOpen,    // an open that never creates
  kCreate,  // an open that may create the file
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
  kLinkStatus,
  kHandleStatus,
  kMakeBlocking,
  kRename,
  kSync,
  kTruncate,
  kRemoveDirectory,
  kSetPermissions,
  kRealPath,
  kSetOwner,
  kReadAt,
  kMakeSymbolicLink,
};
inline constexpr std::size_t kHostCallKinds = 24;
inline constexpr HostCall kAllHostCalls[kHostCallKinds] = {
    HostCall::kOpen,
    HostCall::kCreate,
    HostCall::kRead,
    HostCall::kWrite,
    HostCall::kSeek,
    HostCall::kClose,
    HostCall::kUnlink,
    HostCall::kMakeDirectory,
    HostCall::kChangeDirectory,
    HostCall::kSetFileTime,
    HostCall::kStat,
    HostCall::kListDirectory,
    HostCall::kLinkStatus,
    HostCall::kHandleStatus,
    HostCall::kMakeBlocking,
    HostCall::kRename,
    HostCall::kSync,
    HostCall::kTruncate,
    HostCall::kRemoveDirectory,
    HostCall::kSetPermissions,
    HostCall::kRealPath,
    HostCall::kSetOwner,
    HostCall::kReadAt,
    HostCall::kMakeSymbolicLink,
};

std::string_view HostCallName(HostCall kind);

struct RecordedCall {
  HostCall kind;
  std::string path;  // for calls on a path (a rename's source)
  // Bytes asked for (reads, writes, reads by position), position (seeks from
  // the start, else -1), size (truncations).
  long long count = 0;
};

class FaultHost : public platform::HostCalls {
 public:
  FaultHost();
  ~FaultHost() override;
  FaultHost(const FaultHost&) = delete;
  FaultHost& operator=(const FaultHost&) = delete;

  // The `nth` call of `kind` from now (1 = the next one) answers `error`.
  // With `only_count` at 0 or more, only the calls asking for that many
  // bytes (reads, writes) or that position (seeks) are counted.
  void FailCall(HostCall kind, std::uint64_t nth, platform::HostError error,
                long long only_count = -1);
  // Every call of `kind` from the `nth` on answers `error`.
  void FailFrom(HostCall kind, std::uint64_t nth, platform::HostError error);
  // Runs `action` once, just before the next call of `kind` reaches the
  // host: another program acting between two calls of the one under test.
  void BeforeNextCall(HostCall kind, std::function<void()> action);
  // Runs `action` once, just after the next create succeeded: something
  // that happens between the file's making and what its maker does next.
  void AfterNextCreate(std::function<void()> action);
  // From now on writes move `bytes` more bytes in all; the write that reaches
  // the limit moves what fits, later writes answer kDiskFull.
  void LimitWrittenBytes(std::uint64_t bytes);
  // From now on ReadAt reaches the host, counted and failed as kReadAt.
  void AnswerReadsByPosition() { reads_by_position_ = true; }

  // Calls of `kind` since installation, failed ones included.
  std::uint64_t Calls(HostCall kind) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return counts_[Index(kind)];
  }
  // Opens of either kind.
  std::uint64_t Opens() const { return Calls(HostCall::kOpen) + Calls(HostCall::kCreate); }
  std::uint64_t FailedCalls() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return failed_;
  }
  // The calls of `kind`, in order.
  std::vector<RecordedCall> Recorded(HostCall kind) const;
  // Paths of the calls of `kind`, relative to `drive`'s root.
  std::vector<std::string> Paths(HostCall kind, const TempDrive& drive) const;
  // The creates and directory makes in order, as "create A/B.TXT" and
  // "mkdir A", relative to `drive`'s root.
  std::vector<std::string> PathWalk(const TempDrive& drive) const;

  platform::HostOpened Open(const char* path, platform::OpenIntent intent) override;
  // Counted and failed as an Open of the directory's path.
  platform::HostOpened OpenDirectory(const char* path) override;
  // Counted and failed as an Open or Create of the entry's whole path.
  platform::HostOpened OpenIn(platform::HostHandle directory, const char* name,
                              platform::OpenIntent intent) override;
  long Read(platform::HostHandle handle, void* buffer, std::size_t count) override;
  // kNotSupported, uncounted, until AnswerReadsByPosition.
  long ReadAt(platform::HostHandle handle, void* buffer, std::size_t count,
              long long offset) override;
  long Write(platform::HostHandle handle, const void* buffer, std::size_t count) override;
  long long Seek(platform::HostHandle handle, long long offset,
                 platform::SeekOrigin origin) override;
  int Close(platform::HostHandle handle) override;
  int Unlink(const char* path) override;
  int MakeDirectory(const char* path, platform::Sharing sharing) override;
  int RemoveDirectory(const char* path) override;
  int MakeSymbolicLinkIn(platform::HostHandle directory, const char* name,
                         const char* target) override;
  int ChangeDirectory(const char* path) override;
  int SetFileTime(platform::HostHandle handle, long long seconds) override;
  int Stat(const char* path, platform::FileStatus& out) override;
  int LinkStatus(const char* path, platform::FileStatus& out) override;
  int HandleStatus(platform::HostHandle handle, platform::FileStatus& out) override;
  int MakeBlocking(platform::HostHandle handle) override;
  int ListDirectory(const char* path, std::vector<std::string>& names) override;
  int Rename(const char* from, const char* to) override;
  // Counted and failed as a Rename.
  int RenameNoReplace(const char* from, const char* to) override;
  // Counted and failed as a Create.
  platform::HostOpened OpenUnlinkedTemporary(const char* directory) override;
  int SetPermissions(platform::HostHandle handle, std::uint32_t permissions) override;
  int SetOwner(platform::HostHandle handle, std::uint32_t user, std::uint32_t group) override;
  int RealPath(const char* path, std::string& out) override;
  // Counted and failed as a LinkStatus.
  int ReadLink(const char* path, std::string& out) override;
  int Sync(platform::HostHandle handle) override;
  int Truncate(platform::HostHandle handle, long long size) override;

 private:
  struct Plan {
    HostCall kind;
    std::uint64_t to_skip;  // matching calls still to let through
    bool onwards;
    std::optional<platform::HostError> error;  // none once spent
    long long only_count;
  };
  static std::size_t Index(HostCall kind) { return static_cast<std::size_t>(kind); }
  // Records the call and answers the planned failure (minus a HostError),
  // or 0 to let it through.
  // Any thread may call it; a BeforeNextCall action runs on the caller's.
  int Next(HostCall kind, std::string path = {}, long long count = 0);
  // An open that Next failed: `failure` is minus the HostError.
  static platform::HostOpened FailedOpen(int failure) {
    return platform::HostOpened::Failure(platform::HostErrorOf(failure));
  }
  using Directories = std::vector<std::pair<platform::HostHandle, std::string>>;
  Directories::iterator FindDirectory(platform::HostHandle handle);

  // Guards what Next and the accessors share (a second thread's ReadAt).
  mutable std::mutex lock_;
  bool reads_by_position_ = false;
  std::array<std::uint64_t, kHostCallKinds> counts_{};
  std::vector<RecordedCall> calls_;
  std::uint64_t failed_ = 0;
  std::vector<Plan> plans_;
  std::optional<std::uint64_t> bytes_left_;
  std::optional<HostCall> hooked_kind_;
  std::function<void()> hook_;
  std::function<void()> after_create_;
  platform::HostCalls* next_;
  // The paths of the directories open as handles, for the calls made in them.
  Directories directories_;
};

// "Write #3": the call a sweep failed, for a test's trace.
inline std::string CallName(HostCall kind, std::uint64_t nth) {
  return std::string(HostCallName(kind)) + " #" + std::to_string(nth);
}

// How many calls of each kind a run made.
using HostCallCounts = std::array<std::uint64_t, kHostCallKinds>;

// Runs `run` once under a FaultHost that fails nothing; returns what it
// returned, and how many calls of each kind it made in `calls`.
template <typename Run>
auto CountCalls(Run&& run, HostCallCounts& calls) {
  FaultHost host;
  auto result = run();
  for (const HostCall kind : kAllHostCalls) {
    calls[static_cast<std::size_t>(kind)] = host.Calls(kind);
  }
  return result;
}

// Runs `run` once for every call that `calls` counts, each time under a
// fresh FaultHost that fails just that call with `error`, and hands the
// result to `check(kind, nth, result)`; a check that answers false ends the
// sweep.
template <typename Run, typename Check>
void FailEachCallInTurn(const HostCallCounts& calls, platform::HostError error, Run&& run,
                        Check&& check) {
  for (const HostCall kind : kAllHostCalls) {
    for (std::uint64_t nth = 1; nth <= calls[static_cast<std::size_t>(kind)]; ++nth) {
      auto result = [&] {
        FaultHost host;
        host.FailCall(kind, nth, error);
        return run();
      }();
      if (!check(kind, nth, result)) return;
    }
  }
}

}  // namespace test_support
