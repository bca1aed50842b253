// Method "-lh1-" decoding (the format: method1_format.h).
#include "lzh/codecs/method1.h"

#include <array>
#include <cstring>

#include "lzh/codecs/adaptive_model.h"
#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/sliding_window.h"
#include "lzh/format/method1_format.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The format's window is a ring of 4096 positions (RingBuffer), written
// from position kPresetLength on; positions kPresetLength..4095 are never
// preset but keep what the previous member left there (zeros before the
// first). Valid data never reads them before it has written them, so only
// damaged data sees the leftovers, and the CRC rejects it; they are carried
// from member to member all the same (ring_tail), so that damaged data
// decodes alike.
constexpr unsigned kTailLength = kRingTailLength;
constexpr std::size_t kChunkSize = Method1Decoder::kChunkSize;

// Where the member's first byte goes.
inline std::uint8_t* FirstOut(Method1Decoder& d) { return d.window + kWindowSize; }

// Valid data never needs bits past its end. Up to two bytes of them are
// let through (the CRC judges such a member); a stream that ends earlier
// than that before the member does is cut short.
constexpr int kBitsAllowedPastEnd = 16;

// Decodes one symbol and counts it, one way or the other. The next
// kTopLevelBits bits look up where they lead from the root; only a code
// longer than that walks on bit by bit. The buffer holds at least
// kTopLevelBits bits.
template <bool kCountOnTheWay>
[[gnu::always_inline]] inline unsigned DecodeSymbolFromTop(DecodingModel& model, BitCursor& bits) {
  if (!model.top.Valid) [[unlikely]]
    BuildTopLevels(model);
  if constexpr (kCountOnTheWay) {
    return DecodeFromTopAndCount(model, bits);
  } else {
    return DecodeFromTopThenCount(model, bits);
  }
}

// Each symbol starts with a refill (RefillEither), which buffers enough for
// the longest length code and the longest offset code after it.
constexpr unsigned kLongestOffsetCode = 8 + 6;
static_assert(kLongestModelCode + kLongestOffsetCode <= BitBuffer::kBitsAfterRefill);

