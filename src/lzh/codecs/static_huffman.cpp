// The static-Huffman block decoder. Symbols 0..255 are literals, 256..509
// matches of length symbol - 253; a match's position symbol p gives the
// distance's highest set bit, the p - 1 bits below it follow plainly.
#include "lzh/codecs/static_huffman.h"

#include <algorithm>
#include <cstring>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/huffman_table.h"
#include "lzh/codecs/sliding_window.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr unsigned kCharSymbols = 510;  // 256 literals, lengths 3..256
constexpr unsigned kCharCountBits = 9;
constexpr unsigned kLengthSymbols = 19;  // the code-length code
constexpr unsigned kLengthCountBits = 5;
// After the third code-length length a 2-bit count of zero lengths follows.
constexpr unsigned kLengthZeroRunAt = 3;
constexpr unsigned kMostPositionSymbols = 21;
constexpr unsigned kFirstMatchSymbol = 256;
constexpr unsigned kLengthBias = 253;

constexpr unsigned kCharPrimaryBits = 12;
constexpr unsigned kSmallPrimaryBits = 8;
constexpr std::uint32_t kInputBlock = 16 * 1024;

// Holds everything a member needs but the window, in one allocation.
struct Tables {
  std::uint32_t chars[HuffmanTableEntries(kCharSymbols, kCharPrimaryBits)];
  std::uint32_t positions[HuffmanTableEntries(kMostPositionSymbols, kSmallPrimaryBits)];
  std::uint32_t lengths[HuffmanTableEntries(kLengthSymbols, kSmallPrimaryBits)];
  std::uint8_t code_lengths[kCharSymbols];
  std::uint8_t input[kInputBlock];
};

// The code-length code and the position code share one layout: a count, then
// that many lengths of 3 bits with longer ones continued in unary. `usable`
// symbols (up to `symbols`) may have a code; the rest are damage.
bool ReadSmallCode(BitReader& bits, Tables& t, unsigned symbols, unsigned usable,
                   unsigned count_bits, unsigned zero_run_at, std::uint32_t* entries) {
  const unsigned n = bits.Read(count_bits);
  if (n == 0) {
    const unsigned only = bits.Read(count_bits);
    if (only >= usable) return false;
    BuildSingleSymbolTable(static_cast<std::uint16_t>(only), kSmallPrimaryBits, entries);
    return true;
  }
  if (n > symbols) return false;
  std::uint8_t* const len = t.code_lengths;
  std::memset(len, 0, symbols);
  for (unsigned i = 0; i < n;) {
    unsigned length = bits.Read(3);
    if (length == 7) {
      while (bits.Read(1) != 0) {
        if (++length > kLongestCode) return false;
      }
    }
    if (i >= usable && length != 0) return false;
    len[i++] = static_cast<std::uint8_t>(length);
    if (i == zero_run_at) {
      i += bits.Read(2);  // those lengths are already 0
      if (i > symbols) return false;
    }
  }
  return BuildHuffmanTable(len, symbols, kSmallPrimaryBits, entries);
}

bool ReadCharCode(BitReader& bits, Tables& t) {
  const unsigned n = bits.Read(kCharCountBits);
  if (n == 0) {
    const unsigned only = bits.Read(kCharCountBits);
    if (only >= kCharSymbols) return false;
    BuildSingleSymbolTable(static_cast<std::uint16_t>(only), kCharPrimaryBits, t.chars);
    return true;
  }
  if (n > kCharSymbols) return false;
  std::uint8_t* const len = t.code_lengths;
  std::memset(len, 0, kCharSymbols);
  for (unsigned i = 0; i < n;) {
    bits.Refill();
    const unsigned k = DecodeHuffman<kSmallPrimaryBits>(t.lengths, bits);
    if (k <= 2) {
      // 0: one zero length; 1: 3..18 of them; 2: 20..531.
      const unsigned run = k == 0 ? 1 : k == 1 ? bits.Read(4) + 3 : bits.Read(9) + 20;
      i += run;
      if (i > kCharSymbols) return false;
    } else {
      len[i++] = static_cast<std::uint8_t>(k - 2);
    }
  }
  return BuildHuffmanTable(len, kCharSymbols, kCharPrimaryBits, t.chars);
}

