#pragma once
// Between the errno values of the POSIX calls and the seam's HostError.

#include "platform/host_error.h"

namespace platform::posix {

// The kind that `error` (a positive errno value) stands for; kOther for a
// value that no kind stands for.
HostError HostErrorOfErrno(int error);
// The errno value that `error` stands for; 0 for kOther.
int ErrnoOf(HostError error);
// Minus the kind of `error`, as the seam answers a failed call.
inline int FailureOfErrno(int error) { return HostFailure(HostErrorOfErrno(error)); }

}  // namespace platform::posix
