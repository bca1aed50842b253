#pragma once
// Between the program's UTF-8 host paths and the wide ones of the Win32
// calls, and from Win32 errors to the seam's HostError (win32_host_error.cpp).

#include <windows.h>

#include <string>

#include "platform/host_error.h"

namespace platform::win32 {

// The wide form of a UTF-8 path; an absolute one long enough to need it
// gets the "\\?\" prefix that lifts the 260-character limit.
std::wstring WidePath(const char* path);
std::wstring Wide(const char* text);
std::string Narrow(const wchar_t* text, int length = -1);
// The kind of a Win32 error (GetLastError()); kOther for one no kind
// stands for.
HostError HostErrorOf(DWORD error);
// The Win32 error that `error` stands for, whose message is its text; 0 for
// kOther.
DWORD Win32ErrorOf(HostError error);
// Minus the kind of the last Win32 error, as the seam answers a failed call.
inline int LastFailure() { return HostFailure(HostErrorOf(::GetLastError())); }

}  // namespace platform::win32
