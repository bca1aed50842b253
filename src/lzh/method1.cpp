// Method "-lh1-" decoding (the format: method1_format.h).
#include "lzh/method1.h"

#include <array>
#include <cstring>

#include "lzh/adaptive_model.h"
#include "lzh/bit_reader.h"
#include "lzh/codecs.h"
#include "lzh/method1_format.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The window holds the bytes of the last 4096 produced, at positions that
// wrap; positions kPresetLength..4095 are never preset: they keep what the
// previous member left there (zeros before the first). Valid data never
// reads them before it has written them, so only damaged data sees the
// leftovers, and the CRC rejects it.
//
// Module state rather than a block of each member's: the decode loop
// addresses it directly, with no pointer to follow, and there is one member
// at a time.
alignas(64) std::uint8_t RingBuffer[kWindowSize];

// Valid data never needs bits past its end. Up to two bytes of them are
// let through (the CRC judges such a member); a stream that ends earlier
// than that before the member does is cut short.
constexpr int kBitsAllowedPastEnd = 16;

// Decodes one symbol and counts it. The next kTopLevelBits bits look up
// where they lead from the root; only a code longer than that walks on bit
// by bit. The buffer holds at least kTopLevelBits bits.
inline unsigned DecodeSymbolFromTop(BitReader& bits) {
  if (!TopLevels.Valid) [[unlikely]]
    BuildTopLevels();
  const unsigned entry = TopLevels.Entry[bits.Peek() >> (64 - kTopLevelBits)];
  bits.Skip(entry >> kTopEntryBitsShift);
  std::size_t node = entry & kTopEntryChildMask;
  while (node < kLeafOffset) node = At(Model.Child, node + 2 * bits.TakeBit());
  const auto symbol = static_cast<std::uint16_t>((node - kLeafOffset) / 2);
  UpdateModel(symbol);
  return symbol;
}

// 0..4095: the next 8 bits index the prefix tables and tell how many more
// complete the code; the six plain low bits end it.
inline unsigned DecodeMatchOffset(BitReader& bits) {
  constexpr unsigned kLongestOffsetCode = 8 + 6;
  if (bits.Count() < kLongestOffsetCode) [[unlikely]]
    bits.Refill();
  const auto first = static_cast<unsigned>(bits.Peek() >> 56);
  const unsigned code = bits.Take(8 + kOffsetExtraBits[first]);
  return static_cast<unsigned>(kOffsetHigh[first]) << 6 | (code & 63);
}

// What ends decoding once the data has run out or a read failed: the
// failure, or a stream cut short; 0 while the filler taken is within what
// valid data may need.
[[gnu::noinline]] std::uint16_t EndingStatus(const BitReader& bits) {
  if (bits.Status() != 0) return bits.Status();
  return bits.BitsTakenPastEnd() > kBitsAllowedPastEnd ? platform::kShortRead : 0;
}

void PresetWindow() { std::memset(RingBuffer, kPresetByte, kPresetLength); }

}  // namespace

// --- The decode loop ---------------------------------------------------------

std::uint16_t DecodeMethod1(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                            std::int32_t original_size) {
  PresetWindow();
  // Other tools store an empty file as an empty member with no data at all:
  // decoding even one symbol would read the next header as data.
  if (original_size <= 0) return io.Flush(io.Context, 0);

  const CodecIo packed{io.Read, nullptr, io.Context};
  BitReader bits(packed, input, kInputBufferSize);

  // Loop state in locals; nothing of it outlives the member.
  std::uint8_t* out = output;
  std::uint8_t* const flush_at = output + kFlushThreshold;
  std::uint8_t* const ring = RingBuffer;
  unsigned ring_pos = kPresetLength;
  std::int32_t remaining = original_size;

  do {
    bits.RefillEither();
    const unsigned symbol = DecodeSymbolFromTop(bits);
    if (symbol < kFirstMatchSymbol) {
      const auto byte = static_cast<std::uint8_t>(symbol);
      *out++ = byte;
      ring[ring_pos] = byte;
      ring_pos = (ring_pos + 1) & kWindowMask;
      --remaining;
    } else {
      const unsigned length = symbol - kLengthBias;
      const unsigned source = (ring_pos - DecodeMatchOffset(bits) - 1) & kWindowMask;
      // Forward, one byte at a time, each read before the next is stored: a
      // match may overlap the bytes it produces (offset 0 repeats the last
      // byte length times). memmove would copy the old bytes instead.
      if (source + length <= kWindowSize && ring_pos + length <= kWindowSize) [[likely]] {
        // Neither end wraps, so no masking per byte.
        const std::uint8_t* from = ring + source;
        std::uint8_t* to = ring + ring_pos;
        for (unsigned n = 0; n < length; ++n) {
          const std::uint8_t byte = from[n];
          out[n] = byte;
          to[n] = byte;
        }
        out += length;
        ring_pos = (ring_pos + length) & kWindowMask;
      } else {
        for (unsigned n = 0, from = source; n < length; ++n, from = (from + 1) & kWindowMask) {
          const std::uint8_t byte = ring[from];
          *out++ = byte;
          ring[ring_pos] = byte;
          ring_pos = (ring_pos + 1) & kWindowMask;
        }
      }
      remaining -= static_cast<std::int32_t>(length);
    }
    if (bits.EndedOrFailed() != 0) [[unlikely]] {
      if (const std::uint16_t status = EndingStatus(bits); status != 0) return status;
    }
    // At most 4095 bytes wait before a symbol, so at most 4155 after it: the
    // block's 60 bytes of slack spare the copy any bounds test.
    if (out >= flush_at) [[unlikely]] {
      const std::uint16_t status = io.Flush(io.Context, static_cast<std::uint16_t>(out - output));
      out = output;
      if (status != 0) return status;
    }
  } while (remaining > 0);

  return io.Flush(io.Context, static_cast<std::uint16_t>(out - output));
}

}  // namespace lzh
