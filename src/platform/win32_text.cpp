#include "platform/win32_text.h"

#include <cerrno>

namespace platform::win32 {

std::wstring Wide(const char* text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

std::string Narrow(const wchar_t* text, int length) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
  if (length < 0) narrow.resize(static_cast<std::size_t>(bytes - 1));
  return narrow;
}

std::wstring WidePath(const char* path) {
  std::wstring wide = Wide(path);
  // Below this every call takes the path as it is; above it only the
  // prefixed form, which takes no "/", "." or "..", so those go first.
  constexpr std::size_t kShortLimit = 240;
  const bool drive_absolute =
      wide.size() >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
  if (wide.size() < kShortLimit || !drive_absolute) return wide;
  wchar_t full[32768];
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return wide;
  return L"\\\\?\\" + std::wstring(full, length);
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PRIVILEGE_NOT_HELD:
      return -EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return -EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return -ENOTEMPTY;
    case ERROR_DIRECTORY:
      return -ENOTDIR;
    case ERROR_WRITE_PROTECT:
      return -EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return -EMFILE;
    case ERROR_INVALID_HANDLE:
      return -EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return -ENOSPC;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return -ENXIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return -ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return -ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return -EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return -ENOSYS;
    case ERROR_CANT_RESOLVE_FILENAME:
      return -ELOOP;
    case ERROR_NOT_SAME_DEVICE:
      return -EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return -EPIPE;
    default:
      return -EIO;
  }
}

}  // namespace platform::win32
