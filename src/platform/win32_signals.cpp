// Console events stand for the signals: Ctrl-C and Ctrl-Break for an
// interrupt, a closed console, a log-off or a shut-down for a hang-up. The
// handler runs on a thread of its own.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/host_signals.h"
#include "platform/win32_terminal.h"
#include "platform/win32_text.h"

namespace platform::host {
namespace {

constexpr int kInterrupt = 2;  // SIGINT's number, as the handlers know it
constexpr int kHangUp = 1;
// What a program ended by Ctrl-C answers on Windows (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedExit = 0xC000013A;

std::atomic<EndingHandler> installed{nullptr};
std::atomic<int> ended{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const EndingHandler handler = installed.load();
  if (handler == nullptr) return FALSE;
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  handler(closing ? kHangUp : kInterrupt);
  // The handler came back: the program holds the event and acts on it
  // shortly. A closing console ends the process when this returns, so it
  // waits (Windows allows a few seconds) for the program to end itself.
  if (closing) {
    for (int waited = 0; waited < 400 && ended.load() == 0; ++waited) ::Sleep(10);
  }
  return TRUE;
}

}  // namespace

void InstallEndingHandler(EndingHandler handler) {
  static std::atomic<bool> registered{false};
  installed.store(handler);
  if (!registered.exchange(true)) ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void EndAs(int /*ending*/) {
  // ExitProcess runs no atexit handler.
  win32::GiveConsoleCodePageBack();
  ended.store(1);
  ::ExitProcess(kInterruptedExit);
}

bool RemoveNow(const char* path) { return ::DeleteFileW(win32::WidePath(path).c_str()) != 0; }

void SayOnStandardError(const char* text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

}  // namespace platform::host
