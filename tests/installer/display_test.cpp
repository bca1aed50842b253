/*
 * Checks the stored full-screen picture and the code that puts it on the display. One test paints
 * the expected picture cell by cell and compares the stored cells with it; the later tests take
 * the stored cells as their reference for the screen. The drawing tests first fill the screen with
 * some other character and attribute, then allocate the buffer that the show function draws
 * through. A cell is two bytes, character then attribute, on an 80 by 25 screen whose rows and
 * columns count from 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/display_buffer.h"
#include "installer/screen_image.h"
#include "platform/memory.h"
#include "screen_check.h"

namespace {

using installer_test::Cells;
using installer_test::ConsoleTest;
using installer_test::Differences;
using installer_test::FilledCells;
using installer_test::Paint;
using installer_test::PictureCells;

// The picture as the table describes it, drawn independently of the
// generator that made the stored one.
Cells DescribedPicture() {
  // These are CP437 codes above 127, hence the casts: lines, corners, and two half blocks that let
  // a coloured field begin and end in the middle of a cell.
  const std::string line38(38, static_cast<char>(196));
  const char top_left = static_cast<char>(218), top_right = static_cast<char>(191);
  const char bottom_left = static_cast<char>(192), bottom_right = static_cast<char>(217);
  const char vertical = static_cast<char>(179);
  const char right_half = static_cast<char>(222), left_half = static_cast<char>(221);

  // Later calls paint over earlier ones, and a cell never painted keeps this blank. Blanks matter
  // because attributes are compared too: the high hex digit is the background and the low one the
  // foreground, so 0x1E is yellow on blue.
  Cells c = FilledCells(' ', 0x0F);
  for (int row : {5, 15}) {
    Paint(c, 22, row, std::string(1, top_left) + line38 + top_right + " ", 0x7F);
  }
  Paint(c, 21, 5, " ", 0x7F);
  Paint(c, 21, 15, " ", 0x70);
  for (int row : {6, 16}) {
    // The std::string is needed: a bare literal plus a char would be pointer arithmetic.
    Paint(c, 21, row, std::string(" ") + vertical, 0x7F);
    Paint(c, 23, row, std::string(1, right_half), 0x71);
    Paint(c, 24, row, " ", 0x11);
    Paint(c, 60, row, std::string(1, left_half), 0x71);
    Paint(c, 61, row, std::string(1, vertical) + " ", 0x78);
  }
  // 14 characters and 15 blanks cover columns 25 to 53, and the six of the version end at 59, just
  // before the half block at 60. Row 16 gets no text here; the comparing test fills it in.
  Paint(c, 25, 6, "Kalvor Install" + std::string(15, ' '), 0x1E);
  Paint(c, 54, 6, "v1.02 ", 0x1A);
  for (int row : {7, 17}) {
    Paint(c, 21, row, " ", 0x78);
    Paint(c, 22, row, std::string(1, bottom_left), 0x7F);
    Paint(c, 23, row, line38 + bottom_right + " ", 0x78);
  }
  Paint(c, 21, 8, "  ", 0x78);
  Paint(c, 23, 8, std::string(38, ' '), 0x7E);
  Paint(c, 61, 8, "  ", 0x74);
  Paint(c, 21, 9, "  ", 0x74);
  // The three runs, 7 + 19 + 12 = 38 cells, cover the same columns 23 to 60 as the single run of
  // the rows around them.
  Paint(c, 23, 9, std::string(7, ' '), 0x7E);
  Paint(c, 30, 9, std::string(19, ' '), 0x74);
  Paint(c, 49, 9, std::string(12, ' '), 0x7E);
  Paint(c, 61, 9, "  ", 0x74);
  Paint(c, 79, 9, "  ", 0x04);
  Paint(c, 21, 10, "  ", 0x74);
  Paint(c, 23, 10, std::string(38, ' '), 0x7E);
  Paint(c, 61, 10, "  ", 0x70);
  for (int row = 11; row <= 14; ++row) {
    Paint(c, 21, row, "  ", 0x70);
    Paint(c, 23, row, std::string(38, ' '), 0x7E);
    Paint(c, 61, row, "  ", 0x70);
  }
  return c;
}

TEST(ScreenImage, HeaderGivesWidthHeightAndSize) {
  const auto& image = installer::ScreenImage;
  // Header values are 16 bits, low byte first: the size 4000 is 0xA0 | 0x0F << 8, which is 80 * 25
  // cells of two bytes.
  EXPECT_EQ(image[0] | image[1] << 8, 80);
  EXPECT_EQ(image[2] | image[3] << 8, 25);
  EXPECT_EQ(image[4] | image[5] << 8, 4000);
}

TEST(ScreenImage, CellsMatchThePicture) {
  Cells expected = DescribedPicture();
  const Cells stored = PictureCells();
  // The notice of row 16 is free text: one line from column 25, yellow on
  // blue, at most 35 characters, spaces up to column 59.
  std::string notice;
  for (int column = 25; column <= 59; ++column) {
    // Column 25 of row 16 gives (1200 + 24) * 2 = 2448, the character's offset; its attribute is
    // at 2449.
    const std::size_t at = static_cast<std::size_t>((15 * 80 + column - 1) * 2);
    notice += static_cast<char>(stored[at]);
    // Taking over the stored character keeps the free text out of the comparison, while its colour
    // is still checked.
    expected[at] = stored[at];
    expected[at + 1] = 0x1E;
  }
  EXPECT_NE(notice.front(), ' ');
  for (const char ch : notice) EXPECT_TRUE(ch >= ' ' && ch <= '~') << notice;
  EXPECT_EQ(Differences(stored, expected), "");
  // No cell blinks.
  for (std::size_t at = 1; at < stored.size(); at += 2) EXPECT_EQ(stored[at] & 0x80, 0) << at;
}

class DisplayBufferTest : public ConsoleTest {
 protected:
  // A display that shows something else in every cell.
  void FillDisplay(std::uint8_t character, std::uint8_t attribute) {
    const Cells cells = FilledCells(character, attribute);
    platform::CopyToDisplay(0, cells.data(), cells.size());
  }
};

TEST_F(DisplayBufferTest, ShowReplacesEveryCellAndLeavesCursorAndColours) {
  // No cell of the picture has attribute 0x21, so a cell that was skipped shows up as a
  // difference.
  FillDisplay('x', 0x21);
  platform::SetForeground(11);
  platform::SetBackground(0);
  platform::MoveCursor(1, 1);

  installer::AllocateDisplayBuffer();
  ASSERT_NE(installer::DisplayBuffer, nullptr);
  installer::ShowScreenImage(installer::ScreenImageCells());

  EXPECT_EQ(Differences(ScreenCells(), PictureCells()), "");
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.Foreground(), 11);
  EXPECT_EQ(screen_.Background(), 0);
}

TEST_F(DisplayBufferTest, ProtectedCopyLeavesTheWindowAlone) {
  FillDisplay('o', 0x12);
  installer::AllocateDisplayBuffer();
  installer::DisplaySettings settings;
  settings.ProtectWindow = 1;
  installer::ShowScreenImage(installer::ScreenImageCells(), settings);

  // 0-based rows 2 to 20, columns 3 to 76 keep the old display.
  Cells expected = PictureCells();
  // 74 cells from column 4 end at column 77. Both panels lie inside this window, so only the
  // border of the picture is drawn.
  for (int row = 3; row <= 21; ++row) Paint(expected, 4, row, std::string(74, 'o'), 0x12);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
}

TEST_F(DisplayBufferTest, AutoShowOtherThanOneOnlyFillsTheBuffer) {
  for (const std::uint8_t auto_show : {std::uint8_t{0}, std::uint8_t{2}}) {
    SCOPED_TRACE(auto_show);
    FillDisplay('z', 0x07);
    // The buffer of the first turn is still there in the second.
    if (installer::DisplayBuffer == nullptr) installer::AllocateDisplayBuffer();
    installer::DisplaySettings settings;
    settings.AutoShow = auto_show;
    installer::ShowScreenImage(installer::ScreenImageCells(), settings);

    EXPECT_EQ(Differences(ScreenCells(), FilledCells('z', 0x07)), "");
    Cells buffer{};
    std::copy_n(installer::DisplayBuffer, buffer.size(), buffer.begin());
    EXPECT_EQ(Differences(buffer, PictureCells()), "");

    // AutoShow holds back only the show function; an explicit copy draws with the same settings.
    installer::CopyBufferToScreen(settings);
    EXPECT_EQ(Differences(ScreenCells(), PictureCells()), "");
  }
}

// A second allocation gives the first buffer back; the release at the end
// of the run leaves nothing behind and may come twice.
TEST_F(DisplayBufferTest, AllocatingAgainAndReleasingLeakNothing) {
  // The count of before + 1 holds only if no buffer is live at this point.
  const std::int64_t before = platform::OutstandingAllocations();
  installer::AllocateDisplayBuffer();
  installer::AllocateDisplayBuffer();
  EXPECT_EQ(platform::OutstandingAllocations(), before + 1);
  installer::ReleaseDisplayBuffer();
  EXPECT_EQ(installer::DisplayBuffer, nullptr);
  EXPECT_EQ(platform::OutstandingAllocations(), before);
  installer::ReleaseDisplayBuffer();
  EXPECT_EQ(platform::OutstandingAllocations(), before);
}

TEST_F(DisplayBufferTest, NoMemoryMeansNoPicture) {
  FillDisplay('n', 0x07);
  platform::FailAllocationAfter(1);
  installer::AllocateDisplayBuffer();
  EXPECT_EQ(installer::DisplayBuffer, nullptr);
  // Without a buffer both calls must return quietly and leave the screen alone.
  installer::ShowScreenImage(installer::ScreenImageCells());
  installer::CopyBufferToScreen();
  EXPECT_EQ(Differences(ScreenCells(), FilledCells('n', 0x07)), "");
}

}  // namespace
