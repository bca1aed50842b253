/*
 * Checks the name decoder, encoder, path and link splitters and encoding guesser against fixed
 * byte strings, and then against each other. Three tables of cases drive parameterized tests:
 * bytes to UTF-8, UTF-8 to bytes, and sets of names to a guessed encoding. Two sweeps join the
 * single-character functions in both directions, so a change to one side of a mapping shows up
 * even where no table row covers it. The path and link tests depend on decoding coming before the
 * search for separators, since a trail byte can equal a separator. Tests share only constant data
 * and build their own output strings and guessers, so they can run in any order.
 */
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
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* label;
  // Built from a literal without a length, so a zero byte would end the view early; no row can
  // hold one.
  std::string_view stored;
  NameEncoding encoding;
  std::string_view utf8;
  // False when at least one byte had to be replaced by U+FFFD. The decoded text is still expected
  // in full, so a bad name stays printable.
  bool whole;
};

// Named in test names and messages by their labels, not their bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// The return value of AppendDecoded and the answer of IsValidIn are held to the same flag, so the
// two may not drift apart on what counts as valid.
TEST_P(Decode, GivesTheCharactersOfThePublishedMapping) {
  const DecodeCase& c = GetParam();
  std::string out;
  EXPECT_EQ(AppendDecoded(c.stored, c.encoding, out), c.whole);
  EXPECT_EQ(out, c.utf8);
  EXPECT_EQ(IsValidIn(c.stored, c.encoding), c.whole);
}

// The rows with false fix how far a replacement reaches. For 0xF0 0x40 in Shift-JIS only the lead
// byte becomes U+FFFD, and 0x40 is then read afresh as "@"; the overlong 0xC0 0xAF gives one
// U+FFFD for each byte. Low bytes depend on the encoding: 0x01 is a glyph in cp437, while 0x1B in
// UTF-8 is a control character and is replaced.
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

