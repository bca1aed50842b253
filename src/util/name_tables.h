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

}  // namespace util::name_tables
