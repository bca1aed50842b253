// The cell back end: which back end a console gets, the cells it is handed
// (glyphs, attributes, no colour), and the renderer's writes: the whole
// picture first, then only each row's changed stretch, and the hand-back.
#include "platform/console_cells.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/cp437.h"

namespace platform {
namespace {

TEST(ConsoleBackEndTest, EscapesWhereTheConsoleActsOnThemElseCells) {
  struct Case {
    bool is_console;
    bool escapes_on;
    bool escapes_accepted;
    bool escapes_acted_on;
    ConsoleBackEnd expected;
  };
  const Case cases[] = {
      {false, false, false, false, ConsoleBackEnd::kText},  // a pipe or a file
      {true, true, false, true, ConsoleBackEnd::kEscapes},  // switched on by the parent
      {true, false, true, true, ConsoleBackEnd::kEscapes},  // Windows 10 and later
      {true, false, false, false, ConsoleBackEnd::kCells},  // an older console refuses
      {true, false, true, false, ConsoleBackEnd::kCells},   // Wine: taken, not acted on
      {true, true, false, false, ConsoleBackEnd::kCells},   // on, yet shown as characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ChooseConsoleBackEnd(c.is_console, c.escapes_on, c.escapes_accepted, c.escapes_acted_on),
        c.expected)
        << c.is_console << c.escapes_on << c.escapes_accepted << c.escapes_acted_on;
  }
}

// The console's bits as its header defines them: FOREGROUND_BLUE 0x01,
// GREEN 0x02, RED 0x04, INTENSITY 0x08, BACKGROUND_BLUE 0x10, GREEN 0x20,
// RED 0x40, BACKGROUND_INTENSITY 0x80.
TEST(ConsoleCellTest, DisplayColoursAreTheConsolesBitsBlinkDropped) {
  struct Case {
    std::uint8_t dos;
    std::uint16_t console;
  };
  const Case cases[] = {
      {0x01, 0x01},  // blue on black
      {0x04, 0x04},  // red on black
      {0x1F, 0x1F},  // bright white on blue
      {0x4E, 0x4E},  // yellow on red
      {0x06, 0x06},  // brown: red and green
      {0x9F, 0x1F},  // blink is not a bright background
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleAttribute(c.dos), c.console) << int{c.dos};
}

std::string Utf8Of(char16_t unit) {
  std::string out;
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | unit >> 6);
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | unit >> 12);
    out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

TEST(ConsoleCellTest, EveryCodeHasTheGlyphOfTheTextOutput) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(Utf8Of(Cp437Glyph16(byte)), util::Cp437ToUtf8(byte)) << code;
  }
  EXPECT_EQ(Cp437Glyph16(1), u'\u263A');    // the smiley, not a control
  EXPECT_EQ(Cp437Glyph16(127), u'\u2302');  // the house
  EXPECT_EQ(Cp437Glyph16(0), u' ');
  EXPECT_EQ(Cp437Glyph16(219), u'\u2588');   // full block
  EXPECT_EQ(Cp437Glyph16(0x9B), u'\u00A2');  // a two-byte glyph: the cent sign
}

TEST(ConsoleCellTest, WithoutColourEveryCellTakesTheConsolesAttribute) {
  const std::uint16_t plain = 0x07;
  EXPECT_EQ(CellFor('A', 0x1F, ColourMode::kNone, plain), (ConsoleCell{u'A', plain}));
  // The progress bar's undone cells stay apart from its done ones.
  EXPECT_EQ(CellFor(219, 0x08, ColourMode::kNone, plain), (ConsoleCell{u'\u2591', plain}));
  EXPECT_EQ(CellFor(219, 0x0F, ColourMode::kNone, plain), (ConsoleCell{u'\u2588', plain}));
  // With colours the block keeps its glyph, whatever the colour mode.
  EXPECT_EQ(CellFor(219, 0x08, ColourMode::kSixteen, plain), (ConsoleCell{u'\u2588', 0x08}));
  EXPECT_EQ(CellFor(219, 0x08, ColourMode::kTrueColour, plain), (ConsoleCell{u'\u2588', 0x08}));
}

