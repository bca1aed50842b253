/*
 * Turns archive member names into UTF-8 and back, one character at a time, and guesses which
 * encoding a whole archive uses. DecodeCharacter and EncodeCharacter pick the encoding's own
 * reader or writer; the text, path and link functions loop over them, moving on by the length each
 * character reports. Paths and links are cut at decoded characters rather than raw bytes, apart
 * from 0xFF, which is tested as a byte. NameEncodingGuess gathers evidence over repeated Add
 * calls, and Choose reads the sum, so every name must be added before its answer counts for the
 * archive.
 */
#include "util/name_encoding.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "util/cp437.h"
#include "util/name_tables.h"

namespace util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Spelling {
  NameEncoding encoding;
  std::string_view name;
};
// The spellings must stay in lower case: NameEncodingNamed folds only the text it is given, not
// these.
constexpr std::array<Spelling, 6> kSpellings{{{NameEncoding::kCp437, "cp437"},
                                              {NameEncoding::kShiftJis, "shift-jis"},
                                              {NameEncoding::kEucJp, "euc-jp"},
                                              {NameEncoding::kLatin1, "latin-1"},
                                              {NameEncoding::kMacRoman, "mac-roman"},
                                              {NameEncoding::kUtf8, "utf-8"}}};

// Plain char may be signed, so a byte such as 0xE9 would turn negative and fail every range test
// below; all tests go through this cast.
std::uint8_t Byte(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

// The second range is DEL and the C1 controls, so a Latin-1 name with a byte from 0x80 to 0x9F is
// invalid. The guess relies on that to rule Latin-1 out.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// For ASCII and Latin-1, where the byte's value is already the code point.
std::optional<DecodedCharacter> Single(char32_t code) {
  if (IsControl(code)) return std::nullopt;
  return DecodedCharacter{code, 1};
}

// The tables use 0 for a hole, which must become "no character" here and never reach a caller as
// U+0000.
std::optional<DecodedCharacter> FromTable(std::uint16_t code, std::uint8_t length) {
  if (code == 0) return std::nullopt;
  return DecodedCharacter{code, length};
}

// Code page 437 names every byte but 0 (its glyphs for 1-31 included, as
// the rest of the program shows them).
std::optional<DecodedCharacter> Cp437Character(std::uint8_t byte) {
  if (byte == 0) return std::nullopt;
  const std::string_view glyph = Cp437ToUtf8(byte);
  // The table's UTF-8 back into a code point: at most three bytes.
  char32_t code = static_cast<std::uint8_t>(glyph[0]);
  // Byte 0x82 has the glyph "é", stored as C3 A9: 0xC3 & 0x1F is 3, shifted to 0xC0, and 0xA9 &
  // 0x3F is 0x29, giving U+00E9. The masks also drop the sign bits of a signed char.
  if (glyph.size() == 2) code = (code & 0x1F) << 6 | (glyph[1] & 0x3F);
  if (glyph.size() == 3) code = (code & 0x0F) << 12 | (glyph[1] & 0x3F) << 6 | (glyph[2] & 0x3F);
  return DecodedCharacter{code, 1};
}

// The gap from 0xA1 to 0xDF holds the single-byte half-width katakana.
bool IsShiftJisLead(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::optional<DecodedCharacter> ShiftJisCharacter(std::string_view bytes, std::size_t at) {
  const std::uint8_t lead = Byte(bytes, at);
  if (lead < 0x80) return Single(lead);
  // Half-width katakana.
  if (lead >= 0xA1 && lead <= 0xDF) return DecodedCharacter{0xFF61 + (lead - 0xA1u), 1};
  // 0x80, 0xA0 and 0xFD to 0xFF begin nothing, and a lead byte that ends the text has no trail
  // byte to read.
  if (!IsShiftJisLead(lead) || at + 1 >= bytes.size()) return std::nullopt;
  const std::uint8_t trail = Byte(bytes, at + 1);
  // Keeps the column, trail - 0x40, within the table's 189 columns (0 to 188).
  if (trail < 0x40 || trail > 0xFC) return std::nullopt;
  // Closes the gap between the two lead ranges: 0x81 to 0x9F give rows 0 to 30, 0xE0 to 0xFC rows
  // 31 to 59. The bytes 0x83 0x74 read row 2, column 52.
  const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
  return FromTable(name_tables::kShiftJisDouble[row][trail - 0x40], 2);
}

bool IsEucByte(std::uint8_t byte) { return byte >= 0xA1 && byte <= 0xFE; }

std::optional<DecodedCharacter> EucJpCharacter(std::string_view bytes, std::size_t at) {
  const std::uint8_t lead = Byte(bytes, at);
  if (lead < 0x80) return Single(lead);
  // Past the end this answers 0, which fails every range test below, so a sequence cut short is
  // rejected without a length check of its own.
  const auto byte_at = [&](std::size_t i) -> std::uint8_t {
    return i < bytes.size() ? Byte(bytes, i) : std::uint8_t{0};
  };
  const std::uint8_t second = byte_at(at + 1);
  // 0x8E and 0x8F lie below 0xA1, so IsEucByte would refuse them as lead bytes; both prefixes have
  // to be handled before that test.
  if (lead == 0x8E) {  // half-width katakana
    if (second < 0xA1 || second > 0xDF) return std::nullopt;
    return DecodedCharacter{0xFF61 + (second - 0xA1u), 2};
  }
  if (lead == 0x8F) {  // JIS X 0212
    const std::uint8_t third = byte_at(at + 2);
    if (!IsEucByte(second) || !IsEucByte(third)) return std::nullopt;
    return FromTable(name_tables::kEucJpX0212[second - 0xA1][third - 0xA1], 3);
  }
  // Both bytes in 0xA1 to 0xFE keep row and column within 0 to 93, the table's bounds.
  if (!IsEucByte(lead) || !IsEucByte(second)) return std::nullopt;
  return FromTable(name_tables::kEucJpX0208[lead - 0xA1][second - 0xA1], 2);
}

// One UTF-8 sequence, a control character included.
std::optional<DecodedCharacter> Utf8Sequence(std::string_view bytes, std::size_t at) {
  const std::uint8_t lead = Byte(bytes, at);
  // Controls pass here so that AppendEncoded can report one by its code; Utf8Character refuses
  // them for stored names.
  if (lead < 0x80) return DecodedCharacter{lead, 1};
  std::uint8_t length = 0;
  char32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation bytes, so
  // none of them is a lead. Leads above 0xF4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // Has to come before the loop, which reads `length` bytes without looking at the end again.
  if (at + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = Byte(bytes, at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC, the
    // euro sign.
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and codes past Unicode's end are no
  // characters.
  constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  // kSmallest is indexed by the sequence's length. E0 80 AF has three bytes but gives 0x2F, below
  // 0x800, so this overlong "/" is refused.
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return std::nullopt;
  }
  return DecodedCharacter{code, length};
}

std::optional<DecodedCharacter> Utf8Character(std::string_view bytes, std::size_t at) {
  const std::optional<DecodedCharacter> sequence = Utf8Sequence(bytes, at);
  if (!sequence || IsControl(sequence->code)) return std::nullopt;
  return sequence;
}

// Narrower than IsJapaneseDouble: punctuation and full-width forms do not count towards the run of
// two that marks a name as Japanese.
bool IsKanaOrKanji(char32_t code) {
  return (code >= 0x3040 && code <= 0x30FF) ||  // hiragana, katakana
         (code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF) ||
         (code >= 0xF900 && code <= 0xFAFF) || code == 0x3005;  // the iteration mark
}

// What a double-byte character may be without speaking against Japanese. Greek or Cyrillic
// letters, which the Japanese sets also hold, fall outside and make Weigh drop the encoding.
bool IsJapaneseDouble(char32_t code) {
  return IsKanaOrKanji(code) || (code >= 0x3000 && code <= 0x303F) ||
         (code >= 0xFF00 && code <= 0xFFEF);
}

}  // namespace

std::string_view NameEncodingName(NameEncoding encoding) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.encoding == encoding) return spelling.name;
  }
  // Reached only by a value outside the enumeration.
  return "cp437";
}

