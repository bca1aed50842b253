// The Win32 host's side of the program's start and end: the console's
// events, the start directory, the standard streams in binary mode, the
// arguments in UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/host_handle_value.h"
#include "platform/host_process.h"
#include "platform/host_signals.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/win32_terminal.h"
#include "platform/win32_text.h"

namespace platform::host {
namespace {

std::atomic<int> restore_on_event{0};
std::wstring start_directory;

void RestoreConsoleAndEnd(int ending) {
  if (restore_on_event.load() != 0) {
    win32::RestoreConsoleForEnding();
    RestoreTerminalModes();
  }
  // The member being written is worth nothing cut: it goes, and is named.
  RemoveUnfinishedFile("kalvoset");
  EndAs(ending);
}

}  // namespace

void InstallEndingHandlers(bool on_terminal) {
  restore_on_event.store(on_terminal ? 1 : 0);
  InstallEndingHandler(&RestoreConsoleAndEnd);
}

// The console keeps its handler; with nothing to restore it ends the
// program as Windows would.
void RestoreEndingHandlers() { restore_on_event.store(0); }

void RememberStartDirectory() {
  wchar_t buffer[32768];
  const DWORD length = ::GetCurrentDirectoryW(32768, buffer);
  start_directory = length == 0 || length >= 32768 ? std::wstring() : std::wstring(buffer, length);
}

void ForgetStartDirectory() { start_directory.clear(); }

HostOpened OpenInStartDirectory(const char* path) {
  std::wstring wide = win32::Wide(path);
  const bool absolute = (wide.size() >= 2 && wide[1] == L':') ||
                        (!wide.empty() && (wide[0] == L'\\' || wide[0] == L'/'));
  if (!absolute && !start_directory.empty()) wide = start_directory + L"\\" + wide;
  HANDLE native = ::CreateFileW(wide.c_str(), GENERIC_WRITE | GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (native == INVALID_HANDLE_VALUE)
    return HostOpened::Failure(win32::HostErrorOf(::GetLastError()));
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(native), _O_RDWR | _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(native);
    return HostOpened::Failure(HostError::kTooManyOpen);
  }
  return HostOpened{HostHandleValue::Make(handle)};
}

// Administrators are not the owner-changing superuser of POSIX: Windows
// owners are no numbers, so nothing asks for that power here.
bool RunsAsSuperuser() { return false; }

// Windows keeps no mode to mask; what it keeps of one is read-only or not.
unsigned CreationMask() { return 0; }

unsigned ProcessorsToUse() { return std::thread::hardware_concurrency(); }

void GuardStandardStreams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (::_get_osfhandle(stream) == -1) {
      // Opened the wrong way round, as on POSIX: output sent to a closed
      // stream still fails.
      const int opened = ::_open("NUL", stream == 0 ? _O_WRONLY : _O_RDONLY);
      if (opened >= 0 && opened != stream) ::_close(opened);
    }
    // Bytes are bytes: no line ends made of "\n", no end at Ctrl-Z.
    ::_setmode(stream, _O_BINARY);
  }
  win32::ConsoleOutputInUtf8();
}

bool DefaultDriveDirectory(char letter, std::string& directory, std::string& source) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  const UINT type = ::GetDriveTypeW(root);
  if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return false;
  directory = std::string{letter, ':', '\\'};
  source = "the Windows drive " + std::string{letter, ':'};
  return true;
}

bool WorkingDirectory(std::string& directory) {
  wchar_t buffer[32768];
  const DWORD length = ::GetCurrentDirectoryW(32768, buffer);
  if (length == 0 || length >= 32768) return false;
  directory = win32::Narrow(buffer, static_cast<int>(length));
  return true;
}

}  // namespace platform::host

namespace platform {

namespace {

// The last arguments read: their pointers, then their bytes, in one block.
void* held_arguments = nullptr;

// The UTF-8 bytes of `wide` with its terminating null. A lone surrogate,
// which UTF-8 cannot hold, comes out as U+FFFD.
int Utf8Size(const wchar_t* wide) {
  return ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
}

// The arguments `wide` in UTF-8 in one block from the allocation policy;
// null when there was no memory for it.
char** Utf8Arguments(wchar_t* const* wide, int count) {
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += static_cast<std::size_t>(Utf8Size(wide[i]));
  const std::size_t pointers = (static_cast<std::size_t>(count) + 1) * sizeof(char*);
  void* const block = Allocate(pointers + bytes);
  if (block == nullptr) return nullptr;
  char** const values = static_cast<char**>(block);
  char* next = static_cast<char*>(block) + pointers;
  for (int i = 0; i < count; ++i) {
    const int size = Utf8Size(wide[i]);
    values[i] = next;
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, next, size, nullptr, nullptr);
    next += size;
  }
  values[count] = nullptr;
  Release(held_arguments);
  held_arguments = block;
  return values;
}

}  // namespace

// The command line split as the C runtime splits it for main (the two
// differ on a doubled quote inside quotes), without its conversion to the
// ANSI code page.
ProgramArguments ReadProgramArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // It fails only for want of memory.
  if (wide == nullptr) return {};
  char** const values = Utf8Arguments(wide, count);
  ::LocalFree(wide);
  if (values == nullptr) return {};
  return {count, values};
}

const char* EnvironmentValue(const char* name) {
  // The wide environment holds what the narrow one of the C runtime would
  // give in the ANSI code page, where a name outside it is lost.
  const wchar_t* wide = ::_wgetenv(win32::Wide(name).c_str());
  if (wide == nullptr) return nullptr;
  std::string value = win32::Narrow(wide);
  // Each value handed out stays where it is: a caller may hold it while it
  // asks for another. A name whose value changed gets a new place; the old
  // ones are few (the program sets no variables itself).
  static std::mutex lock;
  static std::map<std::string, std::list<std::string>> values;
  const std::lock_guard<std::mutex> hold(lock);
  std::list<std::string>& kept = values[name];
  if (kept.empty() || kept.back() != value) kept.push_back(std::move(value));
  return kept.back().c_str();
}

bool CloseStandardOutputStream(std::optional<HostError>& reason) {
  // The C runtime keeps the Win32 error of the write that failed.
  _doserrno = 0;
  if (std::fclose(stdout) == 0) return true;
  if (_doserrno != 0) reason = win32::HostErrorOf(static_cast<DWORD>(_doserrno));
  return false;
}

}  // namespace platform
