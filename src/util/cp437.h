#pragma once
// Code page 437 on a Unicode host. Every one of the 256 codes has its PC
// glyph: 1 to 31 and 127 are the graphic symbols (smileys, arrows, the house),
// not control characters; 0 shows as a plain blank (U+0020) and 255 as the
// no-break space (U+00A0) that it is in the code page. glibc's iconv maps the
// low codes to controls, so the table is the program's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util {

// The UTF-8 form of one code page 437 byte.
std::string_view Cp437ToUtf8(std::uint8_t code);
// Appends the UTF-8 form of every byte of `text` to `out`.
void AppendCp437AsUtf8(std::string_view cp437_text, std::string& out);
// The UTF-8 form of a whole text, for the terminal and messages.
std::string Cp437AsUtf8(std::string_view cp437_text);
// The length in bytes of that form, without making it.
std::size_t Cp437AsUtf8Length(std::string_view cp437_text);
// The reverse: replaces `cp437_out` with the codes whose glyphs `utf8` holds
// (U+0020 gives the space, 32). False when the text is not valid UTF-8 or a
// character has no glyph in the code page (a control character, say).
bool Utf8ToCp437(std::string_view utf8, std::string& cp437_out);
// The code whose glyph is `code_point`, as Utf8ToCp437 takes it; false when
// none is.
bool Cp437CodeOf(char32_t code_point, char& code);

}  // namespace util
