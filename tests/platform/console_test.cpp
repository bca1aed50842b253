// The emulated screen: cursor, colours, wrap, scroll and display copies.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

namespace platform {
namespace {

// Packs a colour pair into one attribute byte, background in the high four bits and foreground in
// the low four: Attribute(4, 15) is 4 * 16 + 15 = 0x4F.
constexpr std::uint8_t Attribute(int background, int foreground) {
  return static_cast<std::uint8_t>(background * 16 + foreground);
}

// Every row gets its own letter in its own colour, so that moved rows can be
// recognised.
void FillRowsWithLetters(Screen& screen) {
  // Rows count from 1, so row 1 holds 'A' and row 25 holds 'Y'. The colour repeats after 16 rows,
  // but the letter never does. The last pass leaves foreground 25 % 16 = 9 set on the screen.
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.SetForeground(static_cast<std::uint8_t>(row % 16));
    screen.MoveCursor(1, row);
    // Stops at column 79 because filling column 80 of row 25 would scroll the whole screen. Column
    // 80 therefore stays blank, which is why the tests expect 79 letters and a space.
    screen.Write(std::string(kScreenColumns - 1, static_cast<char>('A' + row - 1)));
  }
}

TEST(ScreenTest, StartsBlankInLightGreyOnBlackWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen.AttributeAt(80, 25), Attribute(0, 7));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(ScreenTest, ColoursAreMaskedAndUsedByWriteAndClear) {
  Screen screen;
  screen.SetForeground(0x1F);  // 15
  screen.SetBackground(0x0C);  // 4: the blink bit is not the console's
  EXPECT_EQ(screen.Foreground(), 15);
  EXPECT_EQ(screen.Background(), 4);
  screen.MoveCursor(5, 5);
  screen.Write("x");
  EXPECT_EQ(screen.AttributeAt(5, 5), Attribute(4, 15));

  screen.SetBackground(1);
  screen.SetForeground(14);
  // Clear paints with the colours set now, so the cell written as 4/15 above must turn into 1/14.
  // Checking the last cell as well shows that the whole screen is covered.
  screen.Clear();
  EXPECT_EQ(screen.CharacterAt(5, 5), ' ');
  EXPECT_EQ(screen.AttributeAt(5, 5), Attribute(1, 14));
  EXPECT_EQ(screen.AttributeAt(80, 25), Attribute(1, 14));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(ScreenTest, MoveCursorPullsEveryPositionOntoTheScreen) {
  struct Case {
    int column, row, expected_column, expected_row;
  };
  // The extreme int values catch a clamp that does arithmetic first: INT_MIN minus 1, for example,
  // would overflow before it could be pulled back to 1.
  const Case cases[] = {
      {1, 1, 1, 1},
      {80, 25, 80, 25},
      {0, 0, 1, 1},
      {81, 26, 80, 25},
      {-5, 1000, 1, 25},
      {INT_MIN, INT_MAX, 1, 25},
      {INT_MAX, INT_MIN, 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    Screen screen;
    screen.MoveCursor(c.column, c.row);
    EXPECT_EQ(screen.CursorColumn(), c.expected_column);
    EXPECT_EQ(screen.CursorRow(), c.expected_row);
    screen.MoveCursor(c.column, c.row);
    screen.Write("q");  // lands on a real cell (at 80,25 the screen then scrolls)
    // The comparison counts as 1 only for the bottom right cell, where writing scrolls the 'q' up
    // to row 24. For {81, 26} the clamped target is 80,25 and the row becomes 25 - 1 = 24.
    const int landed_row = c.expected_row - (c.expected_column == 80 && c.expected_row == 25);
    EXPECT_EQ(screen.CharacterAt(c.expected_column, landed_row), 'q');
  }
}

TEST(ScreenTest, WriteWrapsAfterColumnEighty) {
  Screen screen;
  screen.MoveCursor(79, 3);
  screen.Write("ABC");
  EXPECT_EQ(screen.CharacterAt(79, 3), 'A');
  EXPECT_EQ(screen.CharacterAt(80, 3), 'B');
  EXPECT_EQ(screen.CharacterAt(1, 4), 'C');
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 4);
}

TEST(ScreenTest, WriteEndingAtColumnEightyLeavesTheCursorOnTheNextRow) {
  Screen screen;
  screen.MoveCursor(71, 2);
  // Ten characters from column 71 fill columns 71 to 80 exactly. The wrap happens as soon as
  // column 80 is painted and does not wait for another character.
  screen.Write("0123456789");
  EXPECT_EQ(screen.CharacterAt(80, 2), '9');
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.RowText(3), std::string(80, ' '));
}

TEST(ScreenTest, WritingPastTheLastCellScrollsUpWithABlankRowInTheCurrentColours) {
  Screen screen;
  FillRowsWithLetters(screen);
  // A copy taken before the write, since the scroll check below compares the moved rows with the
  // old contents.
  const auto before = screen.Cells();
  screen.SetBackground(2);
  screen.SetForeground(12);
  screen.MoveCursor(80, 25);
  screen.Write("Z");

  // Rows 2-25 moved up by one, the Z with them.
  for (int row = 1; row <= 24; ++row) {
    SCOPED_TRACE(row);
    // Byte offset of the old row below: a row takes 80 * 2 = 160 bytes, so row 1 is compared with
    // the snapshot from byte 160, where old row 2 starts. Each cell is the character followed by
    // its attribute.
    const std::size_t from = static_cast<std::size_t>(row * kScreenColumns * 2);
    // Column 80 is left out because the 'Z' changed it after the snapshot; it is checked on its
    // own below.
    for (int column = 1; column < kScreenColumns; ++column) {
      const std::size_t cell = from + static_cast<std::size_t>(column - 1) * 2;
      ASSERT_EQ(screen.CharacterAt(column, row), before[cell]);
      ASSERT_EQ(screen.AttributeAt(column, row), before[cell + 1]);
    }
  }
  EXPECT_EQ(screen.CharacterAt(80, 24), 'Z');
  EXPECT_EQ(screen.AttributeAt(80, 24), Attribute(2, 12));
  EXPECT_EQ(screen.RowText(1), std::string(79, 'B') + " ");
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  // The new row takes the colours in use at the time of the scroll, not those of the row that
  // stood there, which had foreground 9 on black.
  for (int column = 1; column <= kScreenColumns; ++column) {
    ASSERT_EQ(screen.AttributeAt(column, 25), Attribute(2, 12)) << column;
  }
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(ScreenTest, LongTextScrollsAsOftenAsItNeeds) {
  Screen screen;
  screen.MoveCursor(1, 25);
  // 161 characters from the start of row 25 cause two scrolls, one after each full row of 80. The
  // a's move up twice to row 23, the b's once to row 24, and the 'c' stays on row 25.
  screen.Write(std::string(80, 'a') + std::string(80, 'b') + "c");
  EXPECT_EQ(screen.RowText(23), std::string(80, 'a'));
  EXPECT_EQ(screen.RowText(24), std::string(80, 'b'));
  EXPECT_EQ(screen.RowText(25), "c" + std::string(79, ' '));
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(ScreenTest, LineEndMovesToTheNextRowWithoutPainting) {
  Screen screen;
  FillRowsWithLetters(screen);
  const auto before = screen.Cells();
  // A background that no cell has yet, so that even a painted blank would make the cells differ
  // from the snapshot.
  screen.SetBackground(4);
  screen.MoveCursor(10, 5);
  screen.WriteLineEnd();
  EXPECT_EQ(screen.Cells(), before);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 6);
}

TEST(ScreenTest, LineEndOnTheLastRowScrolls) {
  Screen screen;
  FillRowsWithLetters(screen);
  screen.SetBackground(3);
  screen.MoveCursor(40, 25);
  screen.WriteLineEnd();
  EXPECT_EQ(screen.RowText(24), std::string(79, 'Y') + " ");
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  // The foreground 9 is left over from the last row that FillRowsWithLetters wrote; only the
  // background was set since, giving 0x39.
  EXPECT_EQ(screen.AttributeAt(1, 25), Attribute(3, 25 % 16));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(ScreenTest, EveryByteIsPaintedAsAGlyph) {
  Screen screen;
  // The length is passed because the text contains a zero byte, which would otherwise end it after
  // three characters. Carriage return and line feed take a cell each here; moving to a new line
  // needs WriteLineEnd.
  screen.Write(std::string("\r\n\x07\0\xff", 5));
  EXPECT_EQ(screen.RowText(1).substr(0, 5), std::string("\r\n\x07\0\xff", 5));
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(ScreenTest, CopyToDisplayWritesBytesInPlaceAndClipsAtTheEnd) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t count;
    std::size_t written;  // bytes that land on the screen
  };
  // The display is 25 * 80 * 2 = 4000 bytes. Offset 2 * (4 * 80 + 9) = 658 is row 5, column 10; a
  // copy of 10 bytes at 3996 has room for 4.
  const Case cases[] = {
      {"whole screen", 0, 4000, 4000},
      {"one cell in the middle", 2 * (4 * 80 + 9), 2, 2},
      {"odd offset: attribute then character", 1, 2, 2},
      {"last cell", 3998, 2, 2},
      {"over the end", 3996, 10, 4},
      {"last byte only", 3999, 5, 1},
      {"at the end", 4000, 4, 0},
      {"far beyond", 1'000'000, 4, 0},
      {"nothing", 10, 0, 0},
  };
  std::array<std::uint8_t, 4100> source{};
  // Steps of 7 modulo 256 repeat only after 256 bytes, so a copy shifted by a byte or a cell does
  // not match by chance.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.SetForeground(3);
    screen.SetBackground(5);
    // Cursor and colours are moved off their defaults so that a copy which disturbed or reset them
    // would show.
    screen.MoveCursor(17, 9);
    auto expected = screen.Cells();
    for (std::size_t i = 0; i < c.written; ++i) expected[c.offset + i] = source[i];

    screen.CopyToDisplay(c.offset, source.data(), c.count);

    EXPECT_EQ(screen.Cells(), expected);
    EXPECT_EQ(screen.CursorColumn(), 17);
    EXPECT_EQ(screen.CursorRow(), 9);
    EXPECT_EQ(screen.Foreground(), 3);
    EXPECT_EQ(screen.Background(), 5);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        // The cast is needed because char may be signed: a byte such as 0x8D would otherwise
        // compare as a negative number with the unsigned character.
        ASSERT_EQ(static_cast<std::uint8_t>(screen.RowText(row)[column - 1]),
                  screen.CharacterAt(column, row))
            << column << "," << row;
      }
    }
  }
}