std::optional<NameEncoding> NameEncodingNamed(std::string_view name) {
  for (const Spelling& spelling : kSpellings) {
    // Equal lengths keep spelling.name[i] in range below, and an empty name matches nothing.
    if (spelling.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // Folds A to Z alone, without the locale: "Shift-JIS" matches "shift-jis", while "shift_jis"
      // does not.
      const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
      same = c == spelling.name[i];
    }
    if (same) return spelling.encoding;
  }
  return std::nullopt;
}

std::optional<DecodedCharacter> DecodeCharacter(std::string_view bytes, std::size_t at,
                                                NameEncoding encoding) {
  // The decoders called below read their first byte without a check, so this test guards them all.
  if (at >= bytes.size()) return std::nullopt;
  const std::uint8_t byte = Byte(bytes, at);
  switch (encoding) {
    case NameEncoding::kCp437:
      return Cp437Character(byte);
    case NameEncoding::kShiftJis:
      return ShiftJisCharacter(bytes, at);
    case NameEncoding::kEucJp:
      return EucJpCharacter(bytes, at);
    case NameEncoding::kLatin1:
      return Single(byte);
    case NameEncoding::kMacRoman:
      // The table holds the upper half only; the lower half has to branch off before 0x80 is
      // subtracted.
      if (byte < 0x80) return Single(byte);
      return FromTable(name_tables::kMacRomanHigh[0][byte - 0x80], 1);
    case NameEncoding::kUtf8:
      return Utf8Character(bytes, at);
  }
  return std::nullopt;
}

