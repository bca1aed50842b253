#pragma once
// Why a host call failed, in the seam's own words: each host maps its own
// error numbers onto these kinds (posix_host_error.cpp, win32_host_error.cpp)
// and gives each kind its own text, so that nothing above the seam knows
// one host's numbers. A kind is kept apart from another wherever the file
// services or the tools treat them apart, or the host words them apart.

#include <string>

namespace platform {

enum class HostError : int {
  kNotFound = 1,         // no such file or directory
  kNotADirectory,        // a component of the path is no directory
  kNameTooLong,          // the name or the path is longer than the host takes
  kLinkLoop,             // too many symbolic links, or one where none may be
  kPermissionDenied,     // permissions refuse it (access denied)
  kNotPermitted,         // no one may, or only a privileged user
  kExists,               // a name stands there already
  kIsADirectory,         // a directory where a file is wanted
  kBusy,                 // the device or resource is in use
  kInUse,                // the file is in use (a running program, a sharing mode)
  kNotEmpty,             // the directory still holds names
  kReadOnly,             // a read-only file system or a write-protected medium
  kTooManyOpen,          // the process has no handle left
  kTooManyOpenInSystem,  // the system has no handle left
  kBadHandle,            // no open file by that handle
  kDiskFull,             // no room left on the medium
  kQuota,                // the user's quota is spent
  kTooLarge,             // the file would grow past the largest the host takes
  kIo,                   // the medium failed the read or write
  kNotReady,             // no such device, or the drive is not ready
  kNoDevice,             // the device does not exist
  kNoMedium,             // no medium in the drive
  kInvalid,              // an argument the call does not take
  kNotSeekable,          // a pipe, a FIFO or a terminal: no position
  kOverflow,             // a value too large for its type (a size, an offset)
  kNotSupported,         // the host or its file system cannot do this
  kNotImplemented,       // the host has no such call
  kInterrupted,          // a signal came first; the call may be made again
  kWouldBlock,           // nothing is ready and the call may not wait
  kCrossDevice,          // from one file system to another
  kNoMemory,             // the host is out of memory
  kBrokenPipe,           // the reader of a pipe has gone
  kTooManyLinks,         // a file or directory holds as many links as it may
  kOther,                // an error that none of the kinds above stands for
};

inline constexpr HostError kFirstHostError = HostError::kNotFound;
inline constexpr HostError kLastHostError = HostError::kOther;

// The host's own words for `error`, without a final full stop: the message
// the host gives for the error number the kind stands for (the C library's
// on POSIX, FormatMessage's on Windows).
std::string HostErrorText(HostError error);

// The seam's calls answer a count or a handle, or a value below 0 that is
// minus a HostError: the three helpers below are how a result is made and
// read, so that no caller spells the sign.
constexpr int HostFailure(HostError error) { return -static_cast<int>(error); }
// The error of a result below 0.
constexpr HostError HostErrorOf(long long result) { return static_cast<HostError>(-result); }
// Whether `result` is the failure `error`.
constexpr bool FailedWith(long long result, HostError error) {
  return result == HostFailure(error);
}

}  // namespace platform
