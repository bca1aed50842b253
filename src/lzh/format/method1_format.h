#pragma once
// Engine-internal: the "-lh1-" format, stated once for the decoder
// (method1.cpp) and the encoder (encoder.cpp).
//
// LZSS over a 4096-byte window. The stream is one sequence of bits, most
// significant bit of each byte first. Each symbol of the adaptive model
// (adaptive_model.h) is a literal byte (0..255) or a match of length
// symbol - 253 (3..60); a match is followed by its offset: the upper six bits
// in a fixed prefix code, then the lower six bits plain. The window starts
// with spaces before the member's first byte, so a member may open with
// matches into them.

#include <array>
#include <cstdint>

namespace lzh {

inline constexpr unsigned kWindowSize = 4096;  // a power of two, for masking
inline constexpr unsigned kWindowMask = kWindowSize - 1;
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 60;
// Writing starts one longest match before the end of the window; the
// positions before it are preset.
inline constexpr unsigned kPresetLength = kWindowSize - kMaxMatch;
inline constexpr std::uint8_t kPresetByte = 0x20;
inline constexpr unsigned kFirstMatchSymbol = 256;
inline constexpr unsigned kLengthBias = kFirstMatchSymbol - kMinMatch;  // symbol 256: 3 bytes
static_assert(kLengthBias == 253);

// The prefix code of an offset's upper six bits: codes of 3 to 8 bits given
// in increasing order of the value, from all zeros (canonical), so a code
// of L bits fills 2^(8-L) consecutive values of the eight bits that start it.
struct OffsetCodeRun {
  unsigned code_bits;
  unsigned values;
};
inline constexpr OffsetCodeRun kOffsetCodeRuns[] = {{3, 1},  {4, 3},  {5, 8},
                                                    {6, 12}, {7, 24}, {8, 16}};

// --- Decoding: looked up through the next eight bits i ---------------------

enum class OffsetTable { kHigh, kExtraBits };

constexpr std::array<std::uint8_t, 256> BuildOffsetTable(OffsetTable which) {
  std::array<std::uint8_t, 256> table{};
  unsigned i = 0;
  unsigned high = 0;
  for (const OffsetCodeRun& run : kOffsetCodeRuns) {
    for (unsigned v = 0; v < run.values; ++v, ++high) {
      for (unsigned repeat = 0; repeat < (1u << (8 - run.code_bits)); ++repeat, ++i) {
        // ExtraBits is the code length minus 2: after the 8 bits of i, the
        // decoder shifts in that many more, which completes the code and
        // leaves the six plain bits at the bottom of i.
        table[i] =
            static_cast<std::uint8_t>(which == OffsetTable::kHigh ? high : run.code_bits - 2);
      }
    }
  }
  return table;
}

// The upper six bits, and the bits still to take, by the next eight bits.
inline constexpr std::array<std::uint8_t, 256> kOffsetHigh = BuildOffsetTable(OffsetTable::kHigh);
inline constexpr std::array<std::uint8_t, 256> kOffsetExtraBits =
    BuildOffsetTable(OffsetTable::kExtraBits);

static_assert(kOffsetHigh[31] == 0 && kOffsetHigh[32] == 1 && kOffsetHigh[48] == 2);
static_assert(kOffsetHigh[80] == 4 && kOffsetHigh[144] == 12 && kOffsetHigh[255] == 63);
static_assert(kOffsetExtraBits[0] == 1 && kOffsetExtraBits[239] == 5 && kOffsetExtraBits[240] == 6);

// --- Encoding: the code of each value --------------------------------------

struct OffsetCode {
  std::uint8_t code;
  std::uint8_t length;  // in bits
};

constexpr std::array<OffsetCode, 64> BuildOffsetCodes() {
  std::array<OffsetCode, 64> codes{};
  unsigned high = 0;
  unsigned prefix = 0;  // the code's first eight bits, as the decoder indexes them
  for (const OffsetCodeRun& run : kOffsetCodeRuns) {
    for (unsigned v = 0; v < run.values; ++v, ++high) {
      codes[high] = {static_cast<std::uint8_t>(prefix >> (8 - run.code_bits)),
                     static_cast<std::uint8_t>(run.code_bits)};
      prefix += 1u << (8 - run.code_bits);
    }
  }
  return codes;
}

inline constexpr std::array<OffsetCode, 64> kOffsetCodes = BuildOffsetCodes();
static_assert(kOffsetCodes[0].code == 0 && kOffsetCodes[0].length == 3);
static_assert(kOffsetCodes[1].code == 2 && kOffsetCodes[1].length == 4);
static_assert(kOffsetCodes[63].code == 255 && kOffsetCodes[63].length == 8);

}  // namespace lzh