// Steps by whole characters, so a trail byte is never judged on its own. An empty text is valid.
bool IsValidIn(std::string_view bytes, NameEncoding encoding) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::optional<DecodedCharacter> character = DecodeCharacter(bytes, at, encoding);
    if (!character) return false;
    at += character->length;
  }
  return true;
}

// Checks nothing: a surrogate or a code past U+10FFFF would be written as it stands, so callers
// pass decoded characters. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9.
void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool AppendDecoded(std::string_view bytes, NameEncoding encoding, std::string& out) {
  bool whole = true;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::optional<DecodedCharacter> character = DecodeCharacter(bytes, at, encoding);
    if (!character) {
      AppendUtf8(kReplacement, out);
      whole = false;
      // Skips one byte, not a presumed pair, so that the next byte gets its own chance: in
      // Shift-JIS, 0x83 before a space gives U+FFFD and then the space.
      ++at;
      continue;
    }
    AppendUtf8(character->code, out);
    at += character->length;
  }
  return whole;
}

namespace {

// The value must be below 0x100, as the cast would cut it; the callers' ranges see to that.
std::optional<EncodedCharacter> OneByte(std::uint32_t byte) {
  return EncodedCharacter{{static_cast<std::uint8_t>(byte)}, 1};
}

// The two bytes a turned-round table gives `code`, after `prefix` (0 for
// none).
template <std::size_t N>
std::optional<EncodedCharacter> FromReverse(const name_tables::CodeBytes (&table)[N], char32_t code,
                                            std::uint8_t prefix = 0) {
  // A binary search, which works only while the table stays sorted by code point.
  const name_tables::CodeBytes* end = table + N;
  const name_tables::CodeBytes* found = std::lower_bound(
      table, end, code,
      [](const name_tables::CodeBytes& entry, char32_t wanted) { return entry.code < wanted; });
  // For an absent code lower_bound stops at the next greater entry or at the end, so the match has
  // to be tested after the bounds.
  if (found == end || found->code != code) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(found->bytes >> 8);
  const auto trail = static_cast<std::uint8_t>(found->bytes & 0xFF);
  if (prefix != 0) return EncodedCharacter{{prefix, lead, trail}, 3};
  return EncodedCharacter{{lead, trail}, 2};
}

// These 63 codes map in order to the bytes 0xA1 to 0xDF: U+FF9F is 0x3E past the first and gives
// 0xDF.
bool IsHalfWidthKatakana(char32_t code) { return code >= 0xFF61 && code <= 0xFF9F; }

std::optional<EncodedCharacter> EncodeShiftJis(char32_t code) {
  if (code < 0x80) return OneByte(code);
  if (IsHalfWidthKatakana(code)) return OneByte(0xA1 + (code - 0xFF61));
  return FromReverse(name_tables::kShiftJisByCode, code);
}

std::optional<EncodedCharacter> EncodeEucJp(char32_t code) {
  if (code < 0x80) return OneByte(code);
  if (IsHalfWidthKatakana(code)) {
    return EncodedCharacter{{0x8E, static_cast<std::uint8_t>(0xA1 + (code - 0xFF61))}, 2};
  }
  // The shorter JIS X 0208 form is tried first; the second table is asked only on a miss, and its
  // codes take the 0x8F prefix and three bytes.
  if (std::optional<EncodedCharacter> x0208 = FromReverse(name_tables::kEucJpX0208ByCode, code)) {
    return x0208;
  }
  return FromReverse(name_tables::kEucJpX0212ByCode, code, 0x8F);
}

std::optional<EncodedCharacter> EncodeMacRoman(char32_t code) {
  if (code < 0x80) return OneByte(code);
  // 128 codes: a search costs no more than a table turned round.
  const std::uint16_t(&high)[128] = name_tables::kMacRomanHigh[0];
  for (std::uint32_t i = 0; i < 128; ++i) {
    // `code` is at least 0x80 here, so a 0 that marks a hole in the table cannot match.
    if (high[i] == code) return OneByte(0x80 + i);
  }
  return std::nullopt;
}

std::optional<EncodedCharacter> EncodeUtf8(char32_t code) {
  // Utf8Sequence refuses the same codes, so nothing is written that could not be read back.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  EncodedCharacter out{};
  if (code < 0x80) {
    out.bytes[0] = static_cast<std::uint8_t>(code);
    out.length = 1;
  } else if (code < 0x800) {
    out = {{static_cast<std::uint8_t>(0xC0 | code >> 6),
            static_cast<std::uint8_t>(0x80 | (code & 0x3F))},
           2};
  } else if (code < 0x10000) {
    out = {{static_cast<std::uint8_t>(0xE0 | code >> 12),
            static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F)),
            static_cast<std::uint8_t>(0x80 | (code & 0x3F))},
           3};
  } else {
    out = {{static_cast<std::uint8_t>(0xF0 | code >> 18),
            static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F)),
            static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F)),
            static_cast<std::uint8_t>(0x80 | (code & 0x3F))},
           4};
  }
  return out;
}

