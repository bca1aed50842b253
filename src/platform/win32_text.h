#pragma once
// Between the program's UTF-8 host paths and the wide ones of the Win32
// calls, and from Win32 errors to the <cerrno> codes the seam speaks.

#include <windows.h>

#include <string>

namespace platform::win32 {

// The wide form of a UTF-8 path; an absolute one long enough to need it
// gets the "\\?\" prefix that lifts the 260-character limit.
std::wstring WidePath(const char* path);
std::wstring Wide(const char* text);
std::string Narrow(const wchar_t* text, int length = -1);
// Minus the <cerrno> code of a Win32 error (GetLastError()).
int ErrnoOf(DWORD error);
inline int LastErrno() { return ErrnoOf(::GetLastError()); }

}  // namespace platform::win32
