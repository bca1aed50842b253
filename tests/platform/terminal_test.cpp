// The renderer's bytes: full first frame, differences only afterwards,
// colour codes, glyphs, small terminals and the hand-back at the end.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace platform {
namespace {

// Select Graphic Rendition sequences: ESC [ digits and semicolons m.
int CountSgr(const std::string& bytes) {
  // Counts by scanning from every ESC [ over digits and semicolons and looking at the byte that
  // stops the scan. "\x1b[0m" counts; "\x1b[H" stops at H and "\x1b[?25l" at the question mark, so
  // neither does.
  int count = 0;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    // The cast keeps bytes above 127, as in UTF-8 glyphs, from reaching isdigit as negative
    // values, which is undefined.
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
      ++end;
    }
    // A sequence cut off by the end of the string has no final byte and is not counted.
    if (end < bytes.size() && bytes[end] == 'm') ++count;
  }
  return count;
}

// What a renderer sends before its first cells, and again after Resize. It contains one SGR
// sequence, the reset, which matters where CountSgr is used.
constexpr char kStart[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kGrey[] = "\x1b[37;40m";  // light grey on black, the screen's first colours

class CaptureSink final : public TerminalSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  // Joins the writes and forgets them, so that the next check sees just what was sent after this
  // call.
  std::string TakeAll() {
    std::string all;
    for (const std::string& write : writes) all += write;
    writes.clear();
    return all;
  }
  std::vector<std::string> writes;
};

// Takes column and row in the order of Screen::MoveCursor, while the sequence names the row first:
// CursorTo(10, 5) gives ESC [5;10H.
std::string CursorTo(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The renderer is large (its frame buffer); keep it off the stack.
std::unique_ptr<TerminalRenderer> MakeRenderer(CaptureSink& sink, TerminalSize size,
                                               ColourMode mode = ColourMode::kSixteen) {
  return std::make_unique<TerminalRenderer>(sink, size, mode);
}

void PaintCell(Screen& screen, int column, int row, std::uint8_t character,
               std::uint8_t attribute) {
  // Character first, then attribute, as in VGA text memory.
  const std::uint8_t cell[2] = {character, attribute};
  // Rows and columns count from 1. Column 40 of row 9 lies at ((9 - 1) * 80 + 39) * 2 = 1358.
  // Going through display memory also lets a test fill the bottom right cell without scrolling.
  screen.CopyToDisplay(static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2), cell, 2);
}

TEST(TerminalRendererTest, FirstFrameClearsTheTerminalAndDrawsEveryCellInOneWrite) {
  Screen screen;
  screen.Write("Hi");
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);

  // Each row after the first needs a move: after column 80 the terminal
  // waits to wrap, and the renderer never relies on that.
  std::string expected = std::string(kStart) + kGrey + "Hi" + std::string(78, ' ');
  // The colour is not repeated: the blank cells of all rows share the grey that was sent before
  // "Hi".
  for (int row = 2; row <= 25; ++row) expected += CursorTo(1, row) + std::string(80, ' ');
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], expected);
}

TEST(TerminalRendererTest, NothingChangedNothingSent) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);
  sink.writes.clear();
  renderer->Present(screen);
  screen.MoveCursor(40, 12);  // the cursor alone draws nothing
  // From row 12 a line end moves the cursor without scrolling, so no cell changes.
  screen.WriteLineEnd();
  renderer->Present(screen);
  EXPECT_TRUE(sink.writes.empty());
}

TEST(TerminalRendererTest, OneChangedCellIsOneMoveAndOneCell) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);
  sink.writes.clear();

  screen.MoveCursor(10, 5);
  screen.Write("X");
  renderer->Present(screen);
  ASSERT_EQ(sink.writes.size(), 1u);
  // No colour code is expected: grey on black is still in force from the first frame.
  EXPECT_EQ(sink.writes[0], CursorTo(10, 5) + "X");
}

