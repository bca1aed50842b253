#pragma once
// What a HostHandle holds, for the host's own files only (posix_*, win32_*;
// scripts/check-layout.sh keeps it so): everywhere else a handle is opaque.

#include <cstdint>

#include "platform/host_handle.h"

namespace platform {

struct HostHandleValue {
  static constexpr std::intptr_t Of(HostHandle handle) { return handle.value_; }
  static constexpr HostHandle Make(std::intptr_t value) { return HostHandle(value); }
  static constexpr bool IsCurrentDirectory(HostHandle handle) {
    return handle.value_ == HostHandle::kCurrentDirectoryValue;
  }
};

}  // namespace platform