// Does not screen controls itself: Latin-1 here would write U+0085 as a byte. EncodeCharacter has
// to come first.
std::optional<EncodedCharacter> EncodeAny(char32_t code, NameEncoding encoding) {
  switch (encoding) {
    case NameEncoding::kCp437: {
      char byte = 0;
      if (!Cp437CodeOf(code, byte)) return std::nullopt;
      return OneByte(static_cast<std::uint8_t>(byte));
    }
    case NameEncoding::kShiftJis:
      return EncodeShiftJis(code);
    case NameEncoding::kEucJp:
      return EncodeEucJp(code);
    case NameEncoding::kLatin1:
      if (code > 0xFF) return std::nullopt;
      return OneByte(code);
    case NameEncoding::kMacRoman:
      return EncodeMacRoman(code);
    case NameEncoding::kUtf8:
      return EncodeUtf8(code);
  }
  return std::nullopt;
}

}  // namespace

std::optional<EncodedCharacter> EncodeCharacter(char32_t code, NameEncoding encoding) {
  // Code page 437 has glyphs where the others have controls: it decides
  // alone (its table holds none of them).
  if (encoding != NameEncoding::kCp437 && IsControl(code)) return std::nullopt;
  return EncodeAny(code, encoding);
}

std::optional<Unencodable> AppendEncoded(std::string_view utf8, NameEncoding encoding,
                                         std::string& out) {
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<DecodedCharacter> character = Utf8Sequence(utf8, at);
    // Utf8Sequence is used rather than DecodeCharacter, which would turn a control character into
    // a mere bad byte. `at` counts bytes of `utf8`, not of `out`, which may have grown at another
    // rate.
    if (!character) return Unencodable{at, 0};
    const std::optional<EncodedCharacter> encoded = EncodeCharacter(character->code, encoding);
    if (!encoded) return Unencodable{at, character->code};
    out.append(reinterpret_cast<const char*>(encoded->bytes), encoded->length);
    at += character->length;
  }
  return std::nullopt;
}

std::string UnencodableText(std::string_view utf8, const Unencodable& problem,
                            NameEncoding encoding) {
  char number[16];
  if (problem.code == 0) {
    // Tolerates a position past the end of the text, for which it names byte 0.
    const unsigned byte =
        problem.at < utf8.size() ? static_cast<std::uint8_t>(utf8[problem.at]) : 0;
    std::snprintf(number, sizeof number, "0x%02X", byte);
    return std::string("byte ") + number + " is no UTF-8 character";
  }
  std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(problem.code));
  // A control character is named by number only and never copied into the message.
  if (IsControl(problem.code)) return std::string("a control character (") + number + ")";
  std::string text = "\"";
  AppendUtf8(problem.code, text);
  text += "\" (";
  text += number;
  text += ") has no ";
  text += NameEncodingName(encoding);
  text += " code";
  return text;
}

