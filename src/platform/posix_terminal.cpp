#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/host_handle_value.h"
#include "platform/host_terminal.h"

namespace platform::host {
namespace {

// The terminal's modes as the shell left them, and the program's own. Read
// by signal handlers, so plain data and sig_atomic_t flags only.
struct TerminalModes {
  termios shell{};
  termios program{};
  volatile std::sig_atomic_t saved = 0;   // `shell` holds the modes to restore
  volatile std::sig_atomic_t wanted = 0;  // the program's modes belong on the terminal
};
TerminalModes modes;

int Descriptor(HostHandle handle) { return static_cast<int>(HostHandleValue::Of(handle)); }

// Only the foreground job may change the terminal's modes; a background one
// that tried would be stopped by SIGTTOU.
bool OwnsTerminal() { return ::tcgetpgrp(STDOUT_FILENO) == ::getpgrp(); }

}  // namespace

bool IsTerminal(HostHandle handle) { return ::isatty(Descriptor(handle)) == 1; }

bool SameTerminal(HostHandle first, HostHandle second) {
  struct stat a {};
  struct stat b {};
  if (::fstat(Descriptor(first), &a) != 0 || ::fstat(Descriptor(second), &b) != 0) return false;
  return a.st_rdev == b.st_rdev;
}

int TerminalColumns(HostHandle handle) {
  winsize window{};
  if (::ioctl(Descriptor(handle), TIOCGWINSZ, &window) != 0) return 0;
  return window.ws_col;
}

// TERM unset, empty or "dumb" gets plain text, as a pipe does.
bool StandardOutputCanDraw() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
}

// Every terminal here takes escape sequences.
CellConsole* StandardOutputCells() { return nullptr; }

TerminalSize StandardOutputSize() {
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return TerminalSize{};
  return TerminalSize{window.ws_col, window.ws_row};
}

// No echo, no line editing; signals (Ctrl-C, Ctrl-Z) stay.
void TakeTerminalModes() {
  if (!OwnsTerminal() || ::tcgetattr(STDOUT_FILENO, &modes.shell) != 0) return;
  modes.program = modes.shell;
  modes.program.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  modes.program.c_cc[VMIN] = 1;
  modes.program.c_cc[VTIME] = 0;
  modes.saved = 1;
  modes.wanted = 1;
  ::tcsetattr(STDOUT_FILENO, TCSANOW, &modes.program);
}

void GiveTerminalModesBack() {
  modes.wanted = 0;
  if (modes.saved == 0 || !OwnsTerminal()) return;
  // TCSAFLUSH also drops the keys typed meanwhile, so they do not reach
  // the shell as a command.
  ::tcsetattr(STDOUT_FILENO, TCSAFLUSH, &modes.shell);
}

void LendTerminalModes() {
  if (modes.saved == 0 || !OwnsTerminal()) return;
  ::tcsetattr(STDOUT_FILENO, TCSAFLUSH, &modes.shell);
}

bool RetakeTerminalModes() {
  if (modes.wanted == 0) return false;
  if (OwnsTerminal()) ::tcsetattr(STDOUT_FILENO, TCSANOW, &modes.program);
  return true;
}

long long MonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace platform::host
