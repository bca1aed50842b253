#pragma once
// "-lh1-" streams written token by token for the tests: literals and
// matches encoded on the model as the decoder will count them, and the
// bytes they stand for by the format's plain definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/codecs/adaptive_model.h"

namespace lzh::method1_tokens {

struct Token {
  unsigned length;  // 0: a literal
  unsigned value;   // the byte, or the offset 0..4095
};
inline Token Literal(unsigned byte) { return {0, byte}; }
inline Token Match(unsigned length, unsigned offset) { return {length, offset}; }

class BitWriter {
 public:
  void Put(unsigned value, unsigned bits) {
    while (bits-- != 0) PutBit((value >> bits) & 1);
  }
  void PutBit(unsigned bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 0x80 >> used_ % 8);
    ++used_;
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// The offset's upper six bits in their canonical prefix code: lengths 3 (for
// 0), 4 (1..3), 5 (4..11), 6 (12..23), 7 (24..47), 8 (48..63), assigned in
// increasing order from all zeros.
inline unsigned OffsetCodeBits(unsigned high) {
  return high < 1 ? 3 : high < 4 ? 4 : high < 12 ? 5 : high < 24 ? 6 : high < 48 ? 7 : 8;
}

inline void PutOffset(BitWriter& out, unsigned offset) {
  unsigned code = 0;
  for (unsigned high = 1; high <= offset >> 6; ++high) {
    code = (code + 1) << (OffsetCodeBits(high) - OffsetCodeBits(high - 1));
  }
  out.Put(code, OffsetCodeBits(offset >> 6));
  out.Put(offset & 63, 6);
}

// The symbol's code in the current tree, then counted as the decoder will.
inline void PutSymbol(AdaptiveModel& model, BitWriter& out, unsigned symbol) {
  std::string code;
  for (unsigned node = LeafOf(model, symbol); node != kRootNode; node = ParentOf(model, node)) {
    code.insert(code.begin(), (node & 1) != 0 ? '1' : '0');
  }
  for (char bit : code) out.PutBit(bit == '1' ? 1 : 0);
  UpdateModel(model, static_cast<std::uint16_t>(symbol));
}

inline std::vector<std::uint8_t> Encode(const std::vector<Token>& tokens) {
  AdaptiveModel model;
  ResetModel(model);
  BitWriter out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      PutSymbol(model, out, t.value);
    } else {
      PutSymbol(model, out, t.length + 253);
      PutOffset(out, t.value);
    }
  }
  return out.Bytes();
}

// LZSS as the format defines it, on a plain history: a match copies from
// offset + 1 bytes back, byte by byte; the 4036 bytes before the start are
// spaces (what lies further back is left from an earlier member).
inline std::vector<std::uint8_t> Reference(const std::vector<Token>& tokens) {
  std::vector<std::uint8_t> out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.push_back(static_cast<std::uint8_t>(t.value));
      continue;
    }
    for (unsigned n = 0; n < t.length; ++n) {
      const long from = static_cast<long>(out.size()) - static_cast<long>(t.value) - 1;
      EXPECT_GE(from, -4036) << "the token reaches before the preset window";
      out.push_back(from < 0 ? ' ' : out[static_cast<std::size_t>(from)]);
    }
  }
  return out;
}

// Literals from `alphabet` letters and, every `match_every` tokens on
// average, matches whose source stays inside the preset or produced window.
inline std::vector<Token> RandomTokens(unsigned count, std::uint32_t seed, unsigned alphabet,
                                       unsigned match_every) {
  std::vector<Token> tokens;
  unsigned produced = 0;
  for (unsigned n = 0; n < count; ++n) {
    seed = seed * 1103515245 + 12345;
    const unsigned r = seed >> 16;
    if (r % match_every == 0) {
      const unsigned length = 3 + (r >> 3) % 58;
      tokens.push_back(Match(length, (seed >> 3) % std::min(4096u, produced + 4036)));
      produced += length;
    } else {
      tokens.push_back(Literal(alphabet >= 256 ? r & 0xFF : 'a' + r % alphabet));
      ++produced;
    }
  }
  return tokens;
}

inline std::int32_t SizeOf(const std::vector<Token>& tokens) {
  return static_cast<std::int32_t>(Reference(tokens).size());
}

}  // namespace lzh::method1_tokens
