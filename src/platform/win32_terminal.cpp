// The console: escape sequences where it acts on them (Windows 10 and
// later), else cells written with WriteConsoleOutputW (Wine's console);
// input without echo or line editing while the picture is shown. The
// console's modes, code page, colours and cursor come back at the end and
// on a console event, whose handler runs on a thread of its own: what it
// reads is atomic or set before the handler is installed.
#include "platform/win32_terminal.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/console_cells.h"
#include "platform/host_calls.h"
#include "platform/host_handle_value.h"
#include "platform/host_terminal.h"
#include "platform/write_all.h"

namespace platform::host {
namespace {

// The display's attribute bits are the console's (console_cells.h).
static_assert(FOREGROUND_BLUE == 0x01 && FOREGROUND_GREEN == 0x02 && FOREGROUND_RED == 0x04 &&
              FOREGROUND_INTENSITY == 0x08);
static_assert(BACKGROUND_BLUE == 0x10 && BACKGROUND_GREEN == 0x20 && BACKGROUND_RED == 0x40);
static_assert(sizeof(char16_t) == sizeof(WCHAR));

struct ConsoleModes {
  DWORD input = 0;
  DWORD output = 0;
  UINT output_code_page = 0;
  std::atomic<int> saved{0};         // `input` holds the shell's input mode
  std::atomic<int> output_saved{0};  // `output` and the code page hold the shell's
  std::atomic<int> wanted{0};
};
ConsoleModes modes;

std::atomic<int> back_end{static_cast<int>(ConsoleBackEnd::kText)};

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

HANDLE ConsoleOutput() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

// A console that takes cells. Its picture's top left is the window's when
// the picture started; the console's own attribute and cursor are kept from
// before the picture, for the hand-back.
class Win32CellConsole final : public CellConsole {
 public:
  // Before the first picture and before the console events' handler.
  void Remember() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(ConsoleOutput(), &info)) plain_.store(info.wAttributes);
    cursor_known_ = ::GetConsoleCursorInfo(ConsoleOutput(), &cursor_) != 0;
  }

  // Colours only: the console's line and reverse flags stay off the cells.
  std::uint16_t PlainAttribute() override {
    return static_cast<std::uint16_t>(plain_.load() & 0xFF);
  }

  void Clear() override {
    if (ended_.load() != 0) return;
    HANDLE output = ConsoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output, &info)) return;
    left_.store(info.srWindow.Left);
    top_.store(info.srWindow.Top);
    const DWORD width = static_cast<DWORD>(info.srWindow.Right - info.srWindow.Left + 1);
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
      DWORD done = 0;
      const COORD start{info.srWindow.Left, y};
      ::FillConsoleOutputCharacterW(output, L' ', width, start, &done);
      ::FillConsoleOutputAttribute(output, PlainAttribute(), width, start, &done);
    }
  }

  void WriteCells(int column, int row, const ConsoleCell* cells, int count) override {
    if (ended_.load() != 0 || count <= 0 || count > kScreenColumns) return;
    std::array<CHAR_INFO, kScreenColumns> buffer{};
    for (int i = 0; i < count; ++i) {
      buffer[static_cast<std::size_t>(i)].Char.UnicodeChar = static_cast<WCHAR>(cells[i].glyph);
      buffer[static_cast<std::size_t>(i)].Attributes = cells[i].attribute;
    }
    const COORD at = Place(column, row);
    SMALL_RECT region{at.X, at.Y, static_cast<SHORT>(at.X + count - 1), at.Y};
    ::WriteConsoleOutputW(ConsoleOutput(), buffer.data(), COORD{static_cast<SHORT>(count), 1},
                          COORD{0, 0}, &region);
  }

  void PlaceCursor(int column, int row) override {
    if (ended_.load() == 0) ::SetConsoleCursorPosition(ConsoleOutput(), Place(column, row));
  }

  void HideCursor() override {
    if (!cursor_known_ || ended_.load() != 0) return;
    CONSOLE_CURSOR_INFO hidden = cursor_;
    hidden.bVisible = FALSE;
    ::SetConsoleCursorInfo(ConsoleOutput(), &hidden);
  }

  void HandBack() override {
    if (cursor_known_) ::SetConsoleCursorInfo(ConsoleOutput(), &cursor_);
    ::SetConsoleTextAttribute(ConsoleOutput(), static_cast<WORD>(plain_.load()));
  }

  // A console event ends the program: the console as the shell had it, the
  // prompt on a fresh line below the picture, and nothing drawn after.
  void HandBackForEnding() {
    ended_.store(1);
    HandBack();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    COORD below = Place(1, kScreenRows);
    if (::GetConsoleScreenBufferInfo(ConsoleOutput(), &info))
      below.Y = std::min<SHORT>(below.Y, static_cast<SHORT>(info.dwSize.Y - 1));
    ::SetConsoleCursorPosition(ConsoleOutput(), below);
    DWORD written = 0;
    ::WriteConsoleW(ConsoleOutput(), L"\r\n", 2, &written, nullptr);
  }

 private:
  COORD Place(int column, int row) const {
    return COORD{static_cast<SHORT>(left_.load() + column - 1),
                 static_cast<SHORT>(top_.load() + row - 1)};
  }

  std::atomic<int> plain_{FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE};
  std::atomic<int> left_{0};
  std::atomic<int> top_{0};
  std::atomic<int> ended_{0};
  CONSOLE_CURSOR_INFO cursor_{};
  bool cursor_known_ = false;
};
Win32CellConsole cell_console;

