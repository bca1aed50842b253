#include "util/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace util {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Row {
    std::uint8_t code;
    const char* utf8;
  };
  const Row rows[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {7, "•"},        {10, "◙"},  {13, "♪"},  {26, "→"},
      {31, "▼"},  {32, " "},  {65, "A"},  {126, "~"},      {127, "⌂"}, {128, "Ç"}, {158, "₧"},
      {169, "⌐"}, {176, "░"}, {196, "─"}, {201, "╔"},      {219, "█"}, {224, "α"}, {230, "µ"},
      {249, "∙"}, {250, "·"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.code));
    EXPECT_EQ(Cp437ToUtf8(row.code), row.utf8);
  }
}

// No code may show as a control character, and apart from 0 (a blank like
// 32) every code has a glyph of its own, so that host names map back.
TEST(Cp437, EveryCodeIsPrintableAndDistinct) {
  std::set<std::string> seen;
  for (int code = 1; code < 256; ++code) {
    const std::string glyph(Cp437ToUtf8(static_cast<std::uint8_t>(code)));
    ASSERT_FALSE(glyph.empty());
    EXPECT_GE(static_cast<unsigned char>(glyph[0]), 0x20) << code;
    EXPECT_NE(glyph[0], '\x7F') << code;
    EXPECT_TRUE(seen.insert(glyph).second) << code;
  }
}

TEST(Cp437, RoundTripOfEveryCodeButZero) {
  std::string all;
  for (int code = 1; code < 256; ++code) all.push_back(static_cast<char>(code));
  std::string utf8;
  AppendCp437AsUtf8(all, utf8);
  std::string back;
  ASSERT_TRUE(Utf8ToCp437(utf8, back));
  EXPECT_EQ(back, all);
}

// Host name limits are checked on this length: it must be the made form's.
TEST(Cp437, LengthOfTheUtf8FormWithoutMakingIt) {
  std::string all;
  for (int code = 0; code < 256; ++code) {
    const std::string one(1, static_cast<char>(code));
    EXPECT_EQ(Cp437AsUtf8Length(one), Cp437AsUtf8(one).size()) << code;
    all += one;
  }
  EXPECT_EQ(Cp437AsUtf8Length(all), Cp437AsUtf8(all).size());
  EXPECT_EQ(Cp437AsUtf8Length(""), 0u);
}

// Plain runs go over eight bytes at a time: a code at either edge of the
// printable range, at every place within and past one word of plain text,
// must come out as its own glyph all the same.
TEST(Cp437, CodesAtTheEdgesOfPlainTextAnywhereInAName) {
  for (const int code : {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string name(17, 'a');
      name[at] = static_cast<char>(code);
      std::string expected;
      for (const char c : name) expected += Cp437ToUtf8(static_cast<std::uint8_t>(c));
      std::string out;
      AppendCp437AsUtf8(name, out);
      EXPECT_EQ(out, expected) << code << " at " << at;
      EXPECT_EQ(Cp437AsUtf8Length(name), expected.size()) << code << " at " << at;
    }
  }
}

TEST(Cp437, AppendKeepsWhatIsThere) {
  std::string out = "x";
  AppendCp437AsUtf8("\x82t\xE9", out);
  EXPECT_EQ(out, "xétΘ");
}

TEST(Cp437, Utf8WithoutCp437Form) {
  struct Row {
    const char* name;
    std::string utf8;
  };
  const Row rows[] = {
      {"euro sign", "price\u20AC"},
      {"control character", "a\tb"},
      {"delete", "a\x7F"},
      {"cut sequence", "\xC3"},
      {"stray continuation", "\x80"},
      {"overlong slash", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond Unicode", "\xF4\x90\x80\x80"},
      {"four-byte emoji", "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "old";
    EXPECT_FALSE(Utf8ToCp437(row.utf8, out));
    // Replaced even when refused: the caller's old text never survives in front.
    EXPECT_FALSE(out.starts_with("old")) << out;
  }
}

TEST(Cp437, Utf8ToCp437ReplacesOutput) {
  std::string out = "old";
  ASSERT_TRUE(Utf8ToCp437("KALVOR.CMP ñ", out));
  EXPECT_EQ(out, "KALVOR.CMP \xA4");
  ASSERT_TRUE(Utf8ToCp437("", out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace util
