// Between the Win32 errors and the seam's HostError, and the system's own
// message for each kind.
#include <windows.h>

#include <string>

#include "platform/host_error.h"
#include "platform/win32_text.h"

namespace platform {
namespace win32 {
namespace {

// Newer than some SDKs' headers.
constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD kDiskQuotaExceeded = 1295;     // ERROR_DISK_QUOTA_EXCEEDED

struct Pair {
  HostError kind;
  DWORD win32_error;
};

// Each kind with the Win32 errors it stands for; the first pair of a kind
// gives its text.
constexpr Pair kPairs[] = {
    {HostError::kNotFound, ERROR_FILE_NOT_FOUND},
    {HostError::kNotFound, ERROR_PATH_NOT_FOUND},
    {HostError::kNotFound, ERROR_INVALID_DRIVE},
    {HostError::kNotFound, ERROR_BAD_NETPATH},
    {HostError::kNotFound, ERROR_BAD_NET_NAME},
    {HostError::kNotFound, ERROR_BAD_PATHNAME},
    {HostError::kNotADirectory, ERROR_DIRECTORY},
    {HostError::kNameTooLong, ERROR_FILENAME_EXCED_RANGE},
    {HostError::kLinkLoop, ERROR_CANT_RESOLVE_FILENAME},
    {HostError::kPermissionDenied, ERROR_ACCESS_DENIED},
    {HostError::kPermissionDenied, ERROR_CURRENT_DIRECTORY},
    {HostError::kNotPermitted, ERROR_PRIVILEGE_NOT_HELD},
    {HostError::kExists, ERROR_FILE_EXISTS},
    {HostError::kExists, ERROR_ALREADY_EXISTS},
    {HostError::kIsADirectory, kDirectoryNotSupported},
    {HostError::kBusy, ERROR_BUSY},
    {HostError::kInUse, ERROR_SHARING_VIOLATION},
    {HostError::kInUse, ERROR_LOCK_VIOLATION},
    {HostError::kNotEmpty, ERROR_DIR_NOT_EMPTY},
    {HostError::kReadOnly, ERROR_WRITE_PROTECT},
    {HostError::kTooManyOpen, ERROR_TOO_MANY_OPEN_FILES},
    {HostError::kTooManyOpenInSystem, ERROR_NO_SYSTEM_RESOURCES},
    {HostError::kBadHandle, ERROR_INVALID_HANDLE},
    {HostError::kDiskFull, ERROR_DISK_FULL},
    {HostError::kDiskFull, ERROR_HANDLE_DISK_FULL},
    {HostError::kQuota, kDiskQuotaExceeded},
    {HostError::kTooLarge, ERROR_FILE_TOO_LARGE},
    {HostError::kIo, ERROR_IO_DEVICE},
    {HostError::kIo, ERROR_CRC},
    {HostError::kIo, ERROR_READ_FAULT},
    {HostError::kIo, ERROR_WRITE_FAULT},
    {HostError::kIo, ERROR_GEN_FAILURE},
    {HostError::kIo, ERROR_SECTOR_NOT_FOUND},
    {HostError::kNotReady, ERROR_NOT_READY},
    {HostError::kNoDevice, ERROR_DEV_NOT_EXIST},
    {HostError::kNoDevice, ERROR_BAD_UNIT},
    {HostError::kNoMedium, ERROR_NO_MEDIA_IN_DRIVE},
    {HostError::kNoMedium, ERROR_UNRECOGNIZED_MEDIA},
    {HostError::kInvalid, ERROR_INVALID_PARAMETER},
    {HostError::kInvalid, ERROR_INVALID_NAME},
    {HostError::kInvalid, ERROR_NEGATIVE_SEEK},
    {HostError::kNotSeekable, ERROR_SEEK_ON_DEVICE},
    {HostError::kOverflow, ERROR_ARITHMETIC_OVERFLOW},
    {HostError::kNotSupported, ERROR_NOT_SUPPORTED},
    {HostError::kNotImplemented, ERROR_CALL_NOT_IMPLEMENTED},
    {HostError::kInterrupted, ERROR_OPERATION_ABORTED},
    {HostError::kWouldBlock, ERROR_IO_PENDING},
    {HostError::kCrossDevice, ERROR_NOT_SAME_DEVICE},
    {HostError::kNoMemory, ERROR_NOT_ENOUGH_MEMORY},
    {HostError::kNoMemory, ERROR_OUTOFMEMORY},
    {HostError::kBrokenPipe, ERROR_BROKEN_PIPE},
    {HostError::kBrokenPipe, ERROR_NO_DATA},
    {HostError::kTooManyLinks, ERROR_TOO_MANY_LINKS},
};

// The system's message for `error` in UTF-8, without the line end and the
// final full stop it comes with; empty when the system has none.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return std::string();
  DWORD end = length;
  while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' '))
    --end;
  if (end > 0 && text[end - 1] == L'.') --end;
  std::string message = end > 0 ? Narrow(text, static_cast<int>(end)) : std::string();
  ::LocalFree(text);
  return message;
}

}  // namespace

HostError HostErrorOf(DWORD error) {
  for (const Pair& pair : kPairs) {
    if (pair.win32_error == error) return pair.kind;
  }
  return HostError::kOther;
}

DWORD Win32ErrorOf(HostError error) {
  for (const Pair& pair : kPairs) {
    if (pair.kind == error) return pair.win32_error;
  }
  return 0;
}

}  // namespace win32

std::string HostErrorText(HostError error) {
  const DWORD number = win32::Win32ErrorOf(error);
  std::string text = number != 0 ? win32::SystemMessage(number) : std::string();
  // A system without the message (an older Windows, Wine for a newer
  // error) still says what went wrong.
  return text.empty() ? "Unknown error " + std::to_string(static_cast<int>(error)) : text;
}

}  // namespace platform
