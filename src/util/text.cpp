#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace util {
namespace {

// Code 0 belongs to the set so that an empty text, whose last character is
// taken as code 0, counts as ending in a separator.
bool IsPathSeparator(char c) { return c == '\0' || c == ':' || c == '\\'; }

// Eight bytes of `text` from `at`, as one word.
std::uint64_t WordAt(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// The one to seven bytes of `text` from `at` to its end, the rest of the
// word 0. A text of eight bytes or more gives its last eight, shifted.
std::uint64_t TailAt(std::string_view text, std::size_t at) {
  const std::size_t count = text.size() - at;
  if (text.size() >= 8) return WordAt(text, text.size() - 8) >> (8 * (8 - count));
  std::uint64_t word = 0;
  for (std::size_t i = count; i > 0; --i) {
    word = word << 8 | static_cast<unsigned char>(text[at + i - 1]);
  }
  return word;
}

// UpperAscii on each byte of a word: a byte below 0x80 with its low seven
// bits in 'a'..'z' loses 0x20; no sum carries into the next byte.
std::uint64_t UpperAsciiWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const std::uint64_t low_bits = word & ~kHighBits;
  const std::uint64_t from_a = low_bits + kOnes * (0x80 - 'a');
  const std::uint64_t past_z = low_bits + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = from_a & ~past_z & ~word & kHighBits;
  return word - (lower >> 2);
}

}  // namespace

String255 PadRight(std::string_view text, std::int16_t width) {
  String255 result(text);
  if (width < 1) width = 1;  // callers pass 1 to 255; a position below 1 means 1
  const auto target = static_cast<std::size_t>(width);
  if (result.Length() > target) result.Erase(target - 1, 100);
  while (result.Length() < target && result.Length() < String255::kMaxLength) result.Append(' ');
  return result;
}

String255 PadWithChar(std::string_view text, char fill, std::uint8_t width) {
  String255 result(text);
  while (result.Length() < width) result.Append(fill);
  return result;
}

std::uint16_t LastPos(char character, std::string_view text) {
  std::size_t position = std::min<std::size_t>(text.size(), 255);
  while (position > 0 && text[position - 1] != character) --position;
  return static_cast<std::uint16_t>(position);
}

String255 Replicate(char character, std::uint16_t count) {
  String255 result;
  for (std::uint16_t i = 0; i < count && result.Length() < String255::kMaxLength; ++i) {
    result.Append(character);
  }
  return result;
}

String255 UpperString(std::string_view text) {
  String255 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) result[i] = UpperAscii(result[i]);
  return result;
}

// Names are hashed and compared eight bytes at a time: every member of an
// extraction goes through several of these.
std::uint32_t FoldedHash(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = name.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    hash = (hash ^ UpperAsciiWord(WordAt(name, at))) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (at < name.size()) hash = (hash ^ UpperAsciiWord(TailAt(name, at))) * kMultiplier;
  hash = (hash ^ (hash >> 32)) * kMultiplier;
  return static_cast<std::uint32_t>(hash >> 32);
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t at = 0;
  for (; at + 8 <= a.size(); at += 8) {
    if (UpperAsciiWord(WordAt(a, at)) != UpperAsciiWord(WordAt(b, at))) return false;
  }
  return at == a.size() || UpperAsciiWord(TailAt(a, at)) == UpperAsciiWord(TailAt(b, at));
}

ShortString<30> LongToStr(std::int32_t number, std::int16_t width) {
  // Digits are produced from the magnitude as an unsigned value so that the
  // most negative number has no overflow.
  char digits[12];
  std::size_t count = 0;
  std::uint32_t magnitude =
      number < 0 ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) digits[count++] = '-';

  ShortString<30> result;
  const std::size_t target = static_cast<std::size_t>(std::clamp<std::int16_t>(width, 0, 30));
  for (std::size_t pad = count; pad < target; ++pad) result.Append(' ');
  while (count > 0) result.Append(digits[--count]);
  return result;
}

ShortString<4> HexWord(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  ShortString<4> result;
  for (int shift = 12; shift >= 0; shift -= 4) result.Append(kDigits[(value >> shift) & 0xF]);
  return result;
}

String255 AddBackslash(std::string_view path) {
  String255 result(path);
  if (!IsPathSeparator(result.Last())) result.Append('\\');
  return result;
}

ShortString<64> FileNamePart(std::string_view path) {
  std::size_t position = std::min<std::size_t>(path.size(), 255);
  while (position > 0 && !IsPathSeparator(path[position - 1])) --position;
  return ShortString<64>(path.substr(position));
}

}  // namespace util
