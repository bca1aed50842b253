#include <cerrno>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/status.h"

namespace platform {
namespace internal {
namespace {

std::uint16_t pending_io_result = 0;

}  // namespace

// Host error   | DOS code
// -------------+-------------------------------------------------------------
// ENOENT       | 2 file not found when the directory exists, else 3
// ENOTDIR      | 3 path not found (also ENAMETOOLONG and ELOOP)
// EACCES EPERM | 5 access denied (also EEXIST, EISDIR, ETXTBSY, EBUSY,
//              |   ENOTEMPTY): DOS's answer for a refused or taken name
// EROFS        | 150 write-protected: a read-only mount is the host's
//              |   write-protected disk
// EMFILE       | 4 too many open files (also ENFILE)
// EBADF        | 6 invalid handle
// ENOSPC       | 101 disk full (also EDQUOT and EFBIG)
// EIO          | 161 read fault on a read, 160 write fault on a write or
//              |   close, 162 general failure elsewhere
// ENXIO        | 152 drive not ready (also ENODEV and ENOMEDIUM)
// EINVAL       | 25 seek error on a seek (also EOVERFLOW and ESPIPE)
// other        | 162 general failure
std::uint16_t DosErrorFor(int error, HostOperation operation, bool parent_exists) {
  switch (error) {
    case ENOENT: {
      const bool names_a_file =
          operation == HostOperation::kOpen || operation == HostOperation::kDelete;
      return names_a_file && parent_exists ? kFileNotFound : kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kShortWrite;
    case EIO:
      if (operation == HostOperation::kRead) return kReadFault;
      if (operation == HostOperation::kWrite || operation == HostOperation::kClose)
        return kWriteFault;
      return kGeneralFailure;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EINVAL:
    case EOVERFLOW:
    case ESPIPE:
      if (operation == HostOperation::kSeek) return kSeekError;
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

void StoreIoResult(std::uint16_t code) {
  if (code != 0) pending_io_result = code;
}

}  // namespace internal

std::uint16_t TakeIoResult() {
  const std::uint16_t result = internal::pending_io_result;
  internal::pending_io_result = 0;
  return result;
}

}  // namespace platform
