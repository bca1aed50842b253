// "-lh3-": the early static-Huffman form. Each block holds its symbol count,
// the literal/length code as one optional 4-bit length per symbol, and a
// position code (sent, or a built-in one). A position is its upper bits in
// that code and six plain low bits.
#include <algorithm>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/huffman_table.h"
#include "lzh/codecs/sliding_window.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint32_t kWindow = 8192;
constexpr unsigned kCharSymbols = 286;
// The last symbol is followed by 8 bits that extend it: lengths up to 287.
constexpr unsigned kExtendedSymbol = 285;
constexpr unsigned kPositionSymbols = 128;
constexpr unsigned kLowPositionBits = 6;
constexpr unsigned kFirstMatchSymbol = 256;
constexpr unsigned kLengthBias = 253;
constexpr unsigned kCharPrimaryBits = 12;
constexpr unsigned kPositionPrimaryBits = 10;

// The built-in position code: lengths by runs of symbols.
struct LengthRun {
  unsigned last_symbol;
  std::uint8_t length;
};
constexpr LengthRun kBuiltInPositionLengths[] = {{0, 2},  {2, 4},  {5, 5},  {12, 6},
                                                 {30, 7}, {77, 8}, {127, 9}};

struct State {
  std::uint32_t chars[HuffmanTableEntries(kCharSymbols, kCharPrimaryBits)];
  std::uint32_t positions[HuffmanTableEntries(kPositionSymbols, kPositionPrimaryBits)];
  std::uint8_t lengths[kCharSymbols];
  std::uint8_t input[8192];
};

// A table of `symbols` lengths as `read_length` delivers them; when the first
// three are all 1 the code is instead one symbol of `single_bits` bits.
template <typename ReadLength>
bool ReadCode(BitReader& bits, State& s, unsigned symbols, unsigned single_bits,
              unsigned primary_bits, std::uint32_t* entries, ReadLength read_length) {
  for (unsigned i = 0; i < symbols; ++i) {
    s.lengths[i] = read_length();
    if (i == 2 && s.lengths[0] == 1 && s.lengths[1] == 1 && s.lengths[2] == 1) {
      const unsigned only = bits.Read(single_bits);
      if (only >= symbols) return false;
      BuildSingleSymbolTable(static_cast<std::uint16_t>(only), primary_bits, entries);
      return true;
    }
  }
  return BuildHuffmanTable(s.lengths, symbols, primary_bits, entries);
}

bool ReadBlockHeader(BitReader& bits, State& s) {
  const bool chars = ReadCode(bits, s, kCharSymbols, 9, kCharPrimaryBits, s.chars, [&] {
    return static_cast<std::uint8_t>(bits.Read(1) != 0 ? bits.Read(4) + 1 : 0);
  });
  if (!chars) return false;
  if (bits.Read(1) != 0) {
    return ReadCode(bits, s, kPositionSymbols, 7, kPositionPrimaryBits, s.positions,
                    [&] { return static_cast<std::uint8_t>(bits.Read(4)); });
  }
  unsigned symbol = 0;
  for (const LengthRun& run : kBuiltInPositionLengths) {
    for (; symbol <= run.last_symbol; ++symbol) s.lengths[symbol] = run.length;
  }
  return BuildHuffmanTable(s.lengths, kPositionSymbols, kPositionPrimaryBits, s.positions);
}

}  // namespace

std::uint16_t DecodeLh3(const CodecIo& io, std::uint64_t original_size) {
  return StartDecoder<State>(
      io, kWindow, original_size, [&](State& s, SlidingWindow& window, BitReader& bits) {
        std::uint64_t unproduced = original_size;
        std::uint32_t block_left = 0;
        return DecodeEachItem(window, bits, io, [&](std::uint8_t*& out) -> std::uint16_t {
          if (block_left == 0) {
            block_left = bits.Read(16);
            if (!ReadBlockHeader(bits, s)) return platform::kDamagedData;
            // Every symbol yields at least a byte.
            if (block_left > unproduced) return platform::kDamagedData;
            return 0;
          }
          --block_left;
          bits.Refill();
          unsigned symbol = DecodeHuffman<kCharPrimaryBits>(s.chars, bits);
          if (symbol < kFirstMatchSymbol) {
            *out++ = static_cast<std::uint8_t>(symbol);
            --unproduced;
            return 0;
          }
          if (symbol == kExtendedSymbol) symbol += bits.Take(8);
          const unsigned high = DecodeHuffman<kPositionPrimaryBits>(s.positions, bits);
          const std::uint32_t distance =
              (high << kLowPositionBits | bits.Take(kLowPositionBits)) + 1;
          const unsigned length = symbol - kLengthBias;
          SlidingWindow::CopyMatch(out, distance, length);
          unproduced -= std::min<std::uint64_t>(unproduced, length);
          return 0;
        });
      });
}

}  // namespace lzh
