#include "util/name_encoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace util {
namespace {

using E = NameEncoding;

struct DecodeCase {
  const char* label;
  std::string_view stored;
  NameEncoding encoding;
  std::string_view utf8;
  bool whole;
};

// Named in test names and messages by their labels, not their bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheCharactersOfThePublishedMapping) {
  const DecodeCase& c = GetParam();
  std::string out;
  EXPECT_EQ(AppendDecoded(c.stored, c.encoding, out), c.whole);
  EXPECT_EQ(out, c.utf8);
  EXPECT_EQ(IsValidIn(c.stored, c.encoding), c.whole);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Decode,
    ::testing::Values(
        DecodeCase{"cp437", "caf\x82.txt", E::kCp437, "café.txt", true},
        DecodeCase{"cp437_glyphs", "\x01\xFF", E::kCp437, "☺\u00A0", true},
        DecodeCase{"shift_jis", "\x93\xFA\x96\x7B\x8C\xEA", E::kShiftJis, "日本語", true},
        DecodeCase{"shift_jis_5c_trail", "\x95\x5C\x8E\xA6", E::kShiftJis, "表示", true},
        DecodeCase{"shift_jis_half_width", "\xB1", E::kShiftJis, "ｱ", true},
        DecodeCase{"shift_jis_cut_lead", "a\x93", E::kShiftJis, "a\uFFFD", false},
        DecodeCase{"shift_jis_user_defined", "\xF0\x40", E::kShiftJis, "\uFFFD@", false},
        DecodeCase{"euc_jp", "\xC6\xFC\xCB\xDC", E::kEucJp, "日本", true},
        DecodeCase{"euc_jp_kana", "\x8E\xB1", E::kEucJp, "ｱ", true},
        DecodeCase{"euc_jp_x0212", "\x8F\xB0\xA1", E::kEucJp, "丂", true},
        DecodeCase{"latin1", "caf\xE9", E::kLatin1, "café", true},
        DecodeCase{"latin1_c1_control", "\x85", E::kLatin1, "\uFFFD", false},
        DecodeCase{"mac_roman", "caf\x8E", E::kMacRoman, "café", true},
        DecodeCase{"mac_roman_apple", "\xF0", E::kMacRoman, "\uF8FF", true},
        DecodeCase{"utf8", "\xE6\x97\xA5", E::kUtf8, "日", true},
        DecodeCase{"utf8_overlong", "\xC0\xAF", E::kUtf8, "\uFFFD\uFFFD", false},
        DecodeCase{"utf8_surrogate", "\xED\xA0\x80", E::kUtf8, "\uFFFD\uFFFD\uFFFD", false},
        DecodeCase{"control", "a\x1B", E::kUtf8, "a\uFFFD", false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(DecodeStoredPath, FindsSeparatorsAfterDecoding) {
  // A level-0 name: "\" separates unless it is a trail byte.
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\x8E\xA6.txt", {}, E::kShiftJis), "表示.txt");
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\x8E\xA6.txt", {}, E::kCp437), "ò/Äª.txt");
  EXPECT_EQ(DecodeStoredPath("dir\\sub/a", {}, E::kShiftJis), "dir/sub/a");
  // Records: 0xFF and "/" separate in the directory; a "\" that is a
  // character becomes "_"; a name record's "/" separates nothing.
  const StoredPathForm records{true, true};
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\xFFsub\xFF\x95\x5C\x8E\xA6", records, E::kShiftJis),
            "表/sub/表示");
  EXPECT_EQ(DecodeStoredPath("a\\b/c\xFFn/m\\o", records, E::kCp437), "a_b/c/n_m_o");
  EXPECT_EQ(DecodeStoredPath("d\xFF", records, E::kUtf8), "d/");
  EXPECT_EQ(DecodeStoredPath("d\xFF", records, E::kUtf8, '\\'), "d\\");
}

TEST(DecodeStoredLink, SplitsAtTheBarAfterDecoding) {
  const StoredPathForm records{true, true};
  const std::optional<DecodedLink> link =
      DecodeStoredLink("d\xFFlink|../sub/f.txt", records, E::kCp437, '\\');
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, "d\\link");
  EXPECT_EQ(link->target, "../sub/f.txt");
  // 0x7C is a Shift-JIS trail byte in "ポ" (0x83 0x7C): no bar there.
  const std::optional<DecodedLink> japanese =
      DecodeStoredLink("\x83\x7C|\x83\x7C\\x", {}, E::kShiftJis);
  ASSERT_TRUE(japanese);
  EXPECT_EQ(japanese->path, "ポ");
  EXPECT_EQ(japanese->target, "ポ/x");
  EXPECT_FALSE(DecodeStoredLink("\x83\x7C", {}, E::kShiftJis));
  EXPECT_EQ(DecodeStoredLink("lnk|/etc/passwd", records, E::kCp437)->target, "/etc/passwd");
}

TEST(NameEncodingNamed, TakesTheOptionsSpellings) {
  EXPECT_EQ(NameEncodingNamed("Shift-JIS"), E::kShiftJis);
  EXPECT_EQ(NameEncodingNamed("mac-roman"), E::kMacRoman);
  EXPECT_EQ(NameEncodingNamed("sjis"), std::nullopt);
  for (const E encoding : {E::kCp437, E::kShiftJis, E::kEucJp, E::kLatin1, E::kMacRoman, E::kUtf8})
    EXPECT_EQ(NameEncodingNamed(NameEncodingName(encoding)), encoding);
}

struct GuessCase {
  const char* label;
  std::vector<std::string_view> names;
  std::uint8_t os_id;
  NameEncoding expected;
};

void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.label; }