// What the renderer asks of the console, in order.
class FakeCellConsole final : public CellConsole {
 public:
  struct Write {
    int column;
    int row;
    std::vector<ConsoleCell> cells;
  };
  std::uint16_t PlainAttribute() override { return plain; }
  void Clear() override { calls.push_back("clear"); }
  void WriteCells(int column, int row, const ConsoleCell* cells, int count) override {
    writes.push_back({column, row, std::vector<ConsoleCell>(cells, cells + count)});
    calls.push_back("write " + std::to_string(column) + "," + std::to_string(row) + " x" +
                    std::to_string(count));
  }
  void PlaceCursor(int column, int row) override {
    calls.push_back("cursor " + std::to_string(column) + "," + std::to_string(row));
  }
  void HideCursor() override { calls.push_back("hide"); }
  void HandBack() override { calls.push_back("hand back"); }

  void Forget() {
    calls.clear();
    writes.clear();
  }

  std::uint16_t plain = 0x07;
  std::vector<std::string> calls;
  std::vector<Write> writes;
};

void PaintCell(Screen& screen, int column, int row, std::uint8_t character,
               std::uint8_t attribute) {
  const std::uint8_t cell[2] = {character, attribute};
  screen.CopyToDisplay(static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2), cell, 2);
}

TEST(CellRendererTest, FirstFrameClearsAndWritesEveryRowWhole) {
  Screen screen;
  PaintCell(screen, 1, 1, 1, 0x1E);
  PaintCell(screen, 80, 25, 'Z', 0x4F);
  FakeCellConsole console;
  CellRenderer renderer(console, {80, 25}, ColourMode::kSixteen);
  renderer.Present(screen);

  ASSERT_EQ(console.calls.size(), 2u + 25u);
  EXPECT_EQ(console.calls[0], "clear");
  EXPECT_EQ(console.calls[1], "hide");
  for (int row = 1; row <= 25; ++row) {
    const FakeCellConsole::Write& write = console.writes[static_cast<std::size_t>(row - 1)];
    EXPECT_EQ(write.column, 1);
    EXPECT_EQ(write.row, row);
    EXPECT_EQ(write.cells.size(), 80u);
  }
  EXPECT_EQ(console.writes[0].cells[0], (ConsoleCell{u'\u263A', 0x1E}));
  EXPECT_EQ(console.writes[0].cells[1], (ConsoleCell{u' ', 0x07}));
  EXPECT_EQ(console.writes[24].cells[79], (ConsoleCell{u'Z', 0x4F}));
}

TEST(CellRendererTest, LaterFramesWriteOnlyEachRowsChangedStretch) {
  Screen screen;
  FakeCellConsole console;
  CellRenderer renderer(console, {80, 25}, ColourMode::kSixteen);
  renderer.Present(screen);
  console.Forget();

  renderer.Present(screen);
  EXPECT_TRUE(console.calls.empty()) << "nothing changed, nothing written";

  PaintCell(screen, 10, 3, 'a', 0x07);
  PaintCell(screen, 14, 3, 'b', 0x07);
  PaintCell(screen, 5, 7, ' ', 0x70);  // only the attribute differs
  PaintCell(screen, 6, 8, ' ', 0x87);  // only blink differs: nothing to show
  renderer.Present(screen);
  ASSERT_EQ(console.calls.size(), 2u);
  EXPECT_EQ(console.calls[0], "write 10,3 x5");
  EXPECT_EQ(console.calls[1], "write 5,7 x1");
  EXPECT_EQ(console.writes[0].cells.front().glyph, u'a');
  EXPECT_EQ(console.writes[0].cells.back().glyph, u'b');
  EXPECT_EQ(console.writes[1].cells[0].attribute, 0x70);
}