TEST(ConsoleTest, FreeFunctionsGoToTheInstalledScreen) {
  Screen mine;
  SetConsole(&mine);
  EXPECT_EQ(&Console(), &mine);
  SetBackground(1);
  SetForeground(14);
  ClearScreen();
  MoveCursor(3, 2);
  Write("Hi");
  WriteLineEnd();
  const std::uint8_t cell[2] = {'#', 0x4F};
  CopyToDisplay(0, cell, 2);
  // The installed screen is held by address, so it must be taken out before `mine` goes out of
  // scope, or later users of Console() would reach a dead object.
  SetConsole(nullptr);

  EXPECT_NE(&Console(), &mine);
  EXPECT_EQ(mine.RowText(2).substr(0, 5), "  Hi ");
  EXPECT_EQ(mine.AttributeAt(3, 2), Attribute(1, 14));
  EXPECT_EQ(mine.AttributeAt(80, 25), Attribute(1, 14));
  EXPECT_EQ(mine.CharacterAt(1, 1), '#');
  EXPECT_EQ(mine.AttributeAt(1, 1), 0x4F);
  // WriteLineEnd moved the cursor from row 2 to the start of row 3, and the display copy after it
  // left it there.
  EXPECT_EQ(mine.CursorColumn(), 1);
  EXPECT_EQ(mine.CursorRow(), 3);
}

}  // namespace
}  // namespace platform