// 0..4095: the next 8 bits index the prefix tables and tell how many more
// complete the code; the six plain low bits end it. The buffer holds them.
[[gnu::always_inline]] inline unsigned DecodeMatchOffset(BitCursor& bits) {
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

// Ring positions kPresetLength.. come first in the history, the oldest.
void PresetWindow(Method1Decoder& d) {
  std::memcpy(d.window, d.ring_tail, kTailLength);
  std::memset(d.window + kTailLength, kPresetByte, kPresetLength);
}

// Keeps the ring's never-preset positions as they stand after `produced`
// bytes, the last of them just before `out`. The ring position of the byte
// k places into the last 4096 is kPresetLength + produced + k, wrapped.
void KeepRingTail(Method1Decoder& d, const std::uint8_t* out, std::uint64_t produced) {
  const std::uint8_t* const last = out - kWindowSize;
  for (unsigned j = 0; j < kTailLength; ++j) {
    d.ring_tail[j] = last[(j - produced) & kWindowMask];
  }
}

// Moves the last 4096 bytes to the front once the chunk has no room for a
// whole flush block; answers where writing goes on.
std::uint8_t* SlideIfFull(Method1Decoder& d, std::uint8_t* out) {
  if (out + kFlushThreshold <= FirstOut(d) + kChunkSize) return out;
  std::memmove(d.window, out - kWindowSize, kWindowSize);
  return FirstOut(d);
}

// --- The decode loop ---------------------------------------------------------

// Decodes symbols into the window until `out` reaches `stop` (or passes it
// by the rest of a match); answers where it ended. No test per symbol but
// that one: running out of data or a failed read is looked at by the caller
// afterwards, and the zeros decoded meanwhile are never flushed. The bits,
// the output position and the count of symbols live in locals through the
// loop, written back once at its end: the byte stores could alias them.
template <bool kCountOnTheWay, bool kWatchLeftovers = false>
std::uint8_t* DecodeUntil(Method1Decoder& d, BitReader& reader, std::uint8_t* out,
                          const std::uint8_t* stop, unsigned& symbols) {
  DecodingModel& model = d.model;
  BitCursor bits(reader);
  unsigned decoded = 0;
  [[maybe_unused]] bool leftovers_read = false;
  do {
    bits.RefillEither();
    const unsigned symbol = DecodeSymbolFromTop<kCountOnTheWay>(model, bits);
    ++decoded;
    if (symbol < kFirstMatchSymbol) {
      *out++ = static_cast<std::uint8_t>(symbol);
    } else {
      const unsigned length = symbol - kLengthBias;
      const unsigned distance = DecodeMatchOffset(bits) + 1;
      // Only the member's first kTailLength bytes can reach them.
      if constexpr (kWatchLeftovers) leftovers_read |= out - distance < d.window + kTailLength;
      SlidingWindow::CopyMatch(out, distance, length);
    }
  } while (out < stop);
  bits.Store();
  symbols += decoded;
  if constexpr (kWatchLeftovers) d.leftovers_read |= leftovers_read;
  return out;
}

// Decodes the member into the window, handing it on in blocks of at least
// kFlushThreshold bytes; answers the status and how many bytes it produced
// in all (the last match may run past the member's size).
std::uint16_t DecodeMember(Method1Decoder& d, const CodecIo& io, BitReader& bits,
                           std::int32_t original_size, std::uint8_t*& out, std::uint64_t& produced,
                           bool watch_leftovers) {
  std::uint8_t* flushed = out;
  std::int64_t remaining = original_size;
  bool count_on_the_way = true;
  for (;;) {
    const std::uint8_t* const flush_at = flushed + kFlushThreshold;
    const std::uint8_t* const stop = remaining < flush_at - out ? out + remaining : flush_at;
    std::uint8_t* const start = out;
    const unsigned long put_right_before = d.model.walks_put_right;
    unsigned symbols = 0;
    if (watch_leftovers) [[unlikely]] {
      // The same symbols as one call to `stop`: the first block counts on
      // the way down either way.
      const std::uint8_t* const watched_end = FirstOut(d) + kTailLength;
      out = DecodeUntil<true, true>(d, bits, out, stop < watched_end ? stop : watched_end, symbols);
      watch_leftovers = false;
    }
    if (out < stop) {
      out = count_on_the_way ? DecodeUntil<true>(d, bits, out, stop, symbols)
                             : DecodeUntil<false>(d, bits, out, stop, symbols);
    }
    // Counting on the way down wins while few walks meet a tie (text); where
    // most do (random bytes), each is counted twice and the other way wins.
    count_on_the_way = 3 * (d.model.walks_put_right - put_right_before) < symbols;
    produced += static_cast<std::uint64_t>(out - start);
    remaining -= out - start;
    if (bits.EndedOrFailed() != 0) [[unlikely]] {
      if (const std::uint16_t status = EndingStatus(bits); status != 0) return status;
    }
    if (out >= flush_at) {
      // Straight from the window, which stays as it is until the flush
      // returns.
      const auto count = static_cast<std::uint32_t>(out - flushed);
      if (const std::uint16_t status = io.Flush(io.Context, flushed, count); status != 0) {
        return status;
      }
      out = SlideIfFull(d, out);
      flushed = out;
    }
    if (remaining <= 0) break;
  }
  return io.Flush(io.Context, flushed, static_cast<std::uint32_t>(out - flushed));
}

// Both entries: the decode, watching the never-preset positions or not.
std::uint16_t DecodeMethod1Watched(Method1Decoder& d, const CodecIo& io, std::int32_t original_size,
                                   bool watch_leftovers) {
  PresetWindow(d);
  // Other tools store an empty file as an empty member with no data at all:
  // decoding even one symbol would read the next header as data.
  if (original_size <= 0) return io.Flush(io.Context, FirstOut(d), 0);

  ResetModel(d.model);
  BitReader bits(io, d.input, kInputBufferSize);
  std::uint8_t* out = FirstOut(d);
  std::uint64_t produced = 0;
  const std::uint16_t status =
      DecodeMember(d, io, bits, original_size, out, produced, watch_leftovers);
  KeepRingTail(d, out, produced);
  return status;
}

}  // namespace

Method1Decoder* NewMethod1Decoder() {
  // Value-initialised: the ring tail starts as zeros, as the format has it.
  return platform::New<Method1Decoder>();
}

std::uint16_t DecodeMethod1(Method1Decoder& decoder, const CodecIo& io,
                            std::int32_t original_size) {
  return DecodeMethod1Watched(decoder, io, original_size, false);
}

std::uint16_t DecodeMethod1Apart(Method1Decoder& decoder, const CodecIo& io,
                                 std::int32_t original_size, bool& read_leftovers) {
  decoder.leftovers_read = false;
  const std::uint16_t status = DecodeMethod1Watched(decoder, io, original_size, true);
  read_leftovers = decoder.leftovers_read;
  return status;
}

void KeepRingTailOf(Method1Decoder& decoder, const std::uint8_t* end, std::uint64_t produced) {
  KeepRingTail(decoder, end, produced);
}

}  // namespace lzh
