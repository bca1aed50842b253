/*
 * Converts between UTF-8 and wide strings in two passes: the first call measures, the second fills
 * a string of that size. Text that cannot be measured gives an empty string. WidePath builds on
 * Wide and rewrites only long drive paths.
 */
#include "platform/win32_text.h"

namespace platform::win32 {

std::wstring Wide(const char* text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  // The -1 made the count include the terminator: "a" measures 2 and keeps 1.
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

std::string Narrow(const wchar_t* text, int length) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
  // An explicit length counts no terminator, so nothing is cut then.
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
  // Zero means failure and a larger number the size needed; either way `full` holds no usable
  // path.
  if (length == 0 || length >= 32768) return wide;
  return L"\\\\?\\" + std::wstring(full, length);
}

}  // namespace platform::win32
