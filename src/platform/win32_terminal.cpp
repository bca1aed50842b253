// The console: escape sequences where it takes them (Windows 10 and later,
// and Wine), else plain text; input without echo or line editing while the
// picture is shown.
#include <windows.h>

#include <atomic>

#include "platform/host_handle_value.h"
#include "platform/host_terminal.h"

namespace platform::host {
namespace {

struct ConsoleModes {
  DWORD input = 0;
  DWORD output = 0;
  std::atomic<int> saved{0};
  std::atomic<int> wanted{0};
};
ConsoleModes modes;

HANDLE StandardHandle(HostHandle handle) {
  switch (HostHandleValue::Of(handle)) {
    case 0:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return ::GetStdHandle(STD_ERROR_HANDLE);
    default:
      return INVALID_HANDLE_VALUE;
  }
}

constexpr DWORD kProgramInputOff = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT;

}  // namespace

// A console, not merely a character device (NUL is one too).
bool IsTerminal(HostHandle handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(StandardHandle(handle), &mode) != 0;
}

// A process has one console: two handles that are consoles are it.
bool SameTerminal(HostHandle /*first*/, HostHandle /*second*/) { return true; }

int TerminalColumns(HostHandle handle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StandardHandle(handle), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool StandardOutputCanDraw() {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(output, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (modes.saved.load() == 0) modes.output = mode;
  // The characters drawn are UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
  return ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

TerminalSize StandardOutputSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
  return TerminalSize{info.srWindow.Right - info.srWindow.Left + 1,
                      info.srWindow.Bottom - info.srWindow.Top + 1};
}

void TakeTerminalModes() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  modes.input = mode;
  modes.saved.store(1);
  modes.wanted.store(1);
  ::SetConsoleMode(input, mode & ~kProgramInputOff);
}

void GiveTerminalModesBack() {
  modes.wanted.store(0);
  if (modes.saved.load() == 0) return;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // The keys typed meanwhile do not reach the shell as a command.
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, modes.input);
}

void LendTerminalModes() {
  if (modes.saved.load() != 0) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), modes.input);
}

bool RetakeTerminalModes() {
  if (modes.wanted.load() == 0) return false;
  ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), modes.input & ~kProgramInputOff);
  return true;
}

long long MonotonicNanoseconds() {
  static const long long frequency = [] {
    LARGE_INTEGER value;
    ::QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart / frequency * 1'000'000'000LL +
         now.QuadPart % frequency * 1'000'000'000LL / frequency;
}

}  // namespace platform::host
