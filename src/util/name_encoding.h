#pragma once
// Member names in the encoding their archiver wrote them in: code page 437
// (DOS), Shift-JIS (cp932, Japanese DOS and Windows), EUC-JP (Japanese
// Unix), Latin-1 (the Amiga), Mac Roman (the Macintosh) or UTF-8, read into
// UTF-8, and the host's UTF-8 names written in them. The tables come from
// published mappings (name_tables.cpp). Paths are split after decoding, so
// the second byte of a double-byte character is never taken for a
// separator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

enum class NameEncoding : std::uint8_t { kCp437, kShiftJis, kEucJp, kLatin1, kMacRoman, kUtf8 };

// The option's spelling: "cp437", "shift-jis", "euc-jp", "latin-1",
// "mac-roman", "utf-8".
std::string_view NameEncodingName(NameEncoding encoding);
// The encoding of such a spelling (ASCII case ignored), or nothing.
std::optional<NameEncoding> NameEncodingNamed(std::string_view name);

// One character of `bytes` at `at`: its code point and how many bytes it
// takes. Nothing when the bytes there begin no character of the encoding
// (a control character included: no name holds one).
struct DecodedCharacter {
  char32_t code;
  std::uint8_t length;
};
std::optional<DecodedCharacter> DecodeCharacter(std::string_view bytes, std::size_t at,
                                                NameEncoding encoding);

// Whether every byte of `bytes` is part of a character of the encoding.
bool IsValidIn(std::string_view bytes, NameEncoding encoding);

// Appends the UTF-8 form of `code`.
void AppendUtf8(char32_t code, std::string& out);

// Appends the UTF-8 form of `bytes`; a byte that begins no character becomes
// U+FFFD. Answers whether none did.
bool AppendDecoded(std::string_view bytes, NameEncoding encoding, std::string& out);

// The bytes of one character in an encoding, the code the reader above
// decodes back to it: what a writer stores. Nothing when the encoding has
// no code for it (a control character included: DecodeCharacter reads
// none).
struct EncodedCharacter {
  std::uint8_t bytes[4];
  std::uint8_t length;
};
std::optional<EncodedCharacter> EncodeCharacter(char32_t code, NameEncoding encoding);

// The first character of a UTF-8 text that stops its writing in an
// encoding: at byte `at`, `code` (0 when the bytes there are no UTF-8
// character).
struct Unencodable {
  std::size_t at;
  char32_t code;
};

// Appends `utf8` written in `encoding` to `out`; nothing when every
// character has a code, else the first that has none (`out` then holds the
// bytes before it). DecodeCharacter reads every text so written back to
// `utf8`.
std::optional<Unencodable> AppendEncoded(std::string_view utf8, NameEncoding encoding,
                                         std::string& out);

// Why: "\"é\" (U+00E9) has no shift-jis code", "a control character
// (U+001B)", "byte 0xE9 is no UTF-8 character".
std::string UnencodableText(std::string_view utf8, const Unencodable& problem,
                            NameEncoding encoding);

// Where a stored path's bytes came from, which decides what separates its
// components (as the Unix readers of these archives take them):
// - in a base name (level 0, or a level-1 header's own name field), "\" and
//   "/" separate and 0xFF is a character;
// - in a directory record, 0xFF and "/" separate and "\" is a character;
// - in a name record, nothing separates.
// A stored path of records is the directory record, 0xFF, and the name.
struct StoredPathForm {
  bool directory_record = false;  // the bytes up to the last 0xFF
  bool name_record = false;       // the name came from a name record
};

// The UTF-8 path of a stored one, its components joined by `separator`
// (kept empty, ".", ".." and all, for the caller's path rules). A "\" or
// "/" that is a character of a name, not a separator, becomes "_": a host
// path could not hold it.
std::string DecodeStoredPath(std::string_view stored, StoredPathForm form, NameEncoding encoding,
                             char separator = '/');

// A symbolic link's stored path, "name|target", read in two halves: the
// link's own path, by the rules of DecodeStoredPath, and its target as the
// link is to hold it ("\\" and 0xFF between its components become "/").
// Nothing when no "|" character (after decoding) is in the path.
struct DecodedLink {
  std::string path;
  std::string target;
};
std::optional<DecodedLink> DecodeStoredLink(std::string_view stored, StoredPathForm form,
                                            NameEncoding encoding, char separator = '/');

// The choice of `auto`, made once per archive from every member's stored
// name and the systems the headers name. The rule, in order:
//  1. every name valid UTF-8 and one with a character beyond ASCII: UTF-8;
//  2. every name valid Shift-JIS, every double-byte character Japanese
//     (kana, kanji, Japanese punctuation, full-width forms) and somewhere
//     two kana or kanji in a row (a lone one is too often a code page 437
//     accented letter before a letter: "ch\x83teau"), or any double-byte
//     character on Human68k or Towns OS: Shift-JIS;
//  3. the same test for EUC-JP: EUC-JP (tried before Shift-JIS when the
//     headers name Unix);
//  4. a name beyond ASCII, every name valid Latin-1, the Amiga: Latin-1;
//  5. the same with Mac Roman and the Macintosh: Mac Roman;
//  6. else code page 437, the DOS archivers' own.
class NameEncodingGuess {
 public:
  // One member's stored name bytes and the system its header names (0 for
  // none).
  void Add(std::string_view stored, std::uint8_t os_id);
  NameEncoding Choose() const;

 private:
  struct JapaneseEvidence {
    bool valid = true;
    bool any_double = false;  // a double-byte Japanese character
    bool run = false;         // two kana or kanji in a row
  };
  static void Weigh(std::string_view stored, NameEncoding encoding, JapaneseEvidence& evidence);

  bool utf8_valid_ = true;
  bool beyond_ascii_ = false;
  bool latin1_valid_ = true;
  bool mac_roman_valid_ = true;
  JapaneseEvidence shift_jis_;
  JapaneseEvidence euc_jp_;
  std::uint8_t os_id_ = 0;  // the first header's that names one
};

}  // namespace util
