#pragma once
// Writing a whole buffer: a write may move fewer bytes than asked, or be
// interrupted by a signal before it moved any, and both mean "go on".

#include <cstddef>
#include <string_view>

#include "platform/host_calls.h"
#include "platform/host_error.h"

namespace platform {

// Calls `write_once(bytes, count)`, which answers the bytes moved or minus a
// HostError, until every byte is moved. Answers 0, or minus the error of
// the write that failed for good (kIo for one that moved nothing). It calls
// nothing else, so it is async-signal-safe whenever `write_once` is.
template <typename WriteOnce>
int WriteAllWith(WriteOnce write_once, const void* bytes, std::size_t count) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const long moved = write_once(next, count);
    if (FailedWith(moved, HostError::kInterrupted)) continue;
    if (moved < 0) return static_cast<int>(moved);
    if (moved == 0) return HostFailure(HostError::kIo);
    next += moved;
    count -= static_cast<std::size_t>(moved);
  }
  return 0;
}

// Straight to the system's write on an open descriptor, past the host calls
// that tests replace: for the standard streams, and safe in a signal
// handler, where no test double may be reached.
int WriteAll(HostHandle handle, const void* bytes, std::size_t count);
inline int WriteAll(HostHandle handle, std::string_view bytes) {
  return WriteAll(handle, bytes.data(), bytes.size());
}

// Through Host(), so that a test can fail it: for the files a tool writes.
inline int WriteAllToHost(HostHandle handle, const void* bytes, std::size_t count) {
  return WriteAllWith(
      [handle](const void* at, std::size_t left) { return Host().Write(handle, at, left); }, bytes,
      count);
}

}  // namespace platform
