/*
 * Pins down the exact results of the length-limited strings and the DOS text helpers built around
 * them: padding, searching, case folding, number formatting and path splitting. Most tests run a
 * table of inputs through one helper and compare the bytes, with rows placed just below, at and
 * above a limit. The folding test instead takes UpperAscii as its reference and tries every pair
 * of byte values against it.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/short_string.h"

namespace util {
namespace {

// Copies by the length of the view, so zero bytes inside a result survive into the comparison.
std::string Text(std::string_view view) { return std::string(view); }

TEST(ShortStringTest, LongerValuesKeepTheirFirstCharacters) {
  ShortString<8> name("LONGFILENAME");
  EXPECT_EQ(Text(name), "LONGFILE");
  name.Append("XYZ");
  EXPECT_EQ(Text(name), "LONGFILE");
  ShortString<4> narrow(name);
  EXPECT_EQ(Text(narrow), "LONG");
}

TEST(ShortStringTest, ComparesBytesAsUnsignedWithPrefixSmaller) {
  EXPECT_LT(String79("AB"), String79("ABC"));
  EXPECT_LT(String79("A"), String79("\x80"));  // 0x80 is above 'A' as an unsigned byte
  EXPECT_EQ(String79("DOCS\\"), String255("DOCS\\"));
}

struct PadRightCase {
  const char* text;
  std::int16_t width;
  std::string expected;
};

TEST(TextTest, PadRight) {
  // A text longer than the width loses its characters from position 14 on and is then filled up
  // again, so 20 characters become 13 and a space. One of exactly 14 stays whole.
  const PadRightCase cases[] = {
      {"", 14, std::string(14, ' ')},
      {"README.TXT", 14, "README.TXT    "},
      {"ABCDEFGHIJKLMNOPQRST", 14, "ABCDEFGHIJKLM "},
      {"ABCDEFGHIJKLMN", 14, "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNO", 14, "ABCDEFGHIJKLM "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(PadRight(c.text, c.width)), c.expected);
  }
}

TEST(TextTest, PadRightDeletesOnlyAHundredCharactersOfAVeryLongText) {
  const std::string text(120, 'x');
  // Characters 14 to 113 go: 13 before them and 7 after, and no space is added.
  EXPECT_EQ(Text(PadRight(text, 14)), std::string(20, 'x'));
}

TEST(TextTest, PadWithCharNeverShortens) {
  // The explicit length 8 is needed because a bare literal would end at its first zero byte and
  // leave just "AB".
  EXPECT_EQ(Text(PadWithChar("AB", '\0', 8)), std::string("AB\0\0\0\0\0\0", 8));
  EXPECT_EQ(Text(PadWithChar("ABCDEFGHIJ", '\0', 8)), "ABCDEFGHIJ");
}

TEST(TextTest, LastPos) {
  // Positions count from 1, which leaves 0 free to mean that the character does not occur.
  EXPECT_EQ(LastPos('\\', "A:\\DIR\\FILE"), 7);
  EXPECT_EQ(LastPos('\\', "README.TXT"), 0);
  EXPECT_EQ(LastPos('\\', ""), 0);
}

TEST(TextTest, ReplicateAndUpperString) {
  EXPECT_EQ(Text(Replicate('x', 0)), "");
  EXPECT_EQ(Text(Replicate('\xDB', 10)), std::string(10, '\xDB'));
  EXPECT_EQ(Text(UpperString("readme.txt")), "README.TXT");
  EXPECT_EQ(Text(UpperString("\x81z\xA4")), "\x81Z\xA4");  // code page 437 letters stay
}

// Names are folded eight bytes at a time: every pair of byte values, at
// each kind of place in a name, must compare and hash as UpperAscii says.
TEST(TextTest, FoldedComparisonAndHashAgreeWithUpperAsciiForEveryByte) {
  struct Place {
    const char* name;
    std::size_t at;
  };
  // In a whole word; in the tail of a longer name; in a name shorter than
  // a word.
  for (const Place place :
       {Place{"name-of-a-file", 3}, Place{"name-of-a-file", 10}, Place{"name", 1}}) {
    const std::size_t at = place.at;
    std::string a = place.name;
    std::string b = a;
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        a[at] = static_cast<char>(x);
        b[at] = static_cast<char>(y);
        const bool same = UpperAscii(a[at]) == UpperAscii(b[at]);
        ASSERT_EQ(EqualFolded(a, b), same) << x << " " << y << " at " << at;
        // Equal names must hash alike, but different ones may collide, so nothing is asked of the
        // hash otherwise.
        if (same) {
          ASSERT_EQ(FoldedHash(a), FoldedHash(b)) << x << " " << y << " at " << at;
        }
      }
    }
  }
  EXPECT_FALSE(EqualFolded("abc", "abcd"));
  EXPECT_TRUE(EqualFolded("", ""));
  // A zero byte at the end must count: a hash that filled short names up with zeros and left out
  // the length would give both the same value.
  EXPECT_NE(FoldedHash("A"), FoldedHash(std::string_view("A\0", 2)));
}

struct LongToStrCase {
  std::int32_t number;
  std::int16_t width;
  const char* expected;
};

TEST(TextTest, LongToStr) {
  // The width is a minimum: nine digits in a width of 8 come out whole, and a negative width adds
  // nothing. The smallest value is written as a subtraction because 2147483648 does not fit a
  // 32-bit int.
  const LongToStrCase cases[] = {
      {1234, 8, "    1234"},
      {-5, 8, "      -5"},
      {123456789, 8, "123456789"},
      {0, 0, "0"},
      {42, -3, "42"},
      {-2147483647 - 1, 0, "-2147483648"},
      {7, 40, "                             7"},  // width is taken as at most 30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Text(LongToStr(c.number, c.width)), c.expected);
  }
}

TEST(TextTest, HexWord) {
  // 2748 is 10 * 256 + 11 * 16 + 12, and a leading zero fills the four digits.
  EXPECT_EQ(Text(HexWord(2748)), "0ABC");
  EXPECT_EQ(Text(HexWord(0)), "0000");
  EXPECT_EQ(Text(HexWord(65535)), "FFFF");
}

struct PathCase {
  const char* path;
  const char* expected;
};

TEST(TextTest, AddBackslash) {
  // "C:" stays bare because "C:\" would name the root instead of the drive's current directory.
  const PathCase cases[] = {
      {"", ""}, {"C:", "C:"}, {"C:\\KALVOR", "C:\\KALVOR\\"}, {"C:\\KALVOR\\", "C:\\KALVOR\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Text(AddBackslash(c.path)), c.expected);
  }
  const std::string full(255, 'a');
  EXPECT_EQ(Text(AddBackslash(full)), full);  // no room for the backslash
}

TEST(TextTest, FileNamePart) {
  // The name starts after the last backslash or colon; a forward slash does not separate, so "A/B"
  // stays whole.
  const PathCase cases[] = {{"C:\\KALVOR\\README.TXT", "README.TXT"},
                            {"C:README.TXT", "README.TXT"},
                            {"README.TXT", "README.TXT"},
                            {"C:\\KALVOR\\", ""},
                            {"A/B", "A/B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Text(FileNamePart(c.path)), c.expected);
  }
  // The result holds at most 64 characters, so the last six of 70 are dropped.
  EXPECT_EQ(FileNamePart(std::string(70, 'n')).Length(), 64u);
}

}  // namespace
}  // namespace util
