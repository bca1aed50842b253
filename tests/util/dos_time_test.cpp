/*
 * Checks how a calendar moment is packed into the two 16-bit words of a DOS time stamp and
 * unpacked again, and which moments such a stamp can hold. Packed words are compared with fixed
 * values before they are unpacked, so a mistake made alike in both directions still shows. Clamped
 * moments go back through the validity check, which ties those two functions together.
 */
#include "util/dos_time.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(DosTime, PacksAndUnpacksTheWordsOfADirectoryEntry) {
  // 2021-03-04 05:06:08, as another archiver stores it.
  const DosStamp stamp = PackDosStamp({2021, 3, 4, 5, 6, 8});
  // The date is (2021 - 1980) * 512 + 3 * 32 + 4 = 0x5264, and the time is 5 * 2048 + 6 * 32 + 8 /
  // 2 = 0x28C4.
  EXPECT_EQ(stamp.date, 0x5264);
  EXPECT_EQ(stamp.time, 0x28C4);
  EXPECT_EQ(stamp.DateTime(), 0x526428C4u);
  EXPECT_EQ(UnpackDosStamp(DosStamp::FromDateTime(0x526428C4u)),
            (DosDateTime{2021, 3, 4, 5, 6, 8}));
  EXPECT_EQ(UnpackDosStamp(PackDosStamp({2107, 12, 31, 23, 59, 59})),
            (DosDateTime{2107, 12, 31, 23, 59, 58}));  // odd seconds round down
}

TEST(DosTime, ValidOnlyWhereACalendarAndAClockAgree) {
  struct Row {
    const char* name;
    DosDateTime moment;
    bool valid;
  };
  const Row rows[] = {
      {"first", {1980, 1, 1, 0, 0, 0}, true},
      {"last", {2107, 12, 31, 23, 59, 58}, true},
      {"leap day", {2024, 2, 29, 12, 0, 0}, true},
      {"2000 is a leap year", {2000, 2, 29, 12, 0, 0}, true},
      {"2100 is none", {2100, 2, 29, 12, 0, 0}, false},
      {"February 30", {2024, 2, 30, 12, 0, 0}, false},
      {"April 31", {1990, 4, 31, 12, 0, 0}, false},
      {"month 0", {1990, 0, 10, 12, 0, 0}, false},
      {"month 13", {1990, 13, 10, 12, 0, 0}, false},
      {"day 0", {1990, 5, 0, 12, 0, 0}, false},
      {"hour 24", {1990, 5, 5, 24, 0, 0}, false},
      {"minute 60", {1990, 5, 5, 12, 60, 0}, false},
      {"second 60", {1990, 5, 5, 12, 0, 60}, false},
      {"before 1980", {1979, 12, 31, 23, 59, 58}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsValidDosDateTime(row.moment), row.valid) << row.name;
  }
}

TEST(DosTime, ClampsToTheNearestMomentAStampHolds) {
  struct Row {
    const char* name;
    DosDateTime moment;
    DosDateTime clamped;
  };
  // A year out of range replaces the whole moment by the first or last one; otherwise each field
  // moves to its own nearest limit. The limit of the day depends on year and month, so February
  // 29, 1990 becomes the 28th.
  const Row rows[] = {
      {"valid stays", {1994, 6, 15, 12, 34, 56}, {1994, 6, 15, 12, 34, 56}},
      {"before 1980", {1970, 6, 15, 12, 34, 56}, {1980, 1, 1, 0, 0, 0}},
      {"after 2107", {2200, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}},
      {"month 15", {1990, 15, 10, 12, 0, 0}, {1990, 12, 10, 12, 0, 0}},
      {"February 29, 1990", {1990, 2, 29, 12, 0, 0}, {1990, 2, 28, 12, 0, 0}},
      {"day 0", {1990, 5, 0, 12, 0, 0}, {1990, 5, 1, 12, 0, 0}},
      {"hour 31, minute 63, second 62", {1990, 5, 5, 31, 63, 62}, {1990, 5, 5, 23, 59, 58}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ClampDosDateTime(row.moment), row.clamped) << row.name;
    EXPECT_TRUE(IsValidDosDateTime(ClampDosDateTime(row.moment))) << row.name;
  }
}

}  // namespace
}  // namespace util
