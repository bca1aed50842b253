#pragma once
// Engine-internal: decoding tables for canonical prefix codes of up to 16
// bits, shared by the static-Huffman decoders. One lookup of the next
// kPrimaryBits bits gives the symbol and its code length; a code longer than
// that sends the lookup on to a second table indexed by the bits after them.
//
// An entry is the symbol (or the offset of a second table) in bits 0-15, the
// code length (or the second table's index width) in bits 16-20, and
// kSecondTable in bit 31. BuildCanonicalTable fills tables of other entry
// layouts the same way.

#include <algorithm>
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

// The next code for each length, in canonical order; false when the lengths
// do not describe a complete code. `longest` becomes the longest length used.
bool CanonicalCodes(const std::uint8_t* lengths, unsigned symbols,
                    unsigned (&next_code)[kLongestCode + 1], unsigned& longest);

// BuildHuffmanTable for any entry layout, as `Layout` makes entries:
//   Layout::Entry                       the entry type
//   Layout::Leaf(symbol, code, length)  the entry of a symbol's code (its
//                                       `length` bits, most significant first)
//   Layout::Link(offset, width)         a primary entry that sends the lookup
//                                       to the second table at `offset`
//   Layout::LinkOffset(entry)           that offset back
// No real entry may have all its bits set.
template <typename Layout>
bool BuildCanonicalTable(const std::uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                         typename Layout::Entry* entries) {
  using Entry = typename Layout::Entry;
  unsigned next_code[kLongestCode + 1];
  unsigned longest = 0;
  if (!CanonicalCodes(lengths, symbols, next_code, longest)) return false;
  // Marks primary entries that no code has claimed yet.
  constexpr Entry kUnclaimed = static_cast<Entry>(~Entry{0});
  const unsigned primary_size = 1u << primary_bits;
  const unsigned second_bits = longest > primary_bits ? longest - primary_bits : 0;
  if (second_bits != 0) std::fill_n(entries, primary_size, kUnclaimed);
  unsigned next_free = primary_size;
  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    const unsigned code = next_code[length]++;
    const Entry leaf = Layout::Leaf(s, code, length);
    if (length <= primary_bits) {
      const unsigned shift = primary_bits - length;
      std::fill_n(entries + (code << shift), 1u << shift, leaf);
      continue;
    }
    Entry& head = entries[code >> (length - primary_bits)];
    if (head == kUnclaimed) {
      head = Layout::Link(next_free, second_bits);
      next_free += 1u << second_bits;
    }
    const unsigned low = code & ((1u << (length - primary_bits)) - 1);
    const unsigned shift = longest - length;
    std::fill_n(entries + Layout::LinkOffset(head) + (low << shift), 1u << shift, leaf);
  }
  return true;
}

}  // namespace lzh
