#include <algorithm>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/host_error.h"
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

std::uint16_t DosCodeFor(HostError error, HostOperation operation, bool parent_exists);

}  // namespace

std::uint16_t DosErrorFor(HostError error, HostOperation operation, bool parent_exists) {
  return Remembered(DosCodeFor(error, operation, parent_exists), HostReason(error));
}

std::uint16_t Refusal(std::uint16_t code, int reason) {
  return code == 0 ? code : Remembered(code, reason);
}

int RecentReason(std::uint16_t code) { return recent.code == code ? recent.reason : 0; }

namespace {

// Host error                | DOS code
// --------------------------+-------------------------------------------------
// not found                 | 2 file not found when the directory exists, else 3
// not a directory           | 3 path not found (also name too long, link loop)
// access denied, not        | 5 access denied (also exists, is a directory,
//   permitted               |   busy, in use, not empty): DOS's answer for a
//                           |   refused or taken name
// read-only                 | 150 write-protected: a read-only mount is the
//                           |   host's write-protected disk
// too many open             | 4 too many open files (also in the system)
// bad handle                | 6 invalid handle
// disk full                 | 101 disk full (also quota and too large)
// I/O                       | 161 read fault on a read, 160 write fault on a
//                           |   write or close, 162 general failure elsewhere
// not ready                 | 152 drive not ready (also no device, no medium)
// invalid                   | 25 seek error on a seek (also overflow and not
//                           |   seekable), 162 general failure elsewhere
// other                     | 162 general failure
std::uint16_t DosCodeFor(HostError error, HostOperation operation, bool parent_exists) {
  switch (error) {
    case HostError::kNotFound: {
      const bool names_a_file =
          operation == HostOperation::kOpen || operation == HostOperation::kDelete;
      return names_a_file && parent_exists ? kFileNotFound : kPathNotFound;
    }
    case HostError::kNotADirectory:
    case HostError::kNameTooLong:
    case HostError::kLinkLoop:
      return kPathNotFound;
    case HostError::kPermissionDenied:
    case HostError::kNotPermitted:
    case HostError::kExists:
    case HostError::kIsADirectory:
    case HostError::kInUse:
    case HostError::kBusy:
    case HostError::kNotEmpty:
      return kAccessDenied;
    case HostError::kReadOnly:
      return kWriteProtected;
    case HostError::kTooManyOpen:
    case HostError::kTooManyOpenInSystem:
      return kTooManyOpenFiles;
    case HostError::kBadHandle:
      return kInvalidHandle;
    case HostError::kDiskFull:
    case HostError::kQuota:
    case HostError::kTooLarge:
      return kShortWrite;
    case HostError::kIo:
      if (operation == HostOperation::kRead) return kReadFault;
      if (operation == HostOperation::kWrite || operation == HostOperation::kClose)
        return kWriteFault;
      return kGeneralFailure;
    case HostError::kNotReady:
    case HostError::kNoDevice:
    case HostError::kNoMedium:
      return kDriveNotReady;
    case HostError::kInvalid:
    case HostError::kOverflow:
    case HostError::kNotSeekable:
      if (operation == HostOperation::kSeek) return kSeekError;
      return kGeneralFailure;
    case HostError::kNotSupported:
    case HostError::kNotImplemented:
    case HostError::kInterrupted:
    case HostError::kWouldBlock:
    case HostError::kCrossDevice:
    case HostError::kNoMemory:
    case HostError::kBrokenPipe:
    case HostError::kTooManyLinks:
    case HostError::kOther:
      break;
  }
  return kGeneralFailure;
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

std::string ReasonText(int reason) {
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
      return HostErrorText(static_cast<HostError>(reason));
  }
}

std::string ReasonBeyond(std::uint16_t code, int reason) {
  std::string reason_text = ReasonText(reason);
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
