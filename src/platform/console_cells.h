#pragma once
// The emulated screen on a console that takes cells instead of escape
// sequences (a Windows console without virtual-terminal processing): the
// renderer keeps what the console shows and hands it the changed stretch of
// each row, with every cell's glyph and attribute already in the console's
// terms. The host's console (win32_terminal.cpp) only writes them.

#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/terminal.h"

namespace platform {

// How standard output shows the picture.
enum class ConsoleBackEnd {
  kText,     // no console: the last screen as text at the end
  kEscapes,  // the terminal renderer's escape sequences
  kCells,    // CellRenderer
};

// Escape sequences when the console has them on already or takes them when
// asked (Windows 10 and later) and then acts on them, else cells: Wine's
// console takes the mode but shows the sequences as characters.
ConsoleBackEnd ChooseConsoleBackEnd(bool is_console, bool escapes_on, bool escapes_accepted,
                                    bool escapes_acted_on);

// A console cell: a UTF-16 glyph and the console's attribute, as the
// console's own cell (CHAR_INFO) holds them.
struct ConsoleCell {
  char16_t glyph = u' ';
  std::uint16_t attribute = 0;
  bool operator==(const ConsoleCell&) const = default;
};

// A console attribute has the display's own layout (foreground in bits 0-3,
// blue 1, green 2, red 4, bright 8; background in bits 4-7), so the colours
// pass unchanged; only bit 7, which the display takes for blink and the
// console for a bright background, is dropped, as the picture ignores blink.
constexpr std::uint16_t ConsoleAttribute(std::uint8_t dos_attribute) {
  return static_cast<std::uint16_t>(dos_attribute & 0x7F);
}

// The glyph of a code page 437 code as one UTF-16 unit (every one of them is
// in the Basic Multilingual Plane).
char16_t Cp437Glyph16(std::uint8_t code);

// Without colours a full block in dark grey would look like one in any other
// colour (a progress bar's undone cells are told from its done ones by colour
// alone), so it is drawn as a light shade instead.
bool ShadedWithoutColour(std::uint8_t character, std::uint8_t attribute);

// The console cell for a screen cell. Without colours every cell takes
// `plain_attribute`, the console's own.
ConsoleCell CellFor(std::uint8_t character, std::uint8_t attribute, ColourMode mode,
                    std::uint16_t plain_attribute);

// What a console that takes cells offers. Positions are those of the
// picture, column and row from 1, its top left at the console window's.
class CellConsole {
 public:
  // The attribute the console writes in when nobody sets one.
  virtual std::uint16_t PlainAttribute() = 0;
  // Blanks the window in the plain attribute; the picture starts at the
  // window's top left as it is now.
  virtual void Clear() = 0;
  // `count` cells from `column` on in `row`.
  virtual void WriteCells(int column, int row, const ConsoleCell* cells, int count) = 0;
  virtual void PlaceCursor(int column, int row) = 0;
  // Hidden while the picture is drawn; shown, as the console had it, when
  // handed back, along with its plain attribute for what comes after.
  virtual void HideCursor() = 0;
  virtual void HandBack() = 0;

 protected:
  ~CellConsole() = default;
};

// The TerminalRenderer's counterpart for a CellConsole: the first frame
// clears and draws every cell that fits; later ones only the stretch of each
// row between its first and last changed cell, one write per row.
class CellRenderer {
 public:
  CellRenderer(CellConsole& console, TerminalSize size, ColourMode mode);
  CellRenderer(const CellRenderer&) = delete;
  CellRenderer& operator=(const CellRenderer&) = delete;

  void Present(const Screen& screen);
  void Resize(TerminalSize size);
  // The console's cursor at the emulated cursor (pulled into the visible
  // part), shown, its plain attribute back.
  void Restore(const Screen& screen);

 private:
  CellConsole* console_;
  ColourMode mode_;
  std::uint16_t plain_attribute_ = 0;
  int visible_columns_ = kScreenColumns;
  int visible_rows_ = kScreenRows;
  bool started_ = false;
  bool cursor_hidden_ = false;
  std::array<ConsoleCell, kScreenColumns * kScreenRows> front_{};
};

}  // namespace platform