// A block's header: its symbol count and three codes. False for damage.
bool ReadBlockHeader(BitReader& bits, Tables& t, const StaticHuffmanFormat& format,
                     std::uint32_t& symbols) {
  symbols = bits.Read(16);
  const unsigned usable_positions = format.window_bits + 1;
  return ReadSmallCode(bits, t, kLengthSymbols, kLengthSymbols, kLengthCountBits, kLengthZeroRunAt,
                       t.lengths) &&
         ReadCharCode(bits, t) &&
         ReadSmallCode(bits, t, format.position_symbols, usable_positions,
                       format.position_count_bits, 0, t.positions);
}

// One literal or match. The reader must hold at least BitsPerSymbol() bits;
// `out` must have SlidingWindow::kSlack bytes of room.
inline void DecodeSymbol(BitReader& bits, const Tables& t, std::uint8_t*& out) {
  const unsigned symbol = DecodeHuffman<kCharPrimaryBits>(t.chars, bits);
  if (symbol < kFirstMatchSymbol) {
    *out++ = static_cast<std::uint8_t>(symbol);
    return;
  }
  const unsigned p = DecodeHuffman<kSmallPrimaryBits>(t.positions, bits);
  std::uint32_t distance = p;
  if (p >= 2) distance = (1u << (p - 1)) | bits.Take(p - 1);
  SlidingWindow::CopyMatch(out, distance + 1, symbol - kLengthBias);
}

// A character code, a position code, and the plain bits below the highest
// distance bit.
constexpr unsigned BitsPerSymbol(const StaticHuffmanFormat& format) {
  return 2 * kLongestCode + format.window_bits - 1;
}

// The blocks of one member, into `window` until it is complete.
std::uint16_t DecodeBlocks(const CodecIo& io, const StaticHuffmanFormat& format,
                           std::uint64_t original_size, Tables& t, SlidingWindow& window,
                           BitReader& bits) {
  const unsigned max_bits = BitsPerSymbol(format);

  std::uint8_t* out = window.Out();
  std::uint64_t unproduced = original_size;  // bytes not yet decoded
  std::uint32_t block_left = 0;
  for (;;) {
    if (out >= window.Stop()) {
      unproduced -= std::min<std::uint64_t>(unproduced, out - window.Out());
      window.Out() = out;
      if (const std::uint16_t status = window.Drain(io); status != 0) return status;
      if (window.Done()) return platform::kOk;
      out = window.Out();
    }
    if (block_left == 0) {
      if (!ReadBlockHeader(bits, t, format, block_left)) {
        return bits.Status() != 0 ? bits.Status() : platform::kDamagedData;
      }
      if (bits.Status() != 0) return bits.Status();
      // Every symbol yields at least a byte; a writer never counts more
      // symbols than the member has bytes left.
      if (block_left > unproduced - std::min<std::uint64_t>(unproduced, out - window.Out())) {
        return platform::kDamagedData;
      }
      continue;
    }
    bits.Refill();
    const std::uint32_t by_input = bits.FastRefills(max_bits);
    if (by_input == 0) {
      DecodeSymbol(bits, t, out);
      --block_left;
    } else {
      const auto room = static_cast<std::uint32_t>(window.Stop() - out);
      const std::uint32_t by_output =
          (room + SlidingWindow::kLongestMatch - 1) / SlidingWindow::kLongestMatch;
      std::uint32_t n = std::min({block_left, by_input, by_output});
      block_left -= n;
      do {
        bits.RefillFast();
        DecodeSymbol(bits, t, out);
      } while (--n != 0);
    }
    if (bits.Status() != 0) [[unlikely]]
      return bits.Status();
  }
}

}  // namespace

std::uint16_t DecodeStaticHuffman(const CodecIo& io, const StaticHuffmanFormat& format,
                                  std::uint64_t original_size) {
  // Matches may reach before the first byte; they read StartDecoder's spaces.
  return StartDecoder<Tables>(io, format.window, original_size,
                              [&](Tables& t, SlidingWindow& window, BitReader& bits) {
                                return DecodeBlocks(io, format, original_size, t, window, bits);
                              });
}

}  // namespace lzh
