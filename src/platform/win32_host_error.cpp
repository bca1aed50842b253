// Between the Win32 errors and the seam's HostError, and the system's own
// message for each kind.
#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "platform/host_error.h"
#include "platform/win32_text.h"

namespace platform {
namespace win32 {
namespace {

// Newer than some SDKs' headers.
constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD kDiskQuotaExceeded = 1295;     // ERROR_DISK_QUOTA_EXCEEDED

// The table of these is read both ways: HostErrorOf looks up win32_error, Win32ErrorOf looks up
// kind. Several errors may share a kind, but a second pair with an error already listed would
// never be reached, since both searches stop at the first match.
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

// Words for a kind whose Win32 error has no message on this system (an
// older Windows, Wine for some errors), in the kinds' order.
constexpr const char* kFallbackWords[] = {
    "The system cannot find the file specified",
    "The directory name is invalid",
    "The file name is too long",
    "The name of the file cannot be resolved by the system",
    "Access is denied",
    "A required privilege is not held by the client",
    "The file exists",
    "An operation is not supported on a directory",
    "The requested resource is in use",
    "The process cannot access the file because it is being used by another process",
    "The directory is not empty",
    "The media is write protected",
    "The system cannot open the file",
    "Insufficient system resources exist to complete the requested service",
    "The handle is invalid",
    "There is not enough space on the disk",
    "The disk quota was exceeded",
    "The file size exceeds the limit allowed and cannot be saved",
    "The request could not be performed because of an I/O device error",
    "The device is not ready",
    "The system cannot find the device specified",
    "No media in drive",
    "The parameter is incorrect",
    "The file pointer cannot be set on the specified device or file",
    "Arithmetic result exceeded 32 bits",
    "The request is not supported",
    "This function is not supported on this system",
    "The I/O operation has been aborted",
    "Overlapped I/O operation is in progress",
    "The system cannot move the file to a different disk drive",
    "Not enough memory resources are available to process this command",
    "The pipe has been ended",
    "An attempt was made to create more links on a file than the file system supports",
    "Unknown error",
};
// This checks the count only: a kind added without its words stops the build, but words in the
// wrong place still compile and give a kind another's text. The sum also needs the kinds numbered
// without gaps from kFirstHostError to kLastHostError.
static_assert(std::size(kFallbackWords) == static_cast<std::size_t>(kLastHostError) -
                                               static_cast<std::size_t>(kFirstHostError) + 1);

// The system's message for `error` in UTF-8, without the line end and the
// final full stop it comes with; empty when the system has none.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its address
  // in `text`, hence the cast of a pointer to a pointer; the block must go back through LocalFree.
  // No arguments are passed for inserts such as %1, so they have to be left as they stand.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return std::string();
  DWORD end = length;
  // The line end goes first because the full stop sits before it: "Access is denied." with "\r\n"
  // has length 19, this loop brings `end` to 17, and the step after it to 16.
  while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' '))
    --end;
  if (end > 0 && text[end - 1] == L'.') --end;
  // Converted before the block is freed, as `text` points into it. A message that was nothing but
  // line ends, spaces or one full stop becomes empty, which HostErrorText treats as no message.
  std::string message = end > 0 ? Narrow(text, static_cast<int>(end)) : std::string();
  ::LocalFree(text);
  return message;
}

}  // namespace

// Searches the table in order. An error without a pair, ERROR_SUCCESS included, comes out as
// kOther, so the result alone does not tell whether a call failed.
HostError HostErrorOf(DWORD error) {
  for (const Pair& pair : kPairs) {
    if (pair.win32_error == error) return pair.kind;
  }
  return HostError::kOther;
}

// Not an exact inverse of HostErrorOf: ERROR_PATH_NOT_FOUND becomes kNotFound, which comes back as
// ERROR_FILE_NOT_FOUND, the first pair of that kind. Reordering the pairs of a kind therefore
// changes its message.
DWORD Win32ErrorOf(HostError error) {
  for (const Pair& pair : kPairs) {
    if (pair.kind == error) return pair.win32_error;
  }
  // Zero is ERROR_SUCCESS and stands in no pair, so it can mean that the kind has no Win32 error.
  return 0;
}

}  // namespace win32

// Prefers the system's message and falls back to the fixed words, so the text is never empty.
std::string HostErrorText(HostError error) {
  const DWORD number = win32::Win32ErrorOf(error);
  // Zero must not reach SystemMessage: the system has a message for it too, one that reports
  // success.
  std::string text = number != 0 ? win32::SystemMessage(number) : std::string();
  if (!text.empty()) return text;
  // The subtraction is unsigned: a value below kFirstHostError wraps round to a huge index, so the
  // one comparison below catches values outside the range at either end.
  const auto index = static_cast<std::size_t>(error) - static_cast<std::size_t>(kFirstHostError);
  return index < std::size(win32::kFallbackWords) ? win32::kFallbackWords[index] : "Unknown error";
}

}  // namespace platform
