// The renderer for consoles that take cells, and the cells themselves.
#include "platform/console_cells.h"

#include <algorithm>
#include <string_view>

#include "util/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kDarkGrey = 8;
constexpr char16_t kLightShade = u'\u2591';

// One UTF-8 character of at most three bytes, as the code page's glyphs are.
char16_t DecodeBmp(std::string_view utf8) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(utf8[at]); };
  switch (utf8.size()) {
    case 1:
      return byte(0);
    case 2:
      return static_cast<char16_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    default:
      // The lead byte gives the top four bits and each later byte six more: E2 96 91 becomes
      // 0x2000 + 0x580 + 0x11, which is 0x2591.
      return static_cast<char16_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 |
                                   (byte(2) & 0x3F));
  }
}

// The UTF-8 table is the one the escape-sequence renderer and the text
// output use, so all three show the same glyphs.
const std::array<char16_t, 256>& Glyphs16() {
  // Built on the first call and kept, so looking up a glyph for each cell costs no decoding.
  static const std::array<char16_t, 256> glyphs = [] {
    std::array<char16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
      table[static_cast<std::size_t>(code)] =
          DecodeBmp(util::Cp437ToUtf8(static_cast<std::uint8_t>(code)));
    return table;
  }();
  return glyphs;
}

TerminalSize Sanitized(TerminalSize size) {
  // One unusable dimension discards both: 132 columns by 0 rows drops the 132 as well.
  if (size.columns <= 0 || size.rows <= 0) return TerminalSize{};
  return size;
}

}  // namespace

ConsoleBackEnd ChooseConsoleBackEnd(bool is_console, bool escapes_on, bool escapes_accepted,
                                    bool escapes_acted_on) {
  if (!is_console) return ConsoleBackEnd::kText;
  const bool escapes = (escapes_on || escapes_accepted) && escapes_acted_on;
  return escapes ? ConsoleBackEnd::kEscapes : ConsoleBackEnd::kCells;
}

char16_t Cp437Glyph16(std::uint8_t code) { return Glyphs16()[code]; }

bool ShadedWithoutColour(std::uint8_t character, std::uint8_t attribute) {
  return character == kFullBlock && (attribute & 0x0F) == kDarkGrey;
}

ConsoleCell CellFor(std::uint8_t character, std::uint8_t attribute, ColourMode mode,
                    std::uint16_t plain_attribute) {
  if (mode == ColourMode::kNone) {
    // The screen's attribute still decides on the shade here, although the returned cell does not
    // carry it.
    return {ShadedWithoutColour(character, attribute) ? kLightShade : Cp437Glyph16(character),
            plain_attribute};
  }
  return {Cp437Glyph16(character), ConsoleAttribute(attribute)};
}

// --- CellRenderer -------------------------------------------------------------

CellRenderer::CellRenderer(CellConsole& console, TerminalSize size, ColourMode mode)
    : console_(&console), mode_(mode) {
  Resize(size);
}

void CellRenderer::Resize(TerminalSize size) {
  size = Sanitized(size);
  visible_columns_ = std::min(size.columns, kScreenColumns);
  visible_rows_ = std::min(size.rows, kScreenRows);
  // What front_ remembers no longer matches the window, so the next Present must clear and draw
  // everything again.
  started_ = false;
}

void CellRenderer::Present(const Screen& screen) {
  const bool whole = !started_;
  if (whole) {
    // Read before any cell is built, since CellFor puts it into every cell when there are no
    // colours.
    plain_attribute_ = console_->PlainAttribute();
    console_->Clear();
    started_ = true;
  }
  // Tracked apart from started_ because Restore shows the cursor again without forgetting the
  // picture: a Present after it hides the cursor but still sends only changes.
  if (!cursor_hidden_) {
    console_->HideCursor();
    cursor_hidden_ = true;
  }
  const auto& cells = screen.Cells();
  std::array<ConsoleCell, kScreenColumns> row_cells{};
  for (int row = 1; row <= visible_rows_; ++row) {
    int first = 0;  // the changed stretch, columns from 1; 0 when none
    int last = 0;
    for (int column = 1; column <= visible_columns_; ++column) {
      const auto at = static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
      // Dropped before the comparison below, so a cell that differs only in blink does not count
      // as changed.
      const auto attribute = static_cast<std::uint8_t>(cells[at * 2 + 1] & ~kBlinkBit);
      const ConsoleCell cell = CellFor(cells[at * 2], attribute, mode_, plain_attribute_);
      // Stored before the comparison can skip it, because an unchanged cell between two changed
      // ones is written along with them.
      row_cells[static_cast<std::size_t>(column - 1)] = cell;
      if (!whole && front_[at] == cell) continue;
      front_[at] = cell;
      if (first == 0) first = column;
      last = column;
    }
    // With changes in columns 5 and 9, five cells go out, starting at row_cells[4]; a row without
    // changes costs no call.
    if (first != 0)
      console_->WriteCells(first, row, row_cells.data() + first - 1, last - first + 1);
  }
}

void CellRenderer::Restore(const Screen& screen) {
  if (!started_) return;  // nothing was drawn, nothing to hand back
  // The window may be smaller than the picture: with 40 visible columns, a cursor in column 60 is
  // placed in column 40.
  console_->PlaceCursor(std::min(screen.CursorColumn(), visible_columns_),
                        std::min(screen.CursorRow(), visible_rows_));
  console_->HandBack();
  cursor_hidden_ = false;
}

}  // namespace platform
