#pragma once
// What the encoders share: the hash of a match's first three bytes, the
// length two positions agree for, and the bit accumulator that writes codes
// most significant bit first. Each encoder keeps its own trees and state.

#include <bit>
#include <cstdint>
#include <cstring>

namespace lzh::encoding {

template <unsigned kHashBits>
inline std::uint32_t Hash3(const std::uint8_t* bytes) {
  const std::uint32_t key = static_cast<std::uint32_t>(bytes[0]) << 16 |
                            static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
  return (key * 2654435761u) >> (32 - kHashBits);
}

// Length of the common prefix of `a` and `b`, at most `limit`; reads up to
// eight bytes past `limit` (the buffer's slack).
inline unsigned CommonLength(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
  unsigned length = 0;
  while (length < limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + length, sizeof x);
    std::memcpy(&y, b + length, sizeof y);
    if (const std::uint64_t differs = x ^ y; differs != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        length += static_cast<unsigned>(std::countr_zero(differs)) / 8;
      } else {
        length += static_cast<unsigned>(std::countl_zero(differs)) / 8;
      }
      return length < limit ? length : limit;
    }
    length += 8;
  }
  return limit;
}

// Appends the low `length` bits of `code` (length <= 32, higher bits zero)
// to the `count` pending bits at the bottom of `bits`, and writes a whole
// 32-bit word to `out` whenever one is full.
inline void PutBits(std::uint64_t& bits, unsigned& count, std::uint8_t*& out, std::uint32_t code,
                    unsigned length) {
  bits = (bits << length) | code;
  count += length;
  if (count >= 32) {
    count -= 32;
    const auto word = static_cast<std::uint32_t>(bits >> count);
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
    out[3] = static_cast<std::uint8_t>(word);
    out += 4;
  }
}

}  // namespace lzh::encoding
