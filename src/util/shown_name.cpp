/*
 * Turns a host name into text for a terminal by walking it one UTF-8 character at a time. Each
 * step measures the character, then either copies it unchanged or, when it is malformed or a
 * control, writes its bytes as backslash escapes.
 */
#include "util/shown_name.h"

#include <algorithm>
#include <iterator>

namespace util {

namespace {

// Bytes of a well-formed UTF-8 character starting at `at`, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  // C0h and C1h could only start overlong forms of ASCII, and leads above F4h would lie beyond
  // U+10FFFF, so for these the length stays 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // A sequence cut off by the end of the name counts as malformed; this also keeps the loop below
  // inside the text.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  // U+0080 to U+009F: C1 controls, CSI among them.
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

void AppendEscaped(std::string& shown, std::string_view bytes) {
  static constexpr char kNamed[][3] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                       {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {'\x1b', 'e'}};
  for (const char byte : bytes) {
    shown += '\\';
    const auto* named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                     [byte](const char* pair) { return pair[0] == byte; });
    if (named != std::end(kNamed)) {
      shown += (*named)[1];
      continue;
    }
    const auto value = static_cast<unsigned char>(byte);
    // Always three octal digits, so a digit that follows in the name cannot be read as part of the
    // escape: 9Bh is 155 and gives \233.
    shown += static_cast<char>('0' + (value >> 6));
    shown += static_cast<char>('0' + ((value >> 3) & 7));
    shown += static_cast<char>('0' + (value & 7));
  }
}

}  // namespace

std::string ShownHostName(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8Length(name, at);
    // A malformed byte is taken alone, so the walk always advances and can pick up a good
    // character right after it.
    const std::string_view character = name.substr(at, length == 0 ? 1 : length);
    if (length == 0 || IsControl(character)) {
      AppendEscaped(shown, character);
    } else {
      shown += character;
    }
    at += character.size();
  }
  return shown;
}

}  // namespace util
