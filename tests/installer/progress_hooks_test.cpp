#include "installer/progress_hooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "installer/display_buffer.h"
#include "installer/screen_image.h"
#include "lzh/archive.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "screen_check.h"
#include "support/engine_door.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"

namespace {

using installer_test::Cells;
using installer_test::Differences;
using installer_test::Paint;
using installer_test::PictureCells;

const std::string kFull(1, static_cast<char>(219));
std::string Blocks(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += kFull;
  return s;
}

TEST(ProgressCells, RoundsHalvesToEvenAndLimitsTheBar) {
  struct Case {
    std::int32_t written, total;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {1, 4, 2},
      {3, 4, 8},
      {1, 20, 0},
      {3, 20, 2},
      // Every other exact half of a twentieth goes to its even neighbour.
      {7, 20, 4},
      {9, 20, 4},
      {11, 20, 6},
      {13, 20, 6},
      {17, 20, 8},
      {19, 20, 10},
      {4096, 100000, 0},
      {50000, 100000, 5},
      {100000, 100000, 10},
      {0, 100000, 0},
      // More written than the total: a full bar, also where the rounded value
      // would wrap around in 16 bits (65536).
      {200, 100, 10},
      {65536, 10, 10},
      {INT32_MAX, 1, 10},
      // An empty member reports 0 of 0 and draws nothing; bytes beyond a
      // size of 0 or below are more than the total.
      {0, 0, 0},
      {5, 0, 10},
      {5, -3, 10},
      {0, -3, 0},
      {-1, -3, 0},
      // A negative count shows no bar.
      {-1, 4, 0},
      {INT32_MIN, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.written) + " of " + std::to_string(c.total));
    EXPECT_EQ(installer::ProgressCells(c.written, c.total), c.expected);
  }
}

// The hooks on an archive object and a screen that shows the title picture
// with the colours the main flow leaves for the first member.
class HookTest : public installer_test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    drive_.WriteFile("A.LZH", lzh_test::ArchiveBytes({lzh_test::Member("A.TXT", "abc")}));
    arc_.reset(lzh::LzhArchive::Init(drive_.Dos("A.LZH")));
    ASSERT_NE(arc_, nullptr);
    installer::AllocateDisplayBuffer();
    installer::ShowScreenImage(installer::ScreenImageCells());
    platform::SetForeground(11);
    platform::SetBackground(7);
  }
  void TearDown() override {
    arc_.reset();
    ConsoleTest::TearDown();
  }

  void ShowName(std::string_view name) {
    installer::InstallerNameHook(entry_, util::String79(name), *arc_);
  }
  bool ShowProgress(std::int32_t written, std::int32_t total) {
    return installer::InstallerProgressHook(*arc_, written, total);
  }
  void ExpectCursor(int column, int row) {
    EXPECT_EQ(screen_.CursorColumn(), column);
    EXPECT_EQ(screen_.CursorRow(), row);
  }

  test_support::TempDrive drive_{'T'};
  platform::Owned<lzh::LzhArchive> arc_;
  lzh::ArchiveEntry entry_;
};

TEST_F(HookTest, NameShowsTheUpperCaseFileNameIn14Columns) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"D:\\KALVOR\\readme.txt", "README.TXT    "},
      {"plain", "PLAIN         "},
      {"C:file.ext", "FILE.EXT      "},
      {"DOCS\\SUB:name.txt", "NAME.TXT      "},
      {"D:\\KALVOR\\ABCDEFGHIJ.TXT", "ABCDEFGHIJ.TXT"},
      // Longer than 14: the first 13 characters and a space.
      {"D:\\KALVOR\\abcdefghijklmnop.txt", "ABCDEFGHIJKLM "},
      // Only a to z change case.
      {"D:\\KALVOR\\\x84"
       "ber.txt",
       "\x84"
       "BER.TXT      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installer::ShowScreenImage(installer::ScreenImageCells());
    platform::SetForeground(11);
    ShowName(c.name);
    Cells expected = PictureCells();
    Paint(expected, 24, 11, c.shown, 0x7B);
    EXPECT_EQ(Differences(ScreenCells(), expected), "");
    ExpectCursor(38, 11);
  }
}

