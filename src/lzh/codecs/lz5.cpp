// "-lz5-" (LArc, LHarc): byte-oriented LZSS. A flag byte, read from its
// least significant bit, says for each of the next eight items whether it is
// a literal byte (1) or a two-byte match: a 12-bit absolute ring position and
// a 4-bit length.
#include <cstring>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/sliding_window.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint32_t kRingSize = 4096;
constexpr std::uint32_t kRingMask = kRingSize - 1;
constexpr std::uint32_t kFirstWriteIndex = kRingSize - 18;
constexpr std::uint32_t kShortestMatch = 3;

// The writer's ring before the first byte. Streams refer to it by absolute
// position, so every byte of it matters: runs of each byte value, ascending
// and descending sequences, zeros and spaces.
void PresetRing(std::uint8_t* ring) {
  std::uint32_t i = 0;
  for (unsigned value = 0; value < 256; ++value) {
    for (int repeat = 0; repeat < 13; ++repeat) ring[i++] = static_cast<std::uint8_t>(value);
  }
  for (unsigned value = 0; value < 256; ++value) ring[i++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 256; value-- > 0;) ring[i++] = static_cast<std::uint8_t>(value);
  std::memset(ring + i, 0x00, 128);
  std::memset(ring + i + 128, 0x20, 110);
  std::memset(ring + i + 238, 0x00, kRingSize - (i + 238));
}

struct Input {
  std::uint8_t input[4096];
};

}  // namespace

std::uint16_t DecodeLz5(const CodecIo& io, std::uint64_t original_size) {
  return StartDecoder<Input>(
      io, kRingSize, original_size, [&](Input&, SlidingWindow& window, BitReader& bits) {
        // The history ends just before the first write index: rotate the ring so.
        std::uint8_t ring[kRingSize];
        PresetRing(ring);
        std::uint8_t* const history = window.History();
        const std::uint32_t split = kRingSize - kFirstWriteIndex;
        std::memcpy(history, ring + kFirstWriteIndex, split);
        std::memcpy(history + split, ring, kFirstWriteIndex);

        std::uint32_t write_index = kFirstWriteIndex;
        unsigned flags = 0;  // the flag byte's unused bits, above a marker bit
        return DecodeEachItem(window, bits, io, [&](std::uint8_t*& out) -> std::uint16_t {
          bits.Refill();
          if (flags <= 1) flags = bits.Take(8) | 0x100;
          const unsigned literal = flags & 1;
          flags >>= 1;
          if (literal != 0) {
            *out++ = static_cast<std::uint8_t>(bits.Take(8));
            ++write_index;
            return 0;
          }
          const std::uint32_t low = bits.Take(8);
          const std::uint32_t high = bits.Take(8);
          const std::uint32_t position = low | (high & 0xF0) << 4;
          const std::uint32_t length = (high & 0x0F) + kShortestMatch;
          const std::uint32_t distance = ((write_index - position - 1) & kRingMask) + 1;
          SlidingWindow::CopyMatch(out, distance, length);
          write_index += length;
          return 0;
        });
      });
}

}  // namespace lzh