// Colours reset, cursor shown, and the prompt on a fresh line below the
// picture (a row beyond the window's last is taken as its last).
constexpr char kEscapesRestore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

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

namespace {

// Whether the console acts on the escape sequences it was told to take:
// Wine's takes the mode, then stores the sequences as characters. A colour
// reset leaves the cursor where it was only when acted on. Written at the
// window's top left, which the first frame paints over either way, and the
// cursor put back.
bool ActsOnEscapes(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!::GetConsoleScreenBufferInfo(output, &before)) return false;
  const COORD start{before.srWindow.Left, before.srWindow.Top};
  if (!::SetConsoleCursorPosition(output, start)) return false;
  constexpr char kProbe[] = "\x1b[0m";
  DWORD written = 0;
  CONSOLE_SCREEN_BUFFER_INFO after{};
  const bool stayed = ::WriteFile(output, kProbe, sizeof kProbe - 1, &written, nullptr) &&
                      ::GetConsoleScreenBufferInfo(output, &after) &&
                      after.dwCursorPosition.X == start.X && after.dwCursorPosition.Y == start.Y;
  ::SetConsoleCursorPosition(output, before.dwCursorPosition);
  return stayed;
}

}  // namespace

bool StandardOutputCanDraw() {
  HANDLE output = ConsoleOutput();
  DWORD mode = 0;
  const bool is_console = ::GetConsoleMode(output, &mode) != 0;
  const bool escapes_on = is_console && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (is_console && modes.output_saved.load() == 0) {
    modes.output = mode;
    modes.output_code_page = ::GetConsoleOutputCP();
    modes.output_saved.store(1);
  }
  const bool escapes_accepted =
      is_console && !escapes_on &&
      ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  const bool acted_on = (escapes_on || escapes_accepted) && ActsOnEscapes(output);
  const ConsoleBackEnd chosen =
      ChooseConsoleBackEnd(is_console, escapes_on, escapes_accepted, acted_on);
  // The escape sequences' characters are UTF-8; cells are UTF-16 whatever
  // the code page.
  if (chosen == ConsoleBackEnd::kEscapes) ::SetConsoleOutputCP(CP_UTF8);
  if (chosen == ConsoleBackEnd::kCells) {
    if (escapes_accepted) ::SetConsoleMode(output, mode);  // taken for nothing
    cell_console.Remember();
  }
  back_end.store(static_cast<int>(chosen));
  return chosen != ConsoleBackEnd::kText;
}

CellConsole* StandardOutputCells() {
  return back_end.load() == static_cast<int>(ConsoleBackEnd::kCells) ? &cell_console : nullptr;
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
  if (modes.output_saved.exchange(0) != 0) {
    ::SetConsoleMode(ConsoleOutput(), modes.output);
    ::SetConsoleOutputCP(modes.output_code_page);
  }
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

namespace platform::win32 {

void RestoreConsoleForEnding() {
  switch (static_cast<ConsoleBackEnd>(host::back_end.load())) {
    case ConsoleBackEnd::kEscapes:
      WriteAll(StandardOutput(), host::kEscapesRestore, sizeof host::kEscapesRestore - 1);
      break;
    case ConsoleBackEnd::kCells:
      host::cell_console.HandBackForEnding();
      break;
    case ConsoleBackEnd::kText:
      break;
  }
}

namespace {

// 0 while the code page is the console's own.
std::atomic<UINT> console_code_page{0};

bool IsConsole(DWORD standard) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(standard), &mode) != 0;
}

}  // namespace

void ConsoleOutputInUtf8() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  const UINT own = ::GetConsoleOutputCP();
  if (own == 0 || own == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  console_code_page.store(own);
  std::atexit(&GiveConsoleCodePageBack);
}

void GiveConsoleCodePageBack() {
  const UINT own = console_code_page.exchange(0);
  if (own != 0) ::SetConsoleOutputCP(own);
}

}  // namespace platform::win32