TEST(TerminalRendererTest, AdjacentCellsNeedNoMoveAndAnAttributeIsSentOnlyWhenItChanges) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);
  sink.writes.clear();

  // Attribute 0x1E, yellow on blue, is sent once for A and B as 93;44. C in column 7 follows
  // without a move but needs grey again; D and E keep that grey and need a move each.
  screen.SetBackground(1);
  screen.SetForeground(14);
  screen.MoveCursor(5, 3);
  screen.Write("AB");
  screen.SetForeground(7);
  screen.SetBackground(0);
  screen.Write("C");
  screen.MoveCursor(9, 3);  // a gap of one unchanged cell
  screen.Write("D");
  screen.MoveCursor(1, 4);
  screen.Write("E");
  renderer->Present(screen);
  EXPECT_EQ(sink.TakeAll(), CursorTo(5, 3) + "\x1b[93;44mAB" + kGrey + "C" + CursorTo(9, 3) + "D" +
                                CursorTo(1, 4) + "E");
}

TEST(TerminalRendererTest, SixteenColoursFollowAnsiOrder) {
  // VGA numbers blue 1 and red 4; ANSI the other way round.
  const int foreground_codes[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  // Eight entries are enough for the background, because the attribute's top bit is blink and not
  // a colour.
  const int background_codes[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      SCOPED_TRACE(std::to_string(background) + "/" + std::to_string(foreground));
      Screen screen;
      // The background goes into the high four bits and the foreground into the low four: 1 and 14
      // give 0x1E, expected as 93;44.
      PaintCell(screen, 1, 1, 'x', static_cast<std::uint8_t>(background * 16 + foreground));
      CaptureSink sink;
      // A terminal of one cell cuts the frame down to the start, one colour code and one
      // character.
      auto renderer = MakeRenderer(sink, {1, 1});
      renderer->Present(screen);
      EXPECT_EQ(sink.TakeAll(), std::string(kStart) + "\x1b[" +
                                    std::to_string(foreground_codes[foreground]) + ";" +
                                    std::to_string(background_codes[background]) + "mx");
    }
  }
}

TEST(TerminalRendererTest, TrueColourUsesTheVgaPalette) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // The high digit is the background, the low one the foreground. 0x16 is colour 6 on colour 1;
  // the palette has 6 as brown, with green at 85 instead of 170.
  const Case cases[] = {
      {0x16, "\x1b[38;2;170;85;0;48;2;0;0;170m"},      // brown on blue
      {0x4E, "\x1b[38;2;255;255;85;48;2;170;0;0m"},    // yellow on red
      {0x78, "\x1b[38;2;85;85;85;48;2;170;170;170m"},  // dark grey on light grey
      {0x0F, "\x1b[38;2;255;255;255;48;2;0;0;0m"},     // white on black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    Screen screen;
    PaintCell(screen, 1, 1, 'x', c.attribute);
    CaptureSink sink;
    auto renderer = MakeRenderer(sink, {1, 1}, ColourMode::kTrueColour);
    renderer->Present(screen);
    EXPECT_EQ(sink.TakeAll(), std::string(kStart) + c.sgr + "x");
  }
}

TEST(TerminalRendererTest, WithoutColourNoColourCodeIsSent) {
  Screen screen;
  screen.SetBackground(1);
  screen.SetForeground(14);
  screen.Write("yellow");
  screen.SetBackground(4);
  screen.Write("red");
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25}, ColourMode::kNone);
  renderer->Present(screen);
  // A second frame with yet another background, so that the update path is covered as well as the
  // first frame.
  screen.SetBackground(2);
  screen.MoveCursor(1, 1);
  screen.Write("G");
  renderer->Present(screen);
  renderer->Restore(screen);

  const std::string all = sink.TakeAll();
  EXPECT_EQ(CountSgr(all), 2);  // the resets at the start and at the end, nothing else
  // The two words have different backgrounds; finding them joined shows that nothing was sent
  // between them.
  EXPECT_NE(all.find("yellowred"), std::string::npos);
}

