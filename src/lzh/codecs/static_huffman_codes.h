#pragma once
// Engine-internal: the code side of the static-Huffman encoder. Length-limited
// code lengths from symbol counts, and a block's three tables written in
// their cheapest form: the code-length code (19 symbols, a count of zero
// lengths after the third), the character/length table coded with it (runs
// of zero lengths in the cheapest mix of its three run symbols), and the
// position table. Never the one-symbol form of a table (the .cpp says why).

#include <cstdint>

#include "lzh/codecs/match_search.h"
#include "lzh/format/static_huffman_format.h"

namespace lzh::static_huffman {

// What the encoder writes: "-lh7-"'s 17 position symbols at most.
inline constexpr unsigned kMostPositionSymbols = 17;
inline constexpr unsigned kMaxMatch = kCharSymbols - 1 - kLengthBias;  // 256
inline constexpr unsigned kMostBlockSymbols = 65535;                   // a 16-bit count

// Bits most significant first into a buffer the caller sized.
class BitSink {
 public:
  explicit BitSink(std::uint8_t* out) : start_(out), out_(out) {}
  // Appends the low `length` bits of `code` (length <= 32; higher bits zero).
  void Put(std::uint32_t code, unsigned length) {
    bits_ = (bits_ << length) | code;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      const auto word = static_cast<std::uint32_t>(bits_ >> count_);
      out_[0] = static_cast<std::uint8_t>(word >> 24);
      out_[1] = static_cast<std::uint8_t>(word >> 16);
      out_[2] = static_cast<std::uint8_t>(word >> 8);
      out_[3] = static_cast<std::uint8_t>(word);
      out_ += 4;
    }
  }
  // Writes out the whole bytes pending and leaves the rest (< 8 bits) in
  // the last byte, zero-padded; answers the number of bits written in all.
  std::uint64_t Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      *out_++ = static_cast<std::uint8_t>(bits_ >> count_);
    }
    const std::uint64_t total = static_cast<std::uint64_t>(out_ - start_) * 8 + count_;
    if (count_ > 0) *out_++ = static_cast<std::uint8_t>(bits_ << (8 - count_));
    count_ = 0;
    return total;
  }

 private:
  std::uint8_t* start_;
  std::uint8_t* out_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;  // pending bits at the bottom of bits_, < 32
};

// The symbol counts of one block.
struct BlockCounts {
  std::uint32_t chars[kCharSymbols];
  std::uint32_t positions[kMostPositionSymbols];
  std::uint64_t plain_bits;  // the distances' bits below their highest
  std::uint32_t symbols;
};

// A block's codes: lengths (0 unused) and canonical codes of the character
// and position alphabets.
struct BlockCodes {
  std::uint8_t char_length[kCharSymbols];
  std::uint16_t char_code[kCharSymbols];
  std::uint8_t position_length[kMostPositionSymbols];
  std::uint16_t position_code[kMostPositionSymbols];
  std::uint64_t header_bits;  // the block's symbol count and three tables
  std::uint64_t data_bits;    // the symbols, positions and plain bits
};

// Scratch for building codes, reused from block to block.
struct CodeScratch;
CodeScratch* NewCodeScratch();
void DeleteCodeScratch(CodeScratch* scratch);

// Chooses the block's codes from its counts: the lengths that pack the
// symbols smallest under the 16-bit limit, and the cheapest way to write
// the tables. `position_symbols`/`position_count_bits` are the method's.
void ChooseCodes(const BlockCounts& counts, unsigned position_symbols, unsigned position_count_bits,
                 CodeScratch& scratch, BlockCodes& codes);

// Writes the block's header: its symbol count and the tables ChooseCodes
// chose (it must have been the last call on `scratch`).
void WriteBlockHeader(const BlockCounts& counts, unsigned position_count_bits,
                      const CodeScratch& scratch, BitSink& sink);

}  // namespace lzh::static_huffman