namespace {

// Appends one stored component, decoded; a decoded "\" or "/" separates
// when `separates` says so, else it is a character a host path cannot hold.
void AppendComponent(std::string_view bytes, NameEncoding encoding, bool backslash_separates,
                     bool slash_separates, char separator, std::string& out) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::optional<DecodedCharacter> character = DecodeCharacter(bytes, at, encoding);
    if (!character) {
      AppendUtf8(kReplacement, out);
      ++at;
      continue;
    }
    at += character->length;
    // Only a single byte is a separator: no multi-byte character is one,
    // whatever its second byte.
    const bool single = character->length == 1;
    // The Shift-JIS kanji 0x95 0x5C has the backslash's value as its second byte; it decodes as
    // one character of length 2, so that byte is never seen here.
    if (single && character->code == '\\') {
      out += backslash_separates ? separator : '_';
    } else if (single && character->code == '/') {
      out += slash_separates ? separator : '_';
    } else {
      AppendUtf8(character->code, out);
    }
  }
}

}  // namespace

std::string DecodeStoredPath(std::string_view stored, StoredPathForm form, NameEncoding encoding,
                             char separator) {
  std::string out;
  std::string_view name = stored;
  if (form.directory_record) {
    // The raw search for 0xFF cannot split a multi-byte character, since none of the encodings
    // read here has 0xFF inside one. In "a\xFFb\xFFc" the last one parts the directory "a\xFFb"
    // from the name "c", giving "a/b/c". Without any, the whole text is the name.
    const std::size_t last = stored.find_last_of('\xFF');
    std::string_view directory = stored.substr(0, last == std::string_view::npos ? 0 : last);
    name = last == std::string_view::npos ? stored : stored.substr(last + 1);
    while (!directory.empty()) {
      const std::size_t cut = directory.find('\xFF');
      AppendComponent(directory.substr(0, cut), encoding, false, true, separator, out);
      out += separator;
      directory = cut == std::string_view::npos ? std::string_view() : directory.substr(cut + 1);
    }
    // The loop ends each component with a separator, so this acts when the directory was empty:
    // "\xFFname" becomes "/name" and keeps its leading separator.
    if (last != std::string_view::npos && (out.empty() || out.back() != separator)) {
      out += separator;
    }
  }
  // Without a name record both "\" and "/" split the name; with one, both become "_".
  const bool base_name = !form.name_record;
  AppendComponent(name, encoding, base_name, base_name, separator, out);
  return out;
}

std::optional<DecodedLink> DecodeStoredLink(std::string_view stored, StoredPathForm form,
                                            NameEncoding encoding, char separator) {
  std::size_t bar = std::string_view::npos;
  // The search decodes as it goes because 0x7C can be a trail byte: Shift-JIS 0x83 0x7C is one
  // katakana, not a bar. The first true "|" ends the search, so later ones belong to the target.
  for (std::size_t at = 0; at < stored.size() && bar == std::string_view::npos;) {
    const std::optional<DecodedCharacter> character = DecodeCharacter(stored, at, encoding);
    if (character && character->length == 1 && character->code == '|') bar = at;
    // An undecodable byte counts as one, the same step AppendComponent takes, so both agree on
    // where characters begin.
    at += character ? character->length : 1;
  }
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view own = stored.substr(0, bar);
  // A 0xFF after the bar belongs to the target, so the link's own path has a directory only if one
  // stands before it.
  const StoredPathForm own_form{form.directory_record && own.find('\xFF') != own.npos,
                                form.name_record};
  DecodedLink link{DecodeStoredPath(own, own_form, encoding, separator), {}};
  const std::string_view target = stored.substr(bar + 1);
  for (std::size_t at = 0; at < target.size();) {
    const std::optional<DecodedCharacter> character = DecodeCharacter(target, at, encoding);
    // Tested before the decoded result, since code page 437, Latin-1 and Mac Roman all read 0xFF
    // as a character. The target gets "/" whatever `separator` is.
    if (static_cast<std::uint8_t>(target[at]) == 0xFF) {
      link.target += '/';
      ++at;
    } else if (!character) {
      AppendUtf8(kReplacement, link.target);
      ++at;
    } else {
      // The length test mirrors AppendComponent's: only a true backslash turns into "/", so
      // "dir\file" becomes "dir/file".
      const bool backslash = character->length == 1 && character->code == '\\';
      if (backslash) {
        link.target += '/';
      } else {
        AppendUtf8(character->code, link.target);
      }
      at += character->length;
    }
  }
  return link;
}

