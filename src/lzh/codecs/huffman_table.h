#pragma once
// Engine-internal: decoding tables for canonical prefix codes of up to 16
// bits, shared by the static-Huffman decoders. One lookup of the next
// kPrimaryBits bits gives the symbol and its code length; a code longer than
// that sends the lookup on to a second table indexed by the bits after them.
//
// An entry is the symbol (or the offset of a second table) in bits 0-15, the
// code length (or the second table's index width) in bits 16-20, and
// kSecondTable in bit 31.

#include <cstdint>

#include "lzh/codecs/bit_reader.h"

namespace lzh {

inline constexpr unsigned kLongestCode = 16;

// Entries needed for `symbols` symbols: the primary table, and at most one
// second table of the widest kind per symbol.
constexpr unsigned HuffmanTableEntries(unsigned symbols, unsigned primary_bits) {
  const unsigned primary = 1u << primary_bits;
  const unsigned second_tables = symbols < primary ? symbols : primary;
  return primary + second_tables * (1u << (kLongestCode - primary_bits));
}

inline constexpr std::uint32_t kSecondTable = 0x80000000u;

// Fills `entries` from one code length per symbol (0: unused). False, and
// `entries` unusable, when a length exceeds kLongestCode or the lengths do
// not describe a complete code (over-subscribed, incomplete, or empty).
bool BuildHuffmanTable(const std::uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                       std::uint32_t* entries);

// The degenerate code of one symbol, decoded without consuming a bit.
void BuildSingleSymbolTable(std::uint16_t symbol, unsigned primary_bits, std::uint32_t* entries);

// One symbol; the reader must hold at least kLongestCode bits.
template <unsigned kPrimaryBits>
inline unsigned DecodeHuffman(const std::uint32_t* entries, BitReader& bits) {
  std::uint32_t entry = entries[bits.Peek() >> (64 - kPrimaryBits)];
  if (entry & kSecondTable) [[unlikely]] {
    const unsigned width = (entry >> 16) & 31;
    entry = entries[(entry & 0xFFFF) + ((bits.Peek() << kPrimaryBits) >> (64 - width))];
  }
  bits.Skip((entry >> 16) & 31);
  return entry & 0xFFFF;
}

}  // namespace lzh
