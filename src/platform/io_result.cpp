#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/status.h"

namespace platform {
namespace internal {
namespace {

// A code with the reason it was given for.
struct Failure {
  std::uint16_t code = 0;
  int reason = 0;
};

// The last code made from a reason since the last store.
Failure recent;
std::uint16_t pending_io_result = 0;
int pending_reason = 0;
// The last failure a take answered, for the message that reports it.
Failure taken;

std::uint16_t Remembered(std::uint16_t code, int reason) {
  recent = Failure{code, reason};
  return code;
}

std::uint16_t DosCodeFor(int error, HostOperation operation, bool parent_exists);

}  // namespace

std::uint16_t DosErrorFor(int error, HostOperation operation, bool parent_exists) {
  return Remembered(DosCodeFor(error, operation, parent_exists), error);
}

std::uint16_t Refusal(std::uint16_t code, int reason) {
  return code == 0 ? code : Remembered(code, reason);
}

int RecentReason(std::uint16_t code) { return recent.code == code ? recent.reason : 0; }

namespace {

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
std::uint16_t DosCodeFor(int error, HostOperation operation, bool parent_exists) {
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
#ifdef EDQUOT  // a quota exists on the host
    case EDQUOT:
#endif
    case EFBIG:
      return kShortWrite;
    case EIO:
      if (operation == HostOperation::kRead) return kReadFault;
      if (operation == HostOperation::kWrite || operation == HostOperation::kClose)
        return kWriteFault;
      return kGeneralFailure;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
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

}  // namespace

void StoreIoResult(std::uint16_t code) {
  if (code != 0) {
    pending_io_result = code;
    pending_reason = recent.code == code ? recent.reason : 0;
  }
  recent = Failure{};
}

}  // namespace internal

std::uint16_t TakeIoResult() {
  const std::uint16_t result = internal::pending_io_result;
  if (result != 0) internal::taken = internal::Failure{result, internal::pending_reason};
  internal::pending_io_result = 0;
  internal::pending_reason = 0;
  return result;
}

int FailureReason(std::uint16_t code) {
  return code != 0 && internal::taken.code == code ? internal::taken.reason : 0;
}

std::string_view ReasonText(int reason) {
  switch (reason) {
    case 0:
      return {};
    case kReasonBeingRead:
      return "it is the archive being read";
    case kReasonReadOnly:
      return "the file is read-only";
    case kReasonNotAFile:
      return "not a regular file";
    case kReasonLinkedDirectory:
      return "a directory on the path is a symbolic link";
    case kReasonAppeared:
      return "another program made a file of that name meanwhile";
    default:
      return std::strerror(reason);
  }
}

std::string_view ReasonBeyond(std::uint16_t code, int reason) {
  const std::string_view reason_text = ReasonText(reason);
  const std::string_view words = StatusMessage(code);
  const auto same_letter = [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  };
  // std::equal with both ends: libc++ 14 has no std::ranges::equal.
  if (std::equal(reason_text.begin(), reason_text.end(), words.begin(), words.end(), same_letter)) {
    return {};
  }
  return reason_text;
}

}  // namespace platform