TEST(CellRendererTest, ASmallWindowGetsWhatFits) {
  Screen screen;
  PaintCell(screen, 50, 2, 'x', 0x07);
  FakeCellConsole console;
  CellRenderer renderer(console, {40, 10}, ColourMode::kSixteen);
  renderer.Present(screen);
  ASSERT_EQ(console.writes.size(), 10u);
  for (const FakeCellConsole::Write& write : console.writes) EXPECT_EQ(write.cells.size(), 40u);
  console.Forget();

  PaintCell(screen, 50, 2, 'y', 0x07);
  PaintCell(screen, 1, 20, 'y', 0x07);
  renderer.Present(screen);
  EXPECT_TRUE(console.calls.empty()) << "changes outside the window are not written";

  screen.MoveCursor(60, 20);
  renderer.Restore(screen);
  EXPECT_EQ(console.calls, (std::vector<std::string>{"cursor 40,10", "hand back"}));
}

TEST(CellRendererTest, AResizeStartsAgainWithAWholeFrame) {
  Screen screen;
  FakeCellConsole console;
  CellRenderer renderer(console, {80, 25}, ColourMode::kSixteen);
  renderer.Present(screen);
  console.Forget();
  renderer.Resize({80, 25});
  renderer.Present(screen);
  EXPECT_EQ(console.calls.front(), "clear");
  EXPECT_EQ(console.writes.size(), 25u);
}

TEST(CellRendererTest, WithoutColourCellsTakeTheConsolesOwnAttribute) {
  Screen screen;
  PaintCell(screen, 1, 1, 219, 0x08);
  PaintCell(screen, 2, 1, 219, 0x4F);
  FakeCellConsole console;
  console.plain = 0x1E;
  CellRenderer renderer(console, {80, 25}, ColourMode::kNone);
  renderer.Present(screen);
  EXPECT_EQ(console.writes[0].cells[0], (ConsoleCell{u'\u2591', 0x1E}));
  EXPECT_EQ(console.writes[0].cells[1], (ConsoleCell{u'\u2588', 0x1E}));
}

TEST(CellRendererTest, HandsBackAtTheEmulatedCursorOnlyWhenItDrew) {
  Screen screen;
  FakeCellConsole console;
  CellRenderer renderer(console, {80, 25}, ColourMode::kSixteen);
  renderer.Restore(screen);
  EXPECT_TRUE(console.calls.empty());

  renderer.Present(screen);
  screen.MoveCursor(7, 12);
  console.Forget();
  renderer.Restore(screen);
  EXPECT_EQ(console.calls, (std::vector<std::string>{"cursor 7,12", "hand back"}));
  // Drawing again after the hand-back hides the cursor again.
  console.Forget();
  PaintCell(screen, 1, 1, 'q', 0x07);
  renderer.Present(screen);
  EXPECT_EQ(console.calls, (std::vector<std::string>{"hide", "write 1,1 x1"}));
}

// The program's terminal uses the cells when its host offers them: nothing
// reaches standard output's bytes, and the end hands the console back.
TEST(CellRendererTest, TheProgramsTerminalDrawsByCellsWhenTheHostOffersThem) {
  class NoBytes final : public TerminalSink {
   public:
    void Write(std::string_view bytes) override { written += bytes; }
    std::string written;
  } sink;
  FakeCellConsole console;
  const TerminalHost host{&sink, true, {80, 25}, false, &console};
  Screen screen;
  SetConsole(&screen);
  SetTerminalHostForTesting(&host);
  ASSERT_TRUE(OpenProgramTerminal());
  Write("Hello");
  PresentProgramTerminal();
  ASSERT_EQ(console.writes.size(), 25u);
  EXPECT_EQ(console.writes[0].cells[4].glyph, u'o');
  ShowFinalScreen();
  CloseProgramTerminal();
  EXPECT_EQ(console.calls.back(), "hand back");
  EXPECT_EQ(console.calls[console.calls.size() - 2], "cursor 6,1");
  EXPECT_EQ(sink.written, "");
  SetTerminalHostForTesting(nullptr);
  SetConsole(nullptr);
}

}  // namespace
}  // namespace platform
