#include "util/cp437.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace util {
namespace {

// The glyph of every code as a Unicode code point. Code 0 shows as a plain
// blank (U+0020) and code 255 as the no-break space (U+00A0) that it is in
// code page 437, so that the reverse mapping can tell 255 from 32.
// clang-format off
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00: the PC's graphic symbols, not control characters
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
};

constexpr Utf8Glyph EncodeUtf8(char32_t code_point) {
  Utf8Glyph glyph;
  if (code_point < 0x80) {
    glyph.bytes[0] = static_cast<char>(code_point);
    glyph.length = 1;
  } else if (code_point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 2;
  } else {
    // Every glyph of the table lies below U+10000.
    glyph.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> BuildUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t code = 0; code < 256; ++code) table[code] = EncodeUtf8(kCodePoints[code]);
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = BuildUtf8Table();

// Printable ASCII is itself in UTF-8: names are mostly that, and go over in
// runs rather than a glyph lookup a byte.
bool IsPlain(char c) { return c >= 0x20 && c < 0x7F; }

// Whether all eight bytes of `word` are plain. A byte below 0x20 borrows
// into its top bit when 0x20 is taken from it; a byte of 0x7F or more has
// that bit or gets it when 1 is added. A borrow or carry that crosses into
// the next byte starts only at a byte that is not plain itself.
bool AllPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTopBits = 0x8080808080808080;
  return (((word - 0x20 * kOnes) | (word + kOnes) | word) & kTopBits) == 0;
}

// The end of the run of plain bytes that starts at `from`, eight bytes at
// a time while that many remain.
std::size_t PlainRunEnd(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (text.size() - end >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + end, sizeof word);
    if (!AllPlain(word)) break;
    end += sizeof word;
  }
  while (end < text.size() && IsPlain(text[end])) ++end;
  return end;
}

// Decodes one UTF-8 sequence at `text[index]`, advancing `index`; false for a
// malformed, overlong or surrogate sequence.
bool DecodeUtf8(std::string_view text, std::size_t& index, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x80) {
    code_point = lead;
    ++index;
    return true;
  }
  std::size_t extra = 0;
  char32_t smallest = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    smallest = 0x80;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    smallest = 0x800;
    value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    smallest = 0x10000;
    value = lead & 0x07u;
  } else {
    return false;
  }
  if (text.size() - index <= extra) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[index + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  index += extra + 1;
  code_point = value;
  return true;
}

// The code whose glyph is `code_point`. U+0020 is the space (32), not code 0.
bool FindCode(char32_t code_point, char& code) {
  if (code_point >= 0x20 && code_point < 0x7F) {
    code = static_cast<char>(code_point);
    return true;
  }
  for (std::size_t candidate = 1; candidate < 256; ++candidate) {
    if (kCodePoints[candidate] == code_point) {
      code = static_cast<char>(candidate);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t code) {
  const Utf8Glyph& glyph = kUtf8[code];
  return {glyph.bytes.data(), glyph.length};
}

void AppendCp437AsUtf8(std::string_view cp437_text, std::string& out) {
  std::size_t index = 0;
  while (index < cp437_text.size()) {
    const std::size_t end = PlainRunEnd(cp437_text, index);
    out.append(cp437_text.substr(index, end - index));
    if (end == cp437_text.size()) break;
    out.append(Cp437ToUtf8(static_cast<std::uint8_t>(cp437_text[end])));
    index = end + 1;
  }
}

std::string Cp437AsUtf8(std::string_view cp437_text) {
  std::string out;
  AppendCp437AsUtf8(cp437_text, out);
  return out;
}

std::size_t Cp437AsUtf8Length(std::string_view cp437_text) {
  std::size_t length = 0;
  std::size_t index = 0;
  while (index < cp437_text.size()) {
    const std::size_t end = PlainRunEnd(cp437_text, index);
    length += end - index;
    if (end == cp437_text.size()) break;
    length += kUtf8[static_cast<std::uint8_t>(cp437_text[end])].length;
    index = end + 1;
  }
  return length;
}

bool Cp437CodeOf(char32_t code_point, char& code) { return FindCode(code_point, code); }

bool Utf8ToCp437(std::string_view utf8, std::string& cp437_out) {
  cp437_out.clear();
  std::size_t index = 0;
  while (index < utf8.size()) {
    char32_t code_point = 0;
    char code = 0;
    if (!DecodeUtf8(utf8, index, code_point) || !FindCode(code_point, code)) return false;
    cp437_out.push_back(code);
  }
  return true;
}

}  // namespace util
