#pragma once
// An open file as the host calls know it. Only the host interprets what a
// handle holds (a descriptor on POSIX, the C runtime's file number on
// Windows): callers copy handles, compare them for sameness and hand them
// back, and never count with them, order them or take one for a number.

#include <cstdint>

#include "platform/host_error.h"

namespace platform {

class HostHandle {
 public:
  // No handle: what a failed open leaves, and a closed file's.
  constexpr HostHandle() = default;
  // Stands for the working directory where a call takes a directory, so
  // that the name given with it is a path.
  static constexpr HostHandle CurrentDirectory() { return HostHandle(kCurrentDirectoryValue); }

  // Whether the handle is one the host opened (neither no handle nor the
  // working directory).
  constexpr bool IsOpen() const { return value_ != kNoValue && value_ != kCurrentDirectoryValue; }
  friend constexpr bool operator==(HostHandle, HostHandle) = default;

 private:
  friend struct HostHandleValue;  // the host's own files (host_handle_value.h)
  static constexpr std::intptr_t kNoValue = -1;
  static constexpr std::intptr_t kCurrentDirectoryValue = -2;
  constexpr explicit HostHandle(std::intptr_t value) : value_(value) {}

  std::intptr_t value_ = kNoValue;
};

// What a call that opens answers: the new handle, or none and why.
struct HostOpened {
  HostHandle handle;
  HostError error{};  // when `handle` is no handle

  static constexpr HostOpened Failure(HostError why) { return HostOpened{HostHandle(), why}; }
  constexpr bool Succeeded() const { return handle.IsOpen(); }
};

// Whether the open failed with `error`.
constexpr bool FailedWith(const HostOpened& opened, HostError error) {
  return !opened.Succeeded() && opened.error == error;
}

}  // namespace platform
