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
// second table of the widest kind per two symbols (a complete code fills
// each primary entry it sends on with two codes at least).
constexpr unsigned HuffmanTableEntries(unsigned symbols, unsigned primary_bits) {
  const unsigned primary = 1u << primary_bits;
  const unsigned second_tables = symbols / 2 < primary ? symbols / 2 : primary;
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
template <typename Layout>
bool BuildCanonicalTable(const std::uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                         typename Layout::Entry* entries) {
  unsigned next_code[kLongestCode + 1];
  unsigned longest = 0;
  if (!CanonicalCodes(lengths, symbols, next_code, longest)) return false;
  const unsigned primary_size = 1u << primary_bits;
  const unsigned second_bits = longest > primary_bits ? longest - primary_bits : 0;
  // Canonical codes grow with their length, so the codes longer than the
  // primary lookup take the top of the code space: every primary entry from
  // the first one they start leads to a second table, in order.
  const unsigned first_linked = second_bits != 0 ? next_code[primary_bits + 1] >> 1 : primary_size;
  for (unsigned i = first_linked; i < primary_size; ++i) {
    entries[i] = Layout::Link(primary_size + ((i - first_linked) << second_bits), second_bits);
  }
  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    const unsigned code = next_code[length]++;
    const typename Layout::Entry leaf = Layout::Leaf(s, code, length);
    if (length <= primary_bits) {
      const unsigned shift = primary_bits - length;
      std::fill_n(entries + (code << shift), 1u << shift, leaf);
      continue;
    }
    const unsigned head = code >> (length - primary_bits);
    const unsigned low = code & ((1u << (length - primary_bits)) - 1);
    const unsigned shift = longest - length;
    std::fill_n(entries + primary_size + ((head - first_linked) << second_bits) + (low << shift),
                1u << shift, leaf);
  }
  return true;
}

}  // namespace lzh
