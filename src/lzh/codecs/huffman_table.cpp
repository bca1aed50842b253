#include "lzh/codecs/huffman_table.h"

#include <algorithm>

namespace lzh {
namespace {

constexpr std::uint32_t Entry(unsigned symbol, unsigned length) {
  return static_cast<std::uint32_t>(symbol) | static_cast<std::uint32_t>(length) << 16;
}

// Marks primary entries that no code has claimed yet; a real entry never has
// all its bits set.
constexpr std::uint32_t kUnclaimed = 0xFFFFFFFFu;

}  // namespace

bool BuildHuffmanTable(const std::uint8_t* lengths, unsigned symbols, unsigned primary_bits,
                       std::uint32_t* entries) {
  unsigned count[kLongestCode + 1] = {};
  unsigned longest = 0;
  for (unsigned s = 0; s < symbols; ++s) {
    if (lengths[s] > kLongestCode) return false;
    ++count[lengths[s]];
    longest = std::max<unsigned>(longest, lengths[s]);
  }
  // Kraft's sum, counted in units of the longest code: exactly full or bad.
  std::int32_t left = 1;
  unsigned next_code[kLongestCode + 1] = {};
  count[0] = 0;  // unused symbols take no codes
  for (unsigned length = 1, code = 0; length <= kLongestCode; ++length) {
    left = 2 * left - static_cast<std::int32_t>(count[length]);
    if (left < 0) return false;
    code = (code + count[length - 1]) << 1;
    next_code[length] = code;
  }
  if (left != 0) return false;

  const unsigned primary_size = 1u << primary_bits;
  const unsigned second_bits = longest > primary_bits ? longest - primary_bits : 0;
  if (second_bits != 0) std::fill_n(entries, primary_size, kUnclaimed);
  unsigned next_free = primary_size;
  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    const unsigned code = next_code[length]++;
    if (length <= primary_bits) {
      const unsigned shift = primary_bits - length;
      std::fill_n(entries + (code << shift), 1u << shift, Entry(s, length));
      continue;
    }
    std::uint32_t& head = entries[code >> (length - primary_bits)];
    if (head == kUnclaimed) {
      head = kSecondTable | Entry(next_free, second_bits);
      next_free += 1u << second_bits;
    }
    const unsigned low = code & ((1u << (length - primary_bits)) - 1);
    const unsigned shift = longest - length;
    std::fill_n(entries + (head & 0xFFFF) + (low << shift), 1u << shift, Entry(s, length));
  }
  return true;
}

void BuildSingleSymbolTable(std::uint16_t symbol, unsigned primary_bits, std::uint32_t* entries) {
  std::fill_n(entries, 1u << primary_bits, Entry(symbol, 0));
}

}  // namespace lzh
