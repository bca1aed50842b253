#include "platform/posix_host_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace posix {
namespace {

struct Pair {
  HostError kind;
  int errno_value;
};

// Each kind with the errno value it stands for; the first pair of a kind
// gives its text.
constexpr Pair kPairs[] = {
    {HostError::kNotFound, ENOENT},
    {HostError::kNotADirectory, ENOTDIR},
    {HostError::kNameTooLong, ENAMETOOLONG},
    {HostError::kLinkLoop, ELOOP},
    {HostError::kPermissionDenied, EACCES},
    {HostError::kNotPermitted, EPERM},
    {HostError::kExists, EEXIST},
    {HostError::kIsADirectory, EISDIR},
    {HostError::kBusy, EBUSY},
    {HostError::kInUse, ETXTBSY},
    {HostError::kNotEmpty, ENOTEMPTY},
    {HostError::kReadOnly, EROFS},
    {HostError::kTooManyOpen, EMFILE},
    {HostError::kTooManyOpenInSystem, ENFILE},
    {HostError::kBadHandle, EBADF},
    {HostError::kDiskFull, ENOSPC},
#ifdef EDQUOT  // a quota exists on the host
    {HostError::kQuota, EDQUOT},
#endif
    {HostError::kTooLarge, EFBIG},
    {HostError::kIo, EIO},
    {HostError::kNotReady, ENXIO},
    {HostError::kNoDevice, ENODEV},
#ifdef ENOMEDIUM
    {HostError::kNoMedium, ENOMEDIUM},
#endif
    {HostError::kInvalid, EINVAL},
    {HostError::kNotSeekable, ESPIPE},
    {HostError::kOverflow, EOVERFLOW},
    {HostError::kNotSupported, EOPNOTSUPP},
    {HostError::kNotImplemented, ENOSYS},
    {HostError::kInterrupted, EINTR},
    {HostError::kWouldBlock, EAGAIN},
    {HostError::kCrossDevice, EXDEV},
    {HostError::kNoMemory, ENOMEM},
    {HostError::kBrokenPipe, EPIPE},
    {HostError::kTooManyLinks, EMLINK},
};

}  // namespace

HostError HostErrorOfErrno(int error) {
  for (const Pair& pair : kPairs) {
    if (pair.errno_value == error) return pair.kind;
  }
  // Other spellings of a kind above, where the host keeps them apart.
  if (error == ENOTSUP) return HostError::kNotSupported;
  if (error == EWOULDBLOCK) return HostError::kWouldBlock;
  return HostError::kOther;
}

int ErrnoOf(HostError error) {
  for (const Pair& pair : kPairs) {
    if (pair.kind == error) return pair.errno_value;
  }
  return 0;
}

}  // namespace posix

std::string HostErrorText(HostError error) {
  const int number = posix::ErrnoOf(error);
  // A kind without an errno value on this host (a quota, no medium) has
  // never been answered by it; the words say what the kind is.
  if (number != 0) return std::strerror(number);
  if (error == HostError::kQuota) return "Disk quota exceeded";
  if (error == HostError::kNoMedium) return "No medium found";
  return "Unknown error";
}

}  // namespace platform
