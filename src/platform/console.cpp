// The emulated text screen. It behaves as the PC's BIOS console does: the
// cursor wraps after column 80, a write below row 25 scrolls the screen up
// with a blank row in the current colours, and the display memory can be
// written behind the console's back.
#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal.h"

namespace platform {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kForegroundMask = 0x0F;
constexpr std::uint8_t kBackgroundMask = 0x07;
constexpr std::size_t kRowBytes = kScreenColumns * 2;
constexpr std::size_t kCellCount = kScreenColumns * kScreenRows;

std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}

int ClampTo(int value, int low, int high) { return std::min(std::max(value, low), high); }

Screen& DefaultScreen() {
  static Screen screen;
  return screen;
}

Screen* installed_console = nullptr;

}  // namespace

Screen::Screen() { Clear(); }

void Screen::SetForeground(std::uint8_t colour) {
  foreground_ = static_cast<std::uint8_t>(colour & kForegroundMask);
}

// The console has no blink: bit 3 of the background would be the blink bit.
void Screen::SetBackground(std::uint8_t colour) {
  background_ = static_cast<std::uint8_t>(colour & kBackgroundMask);
}

void Screen::Clear() {
  const auto attribute = static_cast<std::uint8_t>(background_ * 16 + foreground_);
  for (std::size_t cell = 0; cell < kCellCount; ++cell) {
    cells_[cell * 2] = kBlank;
    cells_[cell * 2 + 1] = attribute;
  }
  text_.fill(static_cast<char>(kBlank));
  column_ = 1;
  row_ = 1;
}

// Out-of-range positions are pulled onto the screen rather than ignored, so
// that the next write always lands on a real cell.
void Screen::MoveCursor(int column, int row) {
  column_ = ClampTo(column, 1, kScreenColumns);
  row_ = ClampTo(row, 1, kScreenRows);
}

// Every byte is painted as its glyph; line ends go through WriteLineEnd.
void Screen::Write(std::string_view cp437_text) {
  const auto attribute = static_cast<std::uint8_t>(background_ * 16 + foreground_);
  for (const char character : cp437_text) {
    const std::size_t cell = CellIndex(column_, row_);
    cells_[cell * 2] = static_cast<std::uint8_t>(character);
    cells_[cell * 2 + 1] = attribute;
    text_[cell] = character;
    if (++column_ > kScreenColumns) WriteLineEnd();
  }
}

void Screen::WriteLineEnd() {
  column_ = 1;
  if (row_ == kScreenRows) {
    ScrollUp();
  } else {
    ++row_;
  }
}

void Screen::ScrollUp() {
  std::memmove(cells_.data(), cells_.data() + kRowBytes, kDisplayBytes - kRowBytes);
  std::memmove(text_.data(), text_.data() + kScreenColumns, text_.size() - kScreenColumns);
  const auto attribute = static_cast<std::uint8_t>(background_ * 16 + foreground_);
  const std::size_t bottom = CellIndex(1, kScreenRows);
  for (std::size_t cell = bottom; cell < kCellCount; ++cell) {
    cells_[cell * 2] = kBlank;
    cells_[cell * 2 + 1] = attribute;
    text_[cell] = static_cast<char>(kBlank);
  }
}

void Screen::CopyToDisplay(std::size_t offset, const void* bytes, std::size_t count) {
  if (offset >= kDisplayBytes || count == 0) return;
  const std::size_t length = std::min(count, kDisplayBytes - offset);
  std::memmove(cells_.data() + offset, bytes, length);
  // The text copy follows the character bytes of every cell touched.
  const std::size_t first_cell = offset / 2;
  const std::size_t end_cell = (offset + length + 1) / 2;
  for (std::size_t cell = first_cell; cell < end_cell; ++cell) {
    text_[cell] = static_cast<char>(cells_[cell * 2]);
  }
}

std::uint8_t Screen::CharacterAt(int column, int row) const {
  return cells_[CellIndex(ClampTo(column, 1, kScreenColumns), ClampTo(row, 1, kScreenRows)) * 2];
}

std::uint8_t Screen::AttributeAt(int column, int row) const {
  return cells_[CellIndex(ClampTo(column, 1, kScreenColumns), ClampTo(row, 1, kScreenRows)) * 2 +
                1];
}

std::string_view Screen::RowText(int row) const {
  return {text_.data() + CellIndex(1, ClampTo(row, 1, kScreenRows)),
          static_cast<std::size_t>(kScreenColumns)};
}

// --- The program's console ------------------------------------------------

Screen& Console() { return installed_console != nullptr ? *installed_console : DefaultScreen(); }

void SetConsole(Screen* screen) { installed_console = screen; }

// Changes that paint cells may bring a frame due on the terminal; colour and
// cursor changes alone show nothing until the next write.
void SetForeground(std::uint8_t colour) { Console().SetForeground(colour); }

void SetBackground(std::uint8_t colour) { Console().SetBackground(colour); }

void ClearScreen() {
  Console().Clear();
  NoteConsoleChanged();
}

void MoveCursor(int column, int row) { Console().MoveCursor(column, row); }

void Write(std::string_view cp437_text) {
  Console().Write(cp437_text);
  NoteConsoleChanged();
}

void WriteLineEnd() {
  Console().WriteLineEnd();
  NoteConsoleChanged();
}

void CopyToDisplay(std::size_t offset, const void* bytes, std::size_t count) {
  Console().CopyToDisplay(offset, bytes, count);
  NoteConsoleChanged();
}

}  // namespace platform