struct EncodeCase {
  const char* label;
  std::string_view utf8;
  NameEncoding encoding;
  std::string_view stored;  // what is written, or the bytes before the failure
  std::string_view why;     // empty when every character has a code
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.label; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

// A row with an empty reason must also survive the trip back through AppendDecoded. A row with a
// reason checks that the output keeps the part before the failure: "5€" in latin-1 leaves "5".
TEST_P(Encode, WritesTheCodesTheReaderReadsBack) {
  const EncodeCase& c = GetParam();
  std::string out;
  const std::optional<Unencodable> problem = AppendEncoded(c.utf8, c.encoding, out);
  EXPECT_EQ(out, c.stored);
  if (c.why.empty()) {
    EXPECT_FALSE(problem);
    std::string back;
    EXPECT_TRUE(AppendDecoded(out, c.encoding, back));
    EXPECT_EQ(back, c.utf8);
  } else {
    // A fatal assertion, because the next line dereferences the optional.
    ASSERT_TRUE(problem);
    EXPECT_EQ(UnencodableText(c.utf8, *problem, c.encoding), c.why);
  }
}

// Three kinds of failure have their own wording: a character without a code, an input byte that is
// not UTF-8, and a control character. U+0085 gets the control wording in latin-1 rather than the
// "has no code" one.
INSTANTIATE_TEST_SUITE_P(
    Names, Encode,
    ::testing::Values(
        EncodeCase{"cp437", "café.txt", E::kCp437, "caf\x82.txt", ""},
        EncodeCase{"cp437_glyphs", "☺\u00A0", E::kCp437, "\x01\xFF", ""},
        EncodeCase{"cp437_kanji", "a日", E::kCp437, "a", "\"日\" (U+65E5) has no cp437 code"},
        EncodeCase{"shift_jis", "日本語.txt", E::kShiftJis, "\x93\xFA\x96\x7B\x8C\xEA.txt", ""},
        EncodeCase{"shift_jis_5c_trail", "表示", E::kShiftJis, "\x95\x5C\x8E\xA6", ""},
        EncodeCase{"shift_jis_7c_trail", "ポ", E::kShiftJis, "\x83\x7C", ""},
        EncodeCase{"shift_jis_half_width", "ｱ", E::kShiftJis, "\xB1", ""},
        // Windows' choice among cp932's two codes for "¬", not the IBM row.
        EncodeCase{"shift_jis_nec_or_ibm", "\uFFE2", E::kShiftJis, "\x81\xCA", ""},
        EncodeCase{"shift_jis_accent", "café", E::kShiftJis, "caf",
                   "\"é\" (U+00E9) has no shift-jis code"},
        EncodeCase{"euc_jp", "日本", E::kEucJp, "\xC6\xFC\xCB\xDC", ""},
        EncodeCase{"euc_jp_kana", "ｱ", E::kEucJp, "\x8E\xB1", ""},
        EncodeCase{"euc_jp_x0212", "丂", E::kEucJp, "\x8F\xB0\xA1", ""},
        EncodeCase{"latin1", "café", E::kLatin1, "caf\xE9", ""},
        EncodeCase{"latin1_euro", "5€", E::kLatin1, "5", "\"€\" (U+20AC) has no latin-1 code"},
        EncodeCase{"mac_roman", "café", E::kMacRoman, "caf\x8E", ""},
        EncodeCase{"mac_roman_apple", "\uF8FF", E::kMacRoman, "\xF0", ""},
        EncodeCase{"utf8", "日", E::kUtf8, "\xE6\x97\xA5", ""},
        EncodeCase{"utf8_beyond_the_bmp", "\U0001F600", E::kUtf8, "\xF0\x9F\x98\x80", ""},
        EncodeCase{"not_utf8", "ab\xE9", E::kLatin1, "ab", "byte 0xE9 is no UTF-8 character"},
        EncodeCase{"control", "a\x1B", E::kUtf8, "a", "a control character (U+001B)"},
        EncodeCase{"c1_control", "\u0085", E::kLatin1, "", "a control character (U+0085)"}),
    [](const auto& row) { return std::string(row.param.label); });

// Drives both sweeps below. A new encoding has to be added here by hand, and to the separate list
// in the NameEncodingNamed test, or it goes unchecked.
constexpr NameEncoding kEveryEncoding[] = {E::kCp437,  E::kShiftJis, E::kEucJp,
                                           E::kLatin1, E::kMacRoman, E::kUtf8};

// Every character an encoding writes reads back as itself, in as many
// bytes as were written.
TEST(EncodeCharacter, EveryCodePointWrittenReadsBack) {
  for (const NameEncoding encoding : kEveryEncoding) {
    std::size_t written = 0;
    // Surrogates are not skipped. The UTF-8 reader rejects 0xED 0xA0 0x80, so a writer that
    // produced those bytes for U+D800 would fail at the read below.
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
      const std::optional<EncodedCharacter> encoded = EncodeCharacter(code, encoding);
      // Having no code is a legal answer here; the sweep only judges characters that were written.
      if (!encoded) continue;
      ++written;
      const std::string_view bytes(reinterpret_cast<const char*>(encoded->bytes), encoded->length);
      const std::optional<DecodedCharacter> back = DecodeCharacter(bytes, 0, encoding);
      ASSERT_TRUE(back) << NameEncodingName(encoding) << " U+" << std::hex
                        << static_cast<unsigned>(code);
      ASSERT_EQ(back->code, code) << NameEncodingName(encoding) << " U+" << std::hex
                                  << static_cast<unsigned>(code);
      ASSERT_EQ(back->length, encoded->length) << NameEncodingName(encoding);
    }
    // Without this, an encoder that refused everything would pass, as the loop would have compared
    // nothing.
    EXPECT_GT(written, 0u) << NameEncodingName(encoding);
  }
}

// Every byte sequence the reader takes is a character the writer has a
// code for (maybe another code of the same character): nothing read from
// an archive is unwritable.
TEST(EncodeCharacter, EveryCodeOfEachTableIsWritable) {
  // The assertion inside returns from the lambda only, so the sweep goes on to the next sequence
  // after a failure.
  const auto check = [](std::string_view bytes, NameEncoding encoding) {
    const std::optional<DecodedCharacter> read = DecodeCharacter(bytes, 0, encoding);
    // Drops sequences that don't decode and those where the first character is shorter than the
    // input. "a" followed by any byte reads as one byte of two, and the one-byte call has already
    // covered it.
    if (!read || read->length != bytes.size()) return;
    const std::optional<EncodedCharacter> encoded = EncodeCharacter(read->code, encoding);
    ASSERT_TRUE(encoded) << NameEncodingName(encoding) << " U+" << std::hex
                         << static_cast<unsigned>(read->code);
    const std::string_view again(reinterpret_cast<const char*>(encoded->bytes), encoded->length);
    // Compares characters, not bytes, because a character with two codes may be written as the
    // other one. In cp932 either code for "¬" comes back as 0x81 0xCA.
    EXPECT_EQ(DecodeCharacter(again, 0, encoding)->code, read->code);
  };
  for (const NameEncoding encoding : kEveryEncoding) {
    for (unsigned a = 1; a < 256; ++a) {
      const char one[] = {static_cast<char>(a)};
      check({one, 1}, encoding);
      // The second byte runs over its whole range, zero included, which is why lengths are passed
      // explicitly. UTF-8 gets only single bytes here; its longer sequences are covered by the
      // code point sweep above.
      for (unsigned b = 0; b < 256 && encoding != E::kUtf8; ++b) {
        const char two[] = {static_cast<char>(a), static_cast<char>(b)};
        check({two, 2}, encoding);
      }
    }
  }
  // The three-byte EUC-JP codes: 0x8F, then two bytes from 0xA1 to 0xFE.
  for (unsigned b = 0xA1; b < 0xFF; ++b) {
    for (unsigned c = 0xA1; c < 0xFF; ++c) {
      const char three[] = {'\x8F', static_cast<char>(b), static_cast<char>(c)};
      check({three, 3}, E::kEucJp);
    }
  }
}

