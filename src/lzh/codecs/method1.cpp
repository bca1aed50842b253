// Method "-lh1-" decoding (the format: method1_format.h).
#include "lzh/codecs/method1.h"

#include <array>
#include <cstring>

#include "lzh/codecs/adaptive_model.h"
#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/sliding_window.h"
#include "lzh/format/method1_format.h"
#include "platform/status.h"

namespace lzh {
inline namespace LZH_DECODER_COPY {
namespace {

// The window: the member's output in one straight line, behind it the
// 4096 bytes before the first of them, so that a match reads a plain
// distance back and never wraps; a copy may overreach its end by up to
// CopyMatch's word into the slack, which later bytes overwrite. When the
// chunk fills, the last 4096 bytes slide to the front.
//
// The format's window is a ring of 4096 positions (RingBuffer), written from position
// kPresetLength on; positions kPresetLength..4095 are never preset but keep
// what the previous member left there (zeros before the first). Valid data
// never reads them before it has written them, so only damaged data sees
// the leftovers, and the CRC rejects it; they are carried from member to
// member all the same (RingTail), so that damaged data decodes alike.
//
// Module state rather than a block of each member's: the decode loop
// addresses it directly, with no pointer to follow, and there is one member
// at a time.
constexpr unsigned kTailLength = kWindowSize - kPresetLength;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kWindowSlack = 128;  // a longest match and a copy's overreach
alignas(64) std::uint8_t Window[kWindowSize + kChunkSize + kWindowSlack];
std::uint8_t RingTail[kTailLength];
// Whether a watched start of a member read a never-preset position before
// writing it (DecodeMethod1Apart).
bool LeftoversRead = false;
std::uint8_t* const kFirstOut = Window + kWindowSize;

// Valid data never needs bits past its end. Up to two bytes of them are
// let through (the CRC judges such a member); a stream that ends earlier
// than that before the member does is cut short.
constexpr int kBitsAllowedPastEnd = 16;

// Decodes one symbol and counts it, one way or the other. The next
// kTopLevelBits bits look up where they lead from the root; only a code
// longer than that walks on bit by bit. The buffer holds at least
// kTopLevelBits bits.
template <bool kCountOnTheWay>
[[gnu::always_inline]] inline unsigned DecodeSymbolFromTop(BitCursor& bits) {
  if (!TopLevels.Valid) [[unlikely]]
    BuildTopLevels();
  if constexpr (kCountOnTheWay) {
    return DecodeFromTopAndCount(bits);
  } else {
    return DecodeFromTopThenCount(bits);
  }
}

// Each symbol starts with a refill (RefillEither), which buffers enough for
// the longest length code and the longest offset code after it.
constexpr unsigned kLongestOffsetCode = 8 + 6;
static_assert(kLongestCode + kLongestOffsetCode <= BitBuffer::kBitsAfterRefill);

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
void PresetWindow() {
  std::memcpy(Window, RingTail, kTailLength);
  std::memset(Window + kTailLength, kPresetByte, kPresetLength);
}

// Keeps the ring's never-preset positions as they stand after `produced`
// bytes, the last of them just before `out`. The ring position of the byte
// k places into the last 4096 is kPresetLength + produced + k, wrapped.
void KeepRingTail(const std::uint8_t* out, std::uint64_t produced) {
  const std::uint8_t* const last = out - kWindowSize;
  for (unsigned j = 0; j < kTailLength; ++j) {
    RingTail[j] = last[(j - produced) & kWindowMask];
  }
}

// Moves the last 4096 bytes to the front once the chunk has no room for a
// whole flush block; answers where writing goes on.
std::uint8_t* SlideIfFull(std::uint8_t* out) {
  if (out + kFlushThreshold <= kFirstOut + kChunkSize) return out;
  std::memmove(Window, out - kWindowSize, kWindowSize);
  return kFirstOut;
}

// --- The decode loop ---------------------------------------------------------

// Decodes symbols into the window until `out` reaches `stop` (or passes it
// by the rest of a match); answers where it ended. No test per symbol but
// that one: running out of data or a failed read is looked at by the caller
// afterwards, and the zeros decoded meanwhile are never flushed.
template <bool kCountOnTheWay, bool kWatchLeftovers = false>
std::uint8_t* DecodeUntil(BitReader& reader, std::uint8_t* out, const std::uint8_t* stop,
                          unsigned& symbols) {
  BitCursor bits(reader);
  do {
    bits.RefillEither();
    const unsigned symbol = DecodeSymbolFromTop<kCountOnTheWay>(bits);
    ++symbols;
    if (symbol < kFirstMatchSymbol) {
      *out++ = static_cast<std::uint8_t>(symbol);
    } else {
      const unsigned length = symbol - kLengthBias;
      const unsigned distance = DecodeMatchOffset(bits) + 1;
      // Only the member's first kTailLength bytes can reach them.
      if constexpr (kWatchLeftovers) LeftoversRead |= out - distance < Window + kTailLength;
      SlidingWindow::CopyMatch(out, distance, length);
    }
  } while (out < stop);
  bits.Store();
  return out;
}

// Decodes the member into the window, handing it on in blocks of at least
// kFlushThreshold bytes; answers the status and how many bytes it produced
// in all (the last match may run past the member's size).
std::uint16_t DecodeMember(const Method1Io& io, BitReader& bits, std::uint8_t* output,
                           std::int32_t original_size, std::uint8_t*& out, std::uint64_t& produced,
                           bool watch_leftovers) {
  std::uint8_t* flushed = out;
  std::int64_t remaining = original_size;
  bool count_on_the_way = true;
  for (;;) {
    const std::uint8_t* const flush_at = flushed + kFlushThreshold;
    const std::uint8_t* const stop = remaining < flush_at - out ? out + remaining : flush_at;
    std::uint8_t* const start = out;
    const unsigned long put_right_before = WalksPutRight;
    unsigned symbols = 0;
    if (watch_leftovers) [[unlikely]] {
      // The same symbols as one call to `stop`: the first block counts on
      // the way down either way.
      const std::uint8_t* const watched_end = kFirstOut + kTailLength;
      out = DecodeUntil<true, true>(bits, out, stop < watched_end ? stop : watched_end, symbols);
      watch_leftovers = false;
    }
    if (out < stop) {
      out = count_on_the_way ? DecodeUntil<true>(bits, out, stop, symbols)
                             : DecodeUntil<false>(bits, out, stop, symbols);
    }
    // Counting on the way down wins while few walks meet a tie (text); where
    // most do (random bytes), each is counted twice and the other way wins.
    count_on_the_way = 3 * (WalksPutRight - put_right_before) < symbols;
    produced += static_cast<std::uint64_t>(out - start);
    remaining -= out - start;
    if (bits.EndedOrFailed() != 0) [[unlikely]] {
      if (const std::uint16_t status = EndingStatus(bits); status != 0) return status;
    }
    if (out >= flush_at) {
      const auto count = static_cast<std::uint16_t>(out - flushed);
      std::memcpy(output, flushed, count);
      if (const std::uint16_t status = io.Flush(io.Context, count); status != 0) return status;
      out = SlideIfFull(out);
      flushed = out;
    }
    if (remaining <= 0) break;
  }
  const auto count = static_cast<std::uint16_t>(out - flushed);
  std::memcpy(output, flushed, count);
  return io.Flush(io.Context, count);
}

// Both entries: the decode, watching the never-preset positions or not.
std::uint16_t DecodeMethod1Watched(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                                   std::int32_t original_size, bool watch_leftovers) {
  PresetWindow();
  // Other tools store an empty file as an empty member with no data at all:
  // decoding even one symbol would read the next header as data.
  if (original_size <= 0) return io.Flush(io.Context, 0);

  const CodecIo packed{io.Read, nullptr, io.Context};
  BitReader bits(packed, input, kInputBufferSize);
  std::uint8_t* out = kFirstOut;
  std::uint64_t produced = 0;
  const std::uint16_t status =
      DecodeMember(io, bits, output, original_size, out, produced, watch_leftovers);
  KeepRingTail(out, produced);
  return status;
}

}  // namespace

std::uint16_t DecodeMethod1(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                            std::int32_t original_size) {
  return DecodeMethod1Watched(io, input, output, original_size, false);
}

std::uint16_t DecodeMethod1Apart(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                                 std::int32_t original_size, bool& read_leftovers) {
  LeftoversRead = false;
  const std::uint16_t status = DecodeMethod1Watched(io, input, output, original_size, true);
  read_leftovers = LeftoversRead;
  return status;
}

void KeepRingTailOf(const std::uint8_t* end, std::uint64_t produced) {
  KeepRingTail(end, produced);
}

}  // namespace LZH_DECODER_COPY
}  // namespace lzh
