// "-lzs-" (LArc): a bit stream of items, each a flag bit, then either a
// literal byte (1) or a match (0) of an absolute 11-bit ring position and a
// 4-bit length.

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/sliding_window.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint32_t kRingSize = 2048;
constexpr std::uint32_t kRingMask = kRingSize - 1;
// The writer's ring is all spaces and its first byte goes here; positions in
// the stream are ring indices, not distances.
constexpr std::uint32_t kFirstWriteIndex = kRingSize - 17;
constexpr unsigned kPositionBits = 11;
constexpr unsigned kLengthBits = 4;
constexpr std::uint32_t kShortestMatch = 2;

struct Input {
  std::uint8_t input[4096];
};

}  // namespace

std::uint16_t DecodeLzs(const CodecIo& io, std::uint64_t original_size) {
  // The ring starts as all spaces, StartDecoder's preset.
  return StartDecoder<Input>(
      io, kRingSize, original_size, [&](Input&, SlidingWindow& window, BitReader& bits) {
        std::uint32_t write_index = kFirstWriteIndex;
        return DecodeEachItem(window, bits, io, [&](std::uint8_t*& out) -> std::uint16_t {
          bits.Refill();
          if (bits.Take(1) != 0) {
            *out++ = static_cast<std::uint8_t>(bits.Take(8));
            ++write_index;
            return 0;
          }
          const std::uint32_t position = bits.Take(kPositionBits);
          const std::uint32_t length = bits.Take(kLengthBits) + kShortestMatch;
          // 1..2048 back; 2048 is the byte the write index is about to replace.
          const std::uint32_t distance = ((write_index - position - 1) & kRingMask) + 1;
          SlidingWindow::CopyMatch(out, distance, length);
          write_index += length;
          return 0;
        });
      });
}

}  // namespace lzh
