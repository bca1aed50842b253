#pragma once
// The tables behind the name encodings, generated from published mappings
// by make_name_tables.py. 0 marks a code that no name holds.

#include <cstdint>

namespace util::name_tables {

// Shift-JIS (cp932) double-byte codes: lead bytes 0x81-0x9F then 0xE0-0xFC,
// trail bytes 0x40-0xFC.
extern const std::uint16_t kShiftJisDouble[60][189];
// EUC-JP: JIS X 0208 (two bytes 0xA1-0xFE) and JIS X 0212 (0x8F and two
// such bytes), each row and column from 0xA1.
extern const std::uint16_t kEucJpX0208[94][94];
extern const std::uint16_t kEucJpX0212[94][94];
// Mac Roman's codes 0x80-0xFF (below, ASCII).
extern const std::uint16_t kMacRomanHigh[1][128];

// The same tables turned round, for writing names: each character beyond
// ASCII that a table holds, with its two bytes (lead first), sorted by
// code point. A character with two codes has the one its codec writes.
struct CodeBytes {
  std::uint16_t code;
  std::uint16_t bytes;
};
extern const CodeBytes kShiftJisByCode[7326];
extern const CodeBytes kEucJpX0208ByCode[6879];
// Only what JIS X 0208 lacks; written after 0x8F.
extern const CodeBytes kEucJpX0212ByCode[6066];

}  // namespace util::name_tables