void NameEncodingGuess::Weigh(std::string_view stored, NameEncoding encoding,
                              JapaneseEvidence& evidence) {
  // One bad name rules the encoding out for the whole archive; later names cannot bring it back.
  if (!evidence.valid) return;
  // Starts afresh with each name, so two kana in different names make no run.
  bool previous_kana_or_kanji = false;
  for (std::size_t at = 0; at < stored.size();) {
    const std::uint8_t byte = Byte(stored, at);
    // 0xFF only ever separates a directory record's components here.
    if (byte == 0xFF) {
      previous_kana_or_kanji = false;
      ++at;
      continue;
    }
    const std::optional<DecodedCharacter> character = DecodeCharacter(stored, at, encoding);
    if (!character) {
      evidence.valid = false;
      return;
    }
    at += character->length;
    // Half-width katakana are single bytes in Shift-JIS and code page 437's
    // accented letters there: no evidence either way.
    const bool wide =
        character->length > 1 && !(character->code >= 0xFF61 && character->code <= 0xFF9F);
    // Any single-byte character breaks a run. In "ch\x83teau" the bytes 0x83 0x74 read as one
    // katakana, then "e" resets the flag: any_double is set, run is not.
    if (!wide) {
      previous_kana_or_kanji = false;
      continue;
    }
    // A valid code is not enough: 0x83 0x9F is a Greek capital alpha in Shift-JIS, and one such
    // character discards the encoding.
    if (!IsJapaneseDouble(character->code)) {
      evidence.valid = false;
      return;
    }
    evidence.any_double = true;
    const bool kana_or_kanji = IsKanaOrKanji(character->code);
    if (kana_or_kanji && previous_kana_or_kanji) evidence.run = true;
    previous_kana_or_kanji = kana_or_kanji;
  }
}

void NameEncodingGuess::Add(std::string_view stored, std::uint8_t os_id) {
  // The first nonzero id stays; members from another system do not change it.
  if (os_id_ == 0) os_id_ = os_id;
  // A directory record's 0xFF separators are no characters of any
  // encoding: each component is weighed on its own.
  std::string_view rest = stored;
  while (true) {
    const std::size_t cut = rest.find('\xFF');
    const std::string_view part = rest.substr(0, cut);
    for (const char c : part) beyond_ascii_ = beyond_ascii_ || static_cast<std::uint8_t>(c) >= 0x80;
    // Each flag can only fall, and once false it spares the scan of later names.
    utf8_valid_ = utf8_valid_ && IsValidIn(part, NameEncoding::kUtf8);
    latin1_valid_ = latin1_valid_ && IsValidIn(part, NameEncoding::kLatin1);
    mac_roman_valid_ = mac_roman_valid_ && IsValidIn(part, NameEncoding::kMacRoman);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // Takes the whole stored name, because Weigh steps over the 0xFF separators itself.
  Weigh(stored, NameEncoding::kShiftJis, shift_jis_);
  Weigh(stored, NameEncoding::kEucJp, euc_jp_);
}

NameEncoding NameEncodingGuess::Choose() const {
  // Also the answer when no name was added. Separators do not count as beyond ASCII, since Add
  // tests only the parts between them.
  if (!beyond_ascii_) {
    // Every encoding reads ASCII alike; the system's own is named.
    if (os_id_ == 'A') return NameEncoding::kLatin1;
    if (os_id_ == 'm') return NameEncoding::kMacRoman;
    return NameEncoding::kCp437;
  }
  // Has to precede the Japanese tests, because UTF-8 bytes can be valid there too: C3 A9, "é",
  // reads as two half-width katakana in Shift-JIS.
  if (utf8_valid_) return NameEncoding::kUtf8;
  const bool japanese_system = os_id_ == 'H' || os_id_ == 'T';
  // A run convinces on any system; a lone double-byte character does so only where the headers
  // name a Japanese one.
  const auto japanese = [&](const JapaneseEvidence& evidence) {
    return evidence.valid && (evidence.run || (japanese_system && evidence.any_double));
  };
  // Bytes can pass both Japanese tests, so the order decides: a Unix archive asks EUC-JP first,
  // others Shift-JIS.
  if (os_id_ == 'U' && japanese(euc_jp_)) return NameEncoding::kEucJp;
  if (japanese(shift_jis_)) return NameEncoding::kShiftJis;
  if (japanese(euc_jp_)) return NameEncoding::kEucJp;
  if (os_id_ == 'A' && latin1_valid_) return NameEncoding::kLatin1;
  if (os_id_ == 'm' && mac_roman_valid_) return NameEncoding::kMacRoman;
  // Needs no validity flag: code page 437 has a character for each byte but 0.
  return NameEncoding::kCp437;
}

}  // namespace util