// A bar's done cells (red full blocks) and not-done cells (dark grey full
// blocks) differ only in colour; without colour the not-done ones show as a
// light shade. The screen's cells stay full blocks.
TEST(TerminalRendererTest, WithoutColourABarStaysReadable) {
  Screen screen;
  for (int column = 1; column <= 10; ++column) {
    // 0x74 is red on light grey and 0x78 dark grey on light grey: columns 1 to 3 are done, 4 to 10
    // are not.
    PaintCell(screen, column, 1, 219, column <= 3 ? 0x74 : 0x78);
  }
  PaintCell(screen, 11, 1, 219, 0x08);  // dark grey on black too
  for (const ColourMode mode : {ColourMode::kNone, ColourMode::kSixteen}) {
    SCOPED_TRACE(static_cast<int>(mode));
    CaptureSink sink;
    auto renderer = MakeRenderer(sink, {80, 25}, mode);
    renderer->Present(screen);
    const std::string all = sink.TakeAll();
    const std::string full = "\u2588", shade = "\u2591";
    if (mode == ColourMode::kNone) {
      // Three full blocks, then eight shades: the seven not-done cells of the bar and the one in
      // column 11.
      EXPECT_NE(all.find(full + full + full + shade + shade + shade + shade + shade + shade +
                         shade + shade),
                std::string::npos);
    } else {
      EXPECT_EQ(all.find(shade), std::string::npos) << "colours tell the cells apart";
    }
  }
  // The shade is chosen while rendering; the character in the screen is still 219.
  EXPECT_EQ(screen.CharacterAt(5, 1), 219);
}

TEST(TerminalRendererTest, BlinkBitIsIgnored) {
  Screen screen;
  // 0x9F without the blink bit 0x80 is 0x1F, white on blue, hence 97;44.
  PaintCell(screen, 1, 1, 'b', 0x9F);
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {1, 1});
  renderer->Present(screen);
  EXPECT_EQ(sink.TakeAll(), std::string(kStart) + "\x1b[97;44mb");
  PaintCell(screen, 1, 1, 'b', 0x1F);  // same cell without blink
  // The cells must be compared with the blink bit left out; otherwise this change would send the
  // same glyph again.
  renderer->Present(screen);
  EXPECT_TRUE(sink.writes.empty());
}

TEST(TerminalRendererTest, CodePage437GlyphsAreSentAsUtf8) {
  Screen screen;
  screen.Write("\x01\x7f\xc4\xdb");
  CaptureSink sink;
  // Four columns and one row hold just the four glyphs under test.
  auto renderer = MakeRenderer(sink, {4, 1});
  renderer->Present(screen);
  EXPECT_EQ(sink.TakeAll(), std::string(kStart) + kGrey + "☺⌂─█");
}

TEST(TerminalRendererTest, ATerminalOfAnySizeGetsExactlyTheCellsThatFit) {
  struct Case {
    TerminalSize size;
    int columns_shown;
    int rows_shown;
  };
  // A terminal larger than the screen gets 80 by 25 cells, a smaller one its own size.
  const Case cases[] = {
      {{40, 10}, 40, 10}, {{80, 25}, 80, 25}, {{120, 40}, 80, 25},
      {{80, 5}, 80, 5},   {{1, 1}, 1, 1},     {{0, 0}, 80, 25},  // unknown size: the screen's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    Screen screen;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // Rows 1 to 25 get the letters b to z, so a row drawn in the wrong place shows in the
        // comparison.
        PaintCell(screen, column, row, static_cast<std::uint8_t>('a' + row % 26), 0x07);
      }
    }
    CaptureSink sink;
    auto renderer = MakeRenderer(sink, c.size);
    renderer->Present(screen);

    std::string expected = std::string(kStart) + kGrey;
    for (int row = 1; row <= c.rows_shown; ++row) {
      if (row > 1) expected += CursorTo(1, row);
      expected +=
          std::string(static_cast<std::size_t>(c.columns_shown), static_cast<char>('a' + row % 26));
    }
    EXPECT_EQ(sink.TakeAll(), expected);

    // Changes outside the visible part send nothing at all.
    if (c.columns_shown < 80) PaintCell(screen, c.columns_shown + 1, 1, '!', 0x4F);
    if (c.rows_shown < 25) PaintCell(screen, 1, c.rows_shown + 1, '!', 0x4F);
    // For 80 by 25 and larger there is no hidden cell to paint, and this is simply a second frame
    // without changes.
    renderer->Present(screen);
    EXPECT_TRUE(sink.writes.empty());
  }
}

