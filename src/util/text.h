#pragma once
// The text and path functions shared by the front end and the engine. None
// keeps state, touches the screen or the file system, or fails; each returns
// a new text. Positions count from 1, 0 standing for "no position".

#include <cstdint>
#include <string_view>

#include "util/short_string.h"

namespace util {

// Text filled with spaces to Width; a longer text loses up to 100 characters
// from position Width on (so a slightly longer one ends in a space).
String255 PadRight(std::string_view text, std::int16_t width);
// Text followed by copies of Fill up to Width characters; never shortened.
String255 PadWithChar(std::string_view text, char fill, std::uint8_t width);
// 1-based position of the last Character in Text, 0 when there is none.
std::uint16_t LastPos(char character, std::string_view text);
// Count copies of Character (Count is at most 120 by contract; 255 at most).
String255 Replicate(char character, std::uint16_t count);
// Only a to z change; bytes above 127 stay as they are.
String255 UpperString(std::string_view text);
// One byte as UpperString changes it: names compare so on DOS.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// A hash of `name` in which the case of ASCII letters does not count.
std::uint32_t FoldedHash(std::string_view name);
// True when `a` and `b` differ at most in the case of ASCII letters.
bool EqualFolded(std::string_view a, std::string_view b);
// Decimal, right-aligned in Width positions (at most 30), never cut.
ShortString<30> LongToStr(std::int32_t number, std::int16_t width);
// Exactly four upper-case hexadecimal digits.
ShortString<4> HexWord(std::uint16_t value);
// Path with "\" appended unless it is empty or ends in ":" or "\".
String255 AddBackslash(std::string_view path);
// The part of Path after its last ":" or "\", at most 64 characters.
ShortString<64> FileNamePart(std::string_view path);

}  // namespace util
