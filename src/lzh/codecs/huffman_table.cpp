/*
 * Turns a list of code lengths into lookup entries for DecodeHuffman. BuildCanonicalTable has
 * CanonicalCodes check the lengths and find where each length's codes start, then stores entries
 * as PlainLayout packs them. A lone symbol can't pass that check, so it has its own fill.
 */
#include "lzh/codecs/huffman_table.h"

namespace lzh {
namespace {

constexpr std::uint32_t Entry(unsigned symbol, unsigned length) {
  return static_cast<std::uint32_t>(symbol) | static_cast<std::uint32_t>(length) << 16;
}

struct PlainLayout {
  using Entry = std::uint32_t;
  static Entry Leaf(unsigned symbol, unsigned /*code*/, unsigned length) {
    return lzh::Entry(symbol, length);
  }
  static Entry Link(unsigned offset, unsigned width) {
    // The offset must stay below 65536, or it would spill into the width bits.
    return kSecondTable | lzh::Entry(offset, width);
  }
};

}  // namespace

bool CanonicalCodes(const std::uint8_t* lengths, unsigned symbols,
                    unsigned (&next_code)[kLongestCode + 1], unsigned& longest) {
  static_assert(kLongestCode == 16);
  unsigned count[kLongestCode + 1] = {};
  longest = 0;
  for (unsigned s = 0; s < symbols; ++s) {
    if (lengths[s] > kLongestCode) return false;
    ++count[lengths[s]];
    longest = std::max<unsigned>(longest, lengths[s]);
  }
  // Kraft's sum, counted in units of the longest code: exactly full or bad.
  std::int32_t left = 1;
  next_code[0] = 0;
  count[0] = 0;  // unused symbols take no codes
  for (unsigned length = 1, code = 0; length <= kLongestCode; ++length) {
    // Codes still free at this length: lengths {1, 2, 2} leave 1, then 0, with next_code 0 and 2.
    left = 2 * left - static_cast<std::int32_t>(count[length]);
    if (left < 0) return false;
    code = (code + count[length - 1]) << 1;
    next_code[length] = code;
  }
  // With no symbol used, left ends at 65536, so an empty code fails.
  return left == 0;
}

bool BuildHuffmanTable(const std::uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                       std::uint32_t* entries) {
  return BuildCanonicalTable<PlainLayout>(lengths, symbols, primary_bits, entries);
}

void BuildSingleSymbolTable(std::uint16_t symbol, unsigned primary_bits, std::uint32_t* entries) {
  // Length 0 makes DecodeHuffman skip no bits, whatever the index.
  std::fill_n(entries, 1u << primary_bits, Entry(symbol, 0));
}

}  // namespace lzh
