#pragma once
// The text console and the display cell memory of the emulated 80x25 colour
// screen. Both write into the same cells, as on the PC: console output uses
// the cursor and the current colours; a display-memory copy changes cells at
// once without touching either.
//
// Positions are column, row from 1. A cell is a character byte (code page
// 437) and an attribute byte, background * 16 + foreground.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/dos_colours.h"

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kDisplayBytes = kScreenColumns * kScreenRows * 2;  // 4000

// The emulated screen: cells, cursor and current colours.
class Screen {
 public:
  Screen();

  void SetForeground(std::uint8_t colour);  // 0-15
  void SetBackground(std::uint8_t colour);  // 0-7
  std::uint8_t Foreground() const { return foreground_; }
  std::uint8_t Background() const { return background_; }
  // Clears in the current colours; cursor to column 1, row 1.
  void Clear();
  void MoveCursor(int column, int row);
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // Writes at the cursor in the current colours, wrapping after column 80
  // and scrolling up below row 25.
  void Write(std::string_view cp437_text);
  // Carriage return and line feed: column 1 of the next row, nothing painted.
  void WriteLineEnd();
  // A block move into display memory at byte `offset`; bytes beyond the
  // 4000 of the screen are not written.
  void CopyToDisplay(std::size_t offset, const void* bytes, std::size_t count);

  const std::array<std::uint8_t, kDisplayBytes>& Cells() const { return cells_; }
  std::uint8_t CharacterAt(int column, int row) const;
  std::uint8_t AttributeAt(int column, int row) const;
  // The 80 characters of a row as code page 437 bytes, for the tests; the
  // plain-text dump reads the cells through CharacterAt instead.
  std::string_view RowText(int row) const;

 private:
  void ScrollUp();
  std::array<std::uint8_t, kDisplayBytes> cells_{};
  std::array<char, kScreenColumns * kScreenRows> text_{};
  int column_ = 1;
  int row_ = 1;
  std::uint8_t foreground_ = util::colour::kLightGrey;
  std::uint8_t background_ = util::colour::kBlack;
};

// The console of the program: the screen that main installed (tests install
// their own). The system's code writes through these, as DOS code writes
// through its console unit.
Screen& Console();
void SetConsole(Screen* screen);  // nullptr restores the default screen

void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t colour);
void ClearScreen();
void MoveCursor(int column, int row);
void Write(std::string_view cp437_text);
void WriteLineEnd();
void CopyToDisplay(std::size_t offset, const void* bytes, std::size_t count);

}  // namespace platform