TEST(TerminalRendererTest, RowsOfANarrowTerminalStartWithAMoveUpToTheBottomRightCell) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {40, 10});
  renderer->Present(screen);
  sink.writes.clear();
  PaintCell(screen, 40, 9, 'y', 0x07);
  PaintCell(screen, 1, 10, 'w', 0x07);
  PaintCell(screen, 40, 10, 'z', 0x07);  // the bottom right cell of the terminal
  renderer->Present(screen);
  // Column 1 of row 10 directly follows column 40 of row 9 in reading order, yet it gets a move of
  // its own: after the last column the position depends on how the terminal wraps.
  EXPECT_EQ(sink.TakeAll(), CursorTo(40, 9) + "y" + CursorTo(1, 10) + "w" + CursorTo(40, 10) + "z");
}

TEST(TerminalRendererTest, RestorePutsTheCursorAtTheEmulatedCursorWithinWhatIsVisible) {
  struct Case {
    TerminalSize size;
    int column, row;
    std::string move;
  };
  // Column and row are limited separately to the visible part: (60, 20) on a terminal of 40 by 10
  // becomes (40, 10).
  const Case cases[] = {
      {{80, 25}, 10, 20, CursorTo(10, 20)},
      {{80, 25}, 80, 25, CursorTo(80, 25)},
      {{40, 10}, 60, 20, CursorTo(40, 10)},
      {{120, 50}, 1, 18, CursorTo(1, 18)},
  };
  for (const Case& c : cases) {
    // Leaves out the ESC, so that the trace prints as plain text.
    SCOPED_TRACE(c.move.substr(1));
    Screen screen;
    CaptureSink sink;
    auto renderer = MakeRenderer(sink, c.size);
    renderer->Present(screen);
    sink.writes.clear();
    screen.MoveCursor(c.column, c.row);
    renderer->Restore(screen);
    EXPECT_EQ(sink.TakeAll(), c.move + "\x1b[0m\x1b[?25h");
  }
}

TEST(TerminalRendererTest, AfterRestoreTheNextFrameSetsColoursAgain) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);
  renderer->Restore(screen);
  sink.writes.clear();
  screen.MoveCursor(2, 1);
  screen.Write("x");
  renderer->Present(screen);
  // Restore showed the cursor and reset the colours, so both are set again. The terminal is not
  // cleared and the unchanged cells are not resent: its contents are still known.
  EXPECT_EQ(sink.TakeAll(), std::string("\x1b[?25l") + CursorTo(2, 1) + kGrey + "x");
}

TEST(TerminalRendererTest, ResizeStartsOver) {
  Screen screen;
  CaptureSink sink;
  auto renderer = MakeRenderer(sink, {80, 25});
  renderer->Present(screen);
  sink.writes.clear();
  // The screen has not changed, but what the terminal shows after a resize is unknown, so both
  // visible cells are sent again behind a fresh start sequence.
  renderer->Resize({2, 1});
  renderer->Present(screen);
  EXPECT_EQ(sink.TakeAll(), std::string(kStart) + kGrey + "  ");
}

