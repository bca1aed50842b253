/*
 * Each override has Next() number the call within its kind and look for a plan that is due at that
 * number. A planned errno goes back negated and, except in Close, keeps the call from the host;
 * otherwise next_ handles it. Plans hold absolute call numbers and stay unchanged once made, while
 * the capacity in bytes_left_ is used up by Write. Nested objects must be destroyed in reverse
 * order, as each puts back the host calls it found.
 */
#include "support/fault_injection.h"

#include <cerrno>

namespace test_support {

std::string_view HostCallName(HostCall kind) {
  static constexpr std::string_view kNames[kHostCallKinds] = {
      "Open",        "Read",   "Write",         "Seek",
      "Close",       "Unlink", "MakeDirectory", "ChangeDirectory",
      "SetFileTime", "Stat",   "ListDirectory",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

// next_ must be read before this object is installed; the other way round it would point to this
// object and each call would recurse.
FaultInjection::FaultInjection() : next_(&platform::Host()) { platform::SetHostCalls(this); }

FaultInjection::~FaultInjection() {
  // Null stands for nothing installed, the state in which Host() answers the real calls.
  platform::SetHostCalls(next_ == &platform::RealHostCalls() ? nullptr : next_);
}

void FaultInjection::FailCall(HostCall kind, std::uint64_t nth, int error) {
  // After 5 calls of the kind, an nth of 2 is stored as call 7. An nth of 0 names a number already
  // passed and never fires.
  plans_.push_back({kind, Calls(kind) + nth, false, error});
}

void FaultInjection::FailFrom(HostCall kind, std::uint64_t nth, int error) {
  plans_.push_back({kind, Calls(kind) + nth, true, error});
}

void FaultInjection::LimitWrittenBytes(std::uint64_t bytes) { bytes_left_ = bytes; }

int FaultInjection::Next(HostCall kind) {
  const std::uint64_t number = ++calls_[Index(kind)];
  // The plan made first wins. A one-off plan needs no mark as spent, because its number comes up
  // just once.
  for (const Plan& plan : plans_) {
    const bool due = plan.onwards ? number >= plan.first : number == plan.first;
    if (plan.kind == kind && due) {
      ++failed_;
      return plan.error;
    }
  }
  return 0;
}

int FaultInjection::Open(const char* path, int flags, mode_t mode) {
  if (const int error = Next(HostCall::kOpen)) return -error;
  return next_->Open(path, flags, mode);
}

long FaultInjection::Read(int fd, void* buffer, std::size_t count) {
  if (const int error = Next(HostCall::kRead)) return -error;
  return next_->Read(fd, buffer, count);
}

long FaultInjection::Write(int fd, const void* buffer, std::size_t count) {
  if (const int error = Next(HostCall::kWrite)) return -error;
  if (bytes_left_) {
    // An empty write still goes through on a full disk, and a refusal here does not add to
    // failed_.
    if (count > 0 && *bytes_left_ == 0) return -ENOSPC;
    if (count > *bytes_left_) count = static_cast<std::size_t>(*bytes_left_);
  }
  const long moved = next_->Write(fd, buffer, count);
  if (bytes_left_ && moved > 0) *bytes_left_ -= static_cast<std::uint64_t>(moved);
  return moved;
}

long long FaultInjection::Seek(int fd, long long offset, int whence) {
  if (const int error = Next(HostCall::kSeek)) return -error;
  return next_->Seek(fd, offset, whence);
}

int FaultInjection::Close(int fd) {
  const int error = Next(HostCall::kClose);
  const int result = next_->Close(fd);
  return error != 0 ? -error : result;
}

int FaultInjection::Unlink(const char* path) {
  if (const int error = Next(HostCall::kUnlink)) return -error;
  return next_->Unlink(path);
}

int FaultInjection::MakeDirectory(const char* path, mode_t mode) {
  if (const int error = Next(HostCall::kMakeDirectory)) return -error;
  return next_->MakeDirectory(path, mode);
}

int FaultInjection::ChangeDirectory(const char* path) {
  if (const int error = Next(HostCall::kChangeDirectory)) return -error;
  return next_->ChangeDirectory(path);
}

int FaultInjection::SetFileTime(int fd, long long seconds) {
  if (const int error = Next(HostCall::kSetFileTime)) return -error;
  return next_->SetFileTime(fd, seconds);
}

int FaultInjection::Stat(const char* path, struct stat* out) {
  if (const int error = Next(HostCall::kStat)) return -error;
  return next_->Stat(path, out);
}

int FaultInjection::ListDirectory(const char* path, std::vector<std::string>& names) {
  if (const int error = Next(HostCall::kListDirectory)) return -error;
  return next_->ListDirectory(path, names);
}

}  // namespace test_support