class Guess : public ::testing::TestWithParam<GuessCase> {};

TEST_P(Guess, ChoosesByTheRule) {
  NameEncodingGuess guess;
  for (const std::string_view name : GetParam().names) guess.Add(name, GetParam().os_id);
  EXPECT_EQ(guess.Choose(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Guess,
    ::testing::Values(
        GuessCase{"ascii_dos", {"readme.txt", "a\\b.c"}, 'M', E::kCp437},
        GuessCase{"ascii_amiga", {"readme"}, 'A', E::kLatin1},
        GuessCase{"utf8_unix", {"caf\xC3\xA9.txt", "plain"}, 'U', E::kUtf8},
        GuessCase{"shift_jis", {"\x93\xFA\x96\x7B\x8C\xEA.txt", "a.txt"}, 0, E::kShiftJis},
        GuessCase{"shift_jis_5c", {"\x95\x5C\x8E\xA6.txt"}, 'M', E::kShiftJis},
        GuessCase{"shift_jis_in_records",
                  {"\x93\xFA\x96\x7B\xFF"
                   "a.txt"},
                  'w',
                  E::kShiftJis},
        // A lone katakana made of an accented letter and a letter: DOS.
        GuessCase{"cp437_chateau", {"ch\x83teau.txt"}, 'M', E::kCp437},
        GuessCase{"cp437_german", {"\x8Erger.txt", "M\x81ller.doc", "\x99l"}, 'M', E::kCp437},
        GuessCase{"lone_kanji_human68k", {"\x93\xFA.x"}, 'H', E::kShiftJis},
        GuessCase{"euc_jp", {"\xC6\xFC\xCB\xDC.txt"}, 'U', E::kEucJp},
        GuessCase{"latin1_amiga", {"caf\xE9.txt"}, 'A', E::kLatin1},
        GuessCase{"latin1_without_amiga", {"caf\xE9.txt"}, 'U', E::kCp437},
        GuessCase{"mac_roman", {"caf\x8E"}, 'm', E::kMacRoman},
        GuessCase{"mac_shift_jis", {"\x93\xFA\x96\x7B"}, 'm', E::kShiftJis},
        GuessCase{"one_name_breaks_utf8", {"caf\xC3\xA9", "\x82"}, 'U', E::kCp437}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace util