TEST(ColourModeTest, NoColorWinsAndColortermChoosesTrueColour) {
  struct Case {
    const char* no_color;  // nullptr: not set
    const char* colorterm;
    ColourMode expected;
  };
  // An empty NO_COLOR counts as not set: with "24bit" beside it the result is still true colour.
  const Case cases[] = {
      {nullptr, nullptr, ColourMode::kSixteen},    {nullptr, "truecolor", ColourMode::kTrueColour},
      {nullptr, "24bit", ColourMode::kTrueColour}, {nullptr, "yes", ColourMode::kSixteen},
      {"1", "truecolor", ColourMode::kNone},       {"", "24bit", ColourMode::kTrueColour},
      {"", nullptr, ColourMode::kSixteen},
  };
  const char* saved_no_color = std::getenv("NO_COLOR");
  const char* saved_colorterm = std::getenv("COLORTERM");
  // Copied, since the pointer from getenv may not survive the changes below. The optional keeps
  // "not set" apart from "set but empty", so that the end of the test can put back exactly what
  // was there for later tests.
  const std::optional<std::string> old_no_color =
      saved_no_color ? std::optional<std::string>(saved_no_color) : std::nullopt;
  const std::optional<std::string> old_colorterm =
      saved_colorterm ? std::optional<std::string>(saved_colorterm) : std::nullopt;
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      test_support::UnsetEnvironment(name);
    } else {
      test_support::SetEnvironment(name, value);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.no_color ? c.no_color : "-") + " " +
                 (c.colorterm ? c.colorterm : "-"));
    set("NO_COLOR", c.no_color);
    set("COLORTERM", c.colorterm);
    EXPECT_EQ(ColourModeFromEnvironment(), c.expected);
  }
  set("NO_COLOR", old_no_color ? old_no_color->c_str() : nullptr);
  set("COLORTERM", old_colorterm ? old_colorterm->c_str() : nullptr);
}

TEST(ScreenTextTest, RowsLoseTrailingBlanksAndTrailingBlankRowsAreLeftOut) {
  Screen screen;
  screen.Write("Hello   ");
  screen.MoveCursor(1, 3);
  // The length is given because the text contains a zero byte. The literal is split after \xff
  // because B is a hex digit and would be read as part of the escape. Space, 0 and 255 after B are
  // blanks at the end of the row and are dropped; the 255 between A and B comes out as a no-break
  // space.
  screen.Write(
      std::string(" \x01 A\xff"
                  "B \0\xff",
                  9));  // 255 inside a row stays
  screen.MoveCursor(80, 4);
  screen.Write("\xc4");
  screen.SetBackground(4);  // colours are not text
  screen.MoveCursor(1, 6);
  screen.Write("   ");
  CaptureSink sink;
  WriteScreenAsText(screen, sink);
  ASSERT_EQ(sink.writes.size(), 1u);
  // Row 2 is empty but has text below it, so it stays as a bare line end. Row 4 keeps the 79
  // blanks before its glyph. Row 6 holds just blanks and is left out along with everything after
  // row 4.
  EXPECT_EQ(sink.writes[0], "Hello\n\n ☺ A\u00a0B\n" + std::string(79, ' ') + "─\n");
  EXPECT_EQ(sink.writes[0].find('\x1b'), std::string::npos);
}

TEST(ScreenTextTest, AFullScreenKeepsEveryRowAndABlankScreenPrintsNothing) {
  Screen screen;
  CaptureSink sink;
  WriteScreenAsText(screen, sink);
  // Not even an empty write is made.
  EXPECT_TRUE(sink.writes.empty());

  screen.MoveCursor(80, 25);
  screen.Write("\xdb");  // scrolls; the block is now at row 24
  screen.MoveCursor(1, 25);
  screen.Write("z");
  WriteScreenAsText(screen, sink);
  // Rows 1 to 23 are bare line ends, row 24 has 79 blanks before the block, and row 25 is "z".
  EXPECT_EQ(sink.TakeAll(), std::string(23, '\n') + std::string(79, ' ') + "█\nz\n");
}

}  // namespace
}  // namespace platform