TEST(DecodeStoredPath, FindsSeparatorsAfterDecoding) {
  // A level-0 name: "\" separates unless it is a trail byte.
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\x8E\xA6.txt", {}, E::kShiftJis), "表示.txt");
  // The same bytes as above, but in cp437 0x95 is "ò" by itself, so 0x5C is a real backslash and
  // turns into "/".
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\x8E\xA6.txt", {}, E::kCp437), "ò/Äª.txt");
  EXPECT_EQ(DecodeStoredPath("dir\\sub/a", {}, E::kShiftJis), "dir/sub/a");
  // Records: 0xFF and "/" separate in the directory; a "\" that is a
  // character becomes "_"; a name record's "/" separates nothing.
  const StoredPathForm records{true, true};
  // The first 0x5C belongs to "表" and survives; only the two 0xFF bytes become separators.
  EXPECT_EQ(DecodeStoredPath("\x95\x5C\xFFsub\xFF\x95\x5C\x8E\xA6", records, E::kShiftJis),
            "表/sub/表示");
  // The last 0xFF divides directory from name. Before it "a\b/c" gives "a_b/c", with the slash
  // kept; after it "n/m\o" gives "n_m_o", with both replaced.
  EXPECT_EQ(DecodeStoredPath("a\\b/c\xFFn/m\\o", records, E::kCp437), "a_b/c/n_m_o");
  // A trailing 0xFF means an empty name, and the separator stays at the end. The last argument,
  // used in the next check, picks the separator that is written.
  EXPECT_EQ(DecodeStoredPath("d\xFF", records, E::kUtf8), "d/");
  EXPECT_EQ(DecodeStoredPath("d\xFF", records, E::kUtf8, '\\'), "d\\");
}

TEST(DecodeStoredLink, SplitsAtTheBarAfterDecoding) {
  const StoredPathForm records{true, true};
  // The requested backslash is applied to the link's path but not to its target, whose slashes
  // stay as stored.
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
  // The only 0x7C is a trail byte, so there is no bar to split at and the result is empty.
  EXPECT_FALSE(DecodeStoredLink("\x83\x7C", {}, E::kShiftJis));
  // The target keeps its slashes, the leading one included, even in the records form, where a
  // slash in a name would become "_".
  EXPECT_EQ(DecodeStoredLink("lnk|/etc/passwd", records, E::kCp437)->target, "/etc/passwd");
}

TEST(NameEncodingNamed, TakesTheOptionsSpellings) {
  // Letter case is ignored, but short aliases such as "sjis" are not known.
  EXPECT_EQ(NameEncodingNamed("Shift-JIS"), E::kShiftJis);
  EXPECT_EQ(NameEncodingNamed("mac-roman"), E::kMacRoman);
  EXPECT_EQ(NameEncodingNamed("sjis"), std::nullopt);
  // Each name the library prints must also be accepted as input.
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

// Evidence builds up over the Add calls, so Choose comes last and gives one answer for the whole
// set of names.
TEST_P(Guess, ChoosesByTheRule) {
  NameEncodingGuess guess;
  for (const std::string_view name : GetParam().names) guess.Add(name, GetParam().os_id);
  EXPECT_EQ(guess.Choose(), GetParam().expected);
}

// Several rows share bytes and differ only in the system id: "caf" with 0xE9 is latin-1 for 'A'
// but cp437 for 'U'. In cp437_chateau, 0x83 and "t" (0x74) form a valid Shift-JIS pair, yet cp437
// wins. In the last row the lone 0x82 rules out UTF-8 for both names. The literal in
// shift_jis_in_records is split because "a" is a hex digit and would extend the \xFF escape.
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