TEST_F(HookTest, ProgressShowsCountAndGrowingBar) {
  ShowName("D:\\KALVOR\\big.dat");
  Cells expected = PictureCells();
  Paint(expected, 24, 11, "BIG.DAT       ", 0x7B);

  // p = 0: the count and its space, nothing of the bar.
  EXPECT_TRUE(ShowProgress(4096, 100000));
  Paint(expected, 36, 11, "    4096 ", 0x7F);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
  ExpectCursor(45, 11);

  EXPECT_TRUE(ShowProgress(50000, 100000));
  Paint(expected, 36, 11, "   50000 ", 0x7F);
  Paint(expected, 45, 11, Blocks(5), 0x74);
  Paint(expected, 50, 11, Blocks(5), 0x78);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
  ExpectCursor(55, 11);

  EXPECT_TRUE(ShowProgress(100000, 100000));
  Paint(expected, 36, 11, "  100000 ", 0x7F);
  Paint(expected, 45, 11, Blocks(10), 0x74);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
  ExpectCursor(55, 11);
  EXPECT_EQ(screen_.Foreground(), 8);
  EXPECT_EQ(screen_.Background(), 7);

  // The next member's first step (p = 0) leaves the old bar standing.
  EXPECT_TRUE(ShowProgress(10, 1000));
  Paint(expected, 36, 11, "      10 ", 0x7F);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
}

// An empty -lh1- member's final flush reports 0 of 0: like an empty stored
// member, it shows its name and leaves the previous count and bar.
TEST_F(HookTest, EmptyMemberShowsOnlyItsName) {
  ShowName("D:\\KALVOR\\first.txt");
  ShowProgress(300, 300);
  ShowName("D:\\KALVOR\\e.txt");
  EXPECT_TRUE(ShowProgress(0, 0));
  Cells expected = PictureCells();
  Paint(expected, 24, 11, "FIRST.TXT     ", 0x7B);
  Paint(expected, 36, 11, "     300 ", 0x7F);
  Paint(expected, 45, 11, Blocks(10), 0x74);
  Paint(expected, 24, 11, "E.TXT         ", 0x78);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
  ExpectCursor(36, 11);
}

TEST_F(HookTest, NineDigitCountPushesTheBarRight) {
  EXPECT_TRUE(ShowProgress(123456789, 200000000));  // p = 6
  Cells expected = PictureCells();
  Paint(expected, 36, 11, "123456789 ", 0x7F);
  Paint(expected, 46, 11, Blocks(6), 0x74);
  Paint(expected, 52, 11, Blocks(4), 0x78);
  EXPECT_EQ(Differences(ScreenCells(), expected), "");
  ExpectCursor(56, 11);
}

// The engine's reporter writes on from wherever the hooks left the cursor and
// always ends the line.
TEST_F(HookTest, ReporterMessagesLandAfterTheBarOrTheName) {
  struct Case {
    std::string name;
    std::uint16_t status;
    bool progress_first;  // 3 of 4 shown before the report
    std::string row11_from_24;
    std::string row12;
    std::uint8_t message_attribute;
    int cursor_row;
    bool goes_on;
  };
  const std::string bar = Blocks(8) + Blocks(2);
  const std::vector<Case> cases = {
      {"crc", lzh::kCrcMismatch, true,
       "X.TXT       "
       "       3 " +
           bar + "CRC error: Is 1A2B, should",
       " be 00FF", 0x78, 13, true},
      {"create", lzh::kCannotCreate, false, "X.TXT         Cannot create output file", "", 0x7B, 12,
       true},
      {"method", lzh::kUnknownMethod, false, "X.TXT         Unknown compression method used", "",
       0x7B, 12, true},
      {"no error", lzh::kOk, true,
       "X.TXT       "
       "       3 " +
           bar,
       "", 0x78, 12, true},
      {"out of memory", lzh::kOutOfMemory, false, "X.TXT         ", "", 0x7B, 12, false},
      {"aborted", lzh::kAborted, true,
       "X.TXT       "
       "       3 " +
           bar,
       "", 0x78, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installer::ShowScreenImage(installer::ScreenImageCells());
    platform::SetForeground(11);
    ShowName("D:\\KALVOR\\X.TXT");
    if (c.progress_first) ShowProgress(3, 4);
    lzh::EngineDoor::SetStatus(*arc_, c.status);
    arc_->RunningCrc = 0x1A2B;
    entry_.Header.bytes[lzh::HeaderRecord::kCrcOffset] = 0xFF;
    entry_.Header.bytes[lzh::HeaderRecord::kCrcOffset + 1] = 0x00;

    EXPECT_EQ(lzh::StandardErrorReporter(entry_, "D:\\KALVOR\\X.TXT", *arc_), c.goes_on);
    EXPECT_EQ(arc_->GetStatus(), 0);

    const std::string row11(screen_.RowText(11));
    EXPECT_EQ(row11.substr(23, c.row11_from_24.size()), c.row11_from_24);
    const std::string row12(screen_.RowText(12));
    EXPECT_EQ(row12.substr(0, c.row12.size()), c.row12);
    const int message_column = c.progress_first ? 55 : 38;
    if (c.row11_from_24.size() > static_cast<std::size_t>(message_column - 24)) {
      EXPECT_EQ(screen_.AttributeAt(message_column, 11), c.message_attribute);
    }
    ExpectCursor(1, c.cursor_row);
  }
}

}  // namespace
