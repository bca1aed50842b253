/*
 * Forwards host calls to the calls in use before it, after asking Next whether a planned failure
 * is due. Next counts and records the call, runs a pending BeforeNextCall action and then consults
 * the plans; 0 lets the override go on to next_, a nonzero answer goes back to the caller. lock_
 * covers that bookkeeping and is released before the host is called. Instances must be destroyed
 * in the reverse order of their making, since each reinstalls the calls it found.
 */
#include "support/fault_host.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include "platform/host_path.h"
#include "support/temp_drive.h"

namespace test_support {
namespace {

// Works on the text of the paths without touching the disk, so a file since removed or never made
// still gets its relative name.
std::string RelativeTo(const TempDrive& drive, const std::string& path) {
  return std::filesystem::path(path).lexically_relative(drive.Host()).generic_string();
}

}  // namespace

// The names stand in the order of HostCall, whose value is the index. The array is sized by
// kHostCallKinds, so a name left out would still compile and leave an empty view.
std::string_view HostCallName(HostCall kind) {
  static constexpr std::string_view kNames[kHostCallKinds] = {
      "Open",
      "Create",
      "Read",
      "Write",
      "Seek",
      "Close",
      "Unlink",
      "MakeDirectory",
      "ChangeDirectory",
      "SetFileTime",
      "Stat",
      "ListDirectory",
      "LinkStatus",
      "HandleStatus",
      "MakeBlocking",
      "Rename",
      "Sync",
      "Truncate",
      "RemoveDirectory",
      "SetPermissions",
      "RealPath",
      "SetOwner",
      "ReadAt",
      "MakeSymbolicLink",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

// The real host answers Host() when nothing is installed: put back nothing
// then, so that a later SetHostCalls sees the state it expects.
FaultHost::FaultHost() : next_(&platform::Host()) { platform::SetHostCalls(this); }

FaultHost::~FaultHost() {
  platform::SetHostCalls(next_ == &platform::RealHostCalls() ? nullptr : next_);
}

// A plan holds the number of matching calls to let pass, so nth 3 is stored as 2 and the third
// match fails. nth 0 plans nothing, which also keeps nth - 1 from wrapping round.
void FaultHost::FailCall(HostCall kind, std::uint64_t nth, platform::HostError error,
                         long long only_count) {
  if (nth == 0) return;
  const std::lock_guard<std::mutex> hold(lock_);
  plans_.push_back({kind, nth - 1, false, error, only_count});
}

// Here nth 0 means the same as 1, unlike in FailCall: the next call already fails. Such a plan is
// not spent by a hit, and its -1 turns off the filter on size or position.
void FaultHost::FailFrom(HostCall kind, std::uint64_t nth, platform::HostError error) {
  if (nth == 0) nth = 1;
  const std::lock_guard<std::mutex> hold(lock_);
  plans_.push_back({kind, nth - 1, true, error, -1});
}

void FaultHost::LimitWrittenBytes(std::uint64_t bytes) { bytes_left_ = bytes; }

std::vector<RecordedCall> FaultHost::Recorded(HostCall kind) const {
  const std::lock_guard<std::mutex> hold(lock_);
  std::vector<RecordedCall> found;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
               [kind](const RecordedCall& call) { return call.kind == kind; });
  return found;
}

std::vector<std::string> FaultHost::Paths(HostCall kind, const TempDrive& drive) const {
  std::vector<std::string> paths;
  for (const RecordedCall& call : Recorded(kind)) paths.push_back(RelativeTo(drive, call.path));
  return paths;
}

std::vector<std::string> FaultHost::PathWalk(const TempDrive& drive) const {
  const std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> walk;
  for (const RecordedCall& call : calls_) {
    if (call.kind != HostCall::kCreate && call.kind != HostCall::kMakeDirectory) continue;
    walk.push_back((call.kind == HostCall::kCreate ? "create " : "mkdir ") +
                   RelativeTo(drive, call.path));
  }
  return walk;
}

void FaultHost::BeforeNextCall(HostCall kind, std::function<void()> action) {
  const std::lock_guard<std::mutex> hold(lock_);
  hooked_kind_ = kind;
  hook_ = std::move(action);
}

void FaultHost::AfterNextCreate(std::function<void()> action) { after_create_ = std::move(action); }

// The call is recorded before the action runs, so calls made by the action come after it in
// calls_. The plans are consulted last, so a failure planned by the action can still hit this very
// call.
int FaultHost::Next(HostCall kind, std::string path, long long count) {
  std::unique_lock<std::mutex> hold(lock_);
  ++counts_[Index(kind)];
  calls_.push_back({kind, std::move(path), count});
  // The slot is emptied before the action runs, so a call of the same kind made by the action does
  // not start it again, and the action may set up a successor.
  if (hooked_kind_ == kind) {
    hooked_kind_.reset();
    // Unlocked: the action may make host calls of its own.
    const std::function<void()> action = std::exchange(hook_, {});
    hold.unlock();
    action();
    hold.lock();
  }
  std::optional<platform::HostError> error;
  // Each plan keeps its own count, so the loop goes on after a hit. With plans for the 1st and 3rd
  // Write, to_skip starts at 0 and 2: call 1 spends the first plan and lowers the second to 1,
  // call 2 lowers it to 0, call 3 fails.
  for (Plan& plan : plans_) {
    if (plan.kind != kind || (plan.only_count >= 0 && count != plan.only_count)) continue;
    if (plan.to_skip > 0) {
      --plan.to_skip;
    } else if (plan.error) {
      // When several plans fall due on one call, the one made first supplies the error, yet the
      // others are spent too unless they run onwards.
      if (!error) error = plan.error;
      if (!plan.onwards) plan.error.reset();  // spent
    }
  }
  if (!error) return 0;
  ++failed_;
  return platform::HostFailure(*error);
}

FaultHost::Directories::iterator FaultHost::FindDirectory(platform::HostHandle handle) {
  return std::find_if(directories_.begin(), directories_.end(),
                      [handle](const auto& directory) { return directory.first == handle; });
}

platform::HostOpened FaultHost::Open(const char* path, platform::OpenIntent intent) {
  const HostCall kind = intent.Creates() ? HostCall::kCreate : HostCall::kOpen;
  if (const int failure = Next(kind, path)) return FailedOpen(failure);
  const platform::HostOpened opened = next_->Open(path, intent);
  // The action is taken out before it runs, so a create made inside it does not run it again. The
  // new file is already open then, but the caller does not have its handle yet.
  if (kind == HostCall::kCreate && opened.Succeeded() && after_create_)
    std::exchange(after_create_, {})();
  return opened;
}

platform::HostOpened FaultHost::OpenDirectory(const char* path) {
  if (const int failure = Next(HostCall::kOpen, path)) return FailedOpen(failure);
  const platform::HostOpened opened = next_->OpenDirectory(path);
  if (opened.Succeeded()) directories_.emplace_back(opened.handle, path);
  return opened;
}

platform::HostOpened FaultHost::OpenIn(platform::HostHandle directory, const char* name,
                                       platform::OpenIntent intent) {
  const HostCall kind = intent.Creates() ? HostCall::kCreate : HostCall::kOpen;
  const auto found = FindDirectory(directory);
  // The path is put together for the record alone; the host still gets the directory handle and
  // the name. A directory not opened through OpenDirectory yields the bare name.
  const std::string path =
      found == directories_.end() ? std::string(name) : platform::JoinHostPath(found->second, name);
  if (const int failure = Next(kind, path)) return FailedOpen(failure);
  const platform::HostOpened opened = next_->OpenIn(directory, name, intent);
  if (kind == HostCall::kCreate && opened.Succeeded() && after_create_)
    std::exchange(after_create_, {})();
  return opened;
}

long FaultHost::Read(platform::HostHandle handle, void* buffer, std::size_t count) {
  if (const int failure = Next(HostCall::kRead, {}, static_cast<long long>(count))) return failure;
  return next_->Read(handle, buffer, count);
}

long FaultHost::ReadAt(platform::HostHandle handle, void* buffer, std::size_t count,
                       long long offset) {
  // Comes before Next, so an unsupported read leaves no record and uses up no plan.
  if (!reads_by_position_) return platform::HostFailure(platform::HostError::kNotSupported);
  if (const int failure = Next(HostCall::kReadAt, {}, static_cast<long long>(count)))
    return failure;
  return next_->ReadAt(handle, buffer, count, offset);
}

long FaultHost::Write(platform::HostHandle handle, const void* buffer, std::size_t count) {
  if (const int failure = Next(HostCall::kWrite, {}, static_cast<long long>(count))) return failure;
  if (bytes_left_) {
    // With 10 bytes left, a write of 8 leaves 2, a write of 5 is then cut to 2, and the next one
    // answers kDiskFull. An empty write still reaches the host on a full disk.
    if (count > 0 && *bytes_left_ == 0)
      return platform::HostFailure(platform::HostError::kDiskFull);
    if (count > *bytes_left_) count = static_cast<std::size_t>(*bytes_left_);
  }
  const long moved = next_->Write(handle, buffer, count);
  // Charges what the host really moved, so a short or failed write does not use up capacity it did
  // not fill.
  if (bytes_left_ && moved > 0) *bytes_left_ -= static_cast<std::uint64_t>(moved);
  return moved;
}

long long FaultHost::Seek(platform::HostHandle handle, long long offset,
                          platform::SeekOrigin origin) {
  // -1 marks a seek whose target is not known from the arguments; a plan filtered on a position of
  // 0 or more does not match it.
  const long long position = origin == platform::SeekOrigin::kStart ? offset : -1;
  if (const int failure = Next(HostCall::kSeek, {}, position)) return failure;
  return next_->Seek(handle, offset, origin);
}

int FaultHost::Close(platform::HostHandle handle) {
  const int failure = Next(HostCall::kClose);
  // The entry goes before the host closes the handle, so that a handle value given out again
  // cannot find the old path.
  if (const auto found = FindDirectory(handle); found != directories_.end())
    directories_.erase(found);
  const int result = next_->Close(handle);
  return failure != 0 ? failure : result;
}

int FaultHost::Unlink(const char* path) {
  if (const int failure = Next(HostCall::kUnlink, path)) return failure;
  return next_->Unlink(path);
}

int FaultHost::MakeDirectory(const char* path, platform::Sharing sharing) {
  if (const int failure = Next(HostCall::kMakeDirectory, path)) return failure;
  return next_->MakeDirectory(path, sharing);
}

int FaultHost::MakeSymbolicLinkIn(platform::HostHandle directory, const char* name,
                                  const char* target) {
  if (const int failure = Next(HostCall::kMakeSymbolicLink, name)) return failure;
  return next_->MakeSymbolicLinkIn(directory, name, target);
}

int FaultHost::RemoveDirectory(const char* path) {
  if (const int failure = Next(HostCall::kRemoveDirectory, path)) return failure;
  return next_->RemoveDirectory(path);
}

int FaultHost::ChangeDirectory(const char* path) {
  if (const int failure = Next(HostCall::kChangeDirectory, path)) return failure;
  return next_->ChangeDirectory(path);
}

int FaultHost::SetFileTime(platform::HostHandle handle, long long seconds) {
  if (const int failure = Next(HostCall::kSetFileTime)) return failure;
  return next_->SetFileTime(handle, seconds);
}

int FaultHost::Stat(const char* path, platform::FileStatus& out) {
  if (const int failure = Next(HostCall::kStat, path)) return failure;
  return next_->Stat(path, out);
}

int FaultHost::LinkStatus(const char* path, platform::FileStatus& out) {
  if (const int failure = Next(HostCall::kLinkStatus, path)) return failure;
  return next_->LinkStatus(path, out);
}

int FaultHost::HandleStatus(platform::HostHandle handle, platform::FileStatus& out) {
  if (const int failure = Next(HostCall::kHandleStatus)) return failure;
  return next_->HandleStatus(handle, out);
}

int FaultHost::MakeBlocking(platform::HostHandle handle) {
  if (const int failure = Next(HostCall::kMakeBlocking)) return failure;
  return next_->MakeBlocking(handle);
}

int FaultHost::ListDirectory(const char* path, std::vector<std::string>& names) {
  if (const int failure = Next(HostCall::kListDirectory, path)) return failure;
  return next_->ListDirectory(path, names);
}

int FaultHost::Rename(const char* from, const char* to) {
  if (const int failure = Next(HostCall::kRename, from)) return failure;
  return next_->Rename(from, to);
}

int FaultHost::RenameNoReplace(const char* from, const char* to) {
  if (const int failure = Next(HostCall::kRename, from)) return failure;
  return next_->RenameNoReplace(from, to);
}

platform::HostOpened FaultHost::OpenUnlinkedTemporary(const char* directory) {
  if (const int failure = Next(HostCall::kCreate, directory)) return FailedOpen(failure);
  return next_->OpenUnlinkedTemporary(directory);
}

int FaultHost::SetPermissions(platform::HostHandle handle, std::uint32_t permissions) {
  if (const int failure = Next(HostCall::kSetPermissions)) return failure;
  return next_->SetPermissions(handle, permissions);
}

int FaultHost::SetOwner(platform::HostHandle handle, std::uint32_t user, std::uint32_t group) {
  if (const int failure = Next(HostCall::kSetOwner)) return failure;
  return next_->SetOwner(handle, user, group);
}

int FaultHost::ReadLink(const char* path, std::string& out) {
  if (const int failure = Next(HostCall::kLinkStatus, path)) return failure;
  return next_->ReadLink(path, out);
}

int FaultHost::RealPath(const char* path, std::string& out) {
  if (const int failure = Next(HostCall::kRealPath, path)) return failure;
  return next_->RealPath(path, out);
}

int FaultHost::Sync(platform::HostHandle handle) {
  if (const int failure = Next(HostCall::kSync)) return failure;
  return next_->Sync(handle);
}

int FaultHost::Truncate(platform::HostHandle handle, long long size) {
  // The size is recorded as the count, so FailCall's only_count can pick out a truncation to one
  // size.
  if (const int failure = Next(HostCall::kTruncate, {}, size)) return failure;
  return next_->Truncate(handle, size);
}

}  // namespace test_support
