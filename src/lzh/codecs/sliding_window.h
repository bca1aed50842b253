#pragma once
// Engine-internal: the output side shared by the LZSS decoders. One block
// holds the window's worth of history followed by the chunk being decoded:
//
//   [ history: window bytes ][ chunk: up to chunk bytes ][ slack ]
//
// so that every match source lies at a plain distance behind the write
// position and no copy ever wraps or masks. When the chunk fills, it is
// flushed and its last window bytes slide to the front. A decoder writes
// while Out() < Stop(); one symbol may then run up to kSlack bytes beyond,
// into the slack, without a test per byte. Bytes past the member's original
// size are written there too but never flushed.

#include <cstdint>
#include <cstring>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {

class SlidingWindow {
 public:
  // The longest match of any method, and the over-reach of the 8-byte copy.
  static constexpr std::uint32_t kLongestMatch = 287;
  static constexpr std::uint32_t kSlack = kLongestMatch + 16;

  SlidingWindow() = default;
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;
  ~SlidingWindow();

  // Allocates the block for a window of `window` bytes; false when memory
  // is short. The history is left for the caller to preset (History()).
  bool Open(std::uint32_t window, std::uint64_t original_size);

  std::uint8_t* History() { return block_; }
  std::uint8_t*& Out() { return out_; }
  const std::uint8_t* Stop() const { return stop_; }
  bool Done() const { return remaining_ == 0; }

  // Hands the chunk to `io` (never a byte past the original size) and slides
  // the window; answers Flush's status.
  std::uint16_t Drain(const CodecIo& io);

  // Appends `length` (1..kLongestMatch) bytes copied from `distance`
  // (1..window) bytes back, byte by byte as the formats define it: a source
  // that overlaps the bytes being written repeats them. Copies in words of
  // 16 or 8 bytes; the over-reach (up to 15 bytes) lands in the slack, or is
  // overwritten by the next symbol.
  static void CopyMatch(std::uint8_t*& out, std::uint32_t distance, std::uint32_t length) {
    const std::uint8_t* from = out - distance;
    std::uint8_t* to = out;
    std::uint8_t* const end = out + length;
    out = end;
    if (distance >= 16) [[likely]] {
      // Each 16-byte word is read before any of its bytes is overwritten.
      // Most matches are short: one word, and a test that rarely fails.
      Copy16(to, from);
      if (length > 16) [[unlikely]] {
        do {
          to += 16;
          from += 16;
          Copy16(to, from);
        } while (to + 16 < end);
      }
    } else {
      CopyNear(to, from, end, distance);
    }
  }

  // Sixteen bytes as one load and one store (see CopyWord), all loaded
  // before any is stored: callers may copy from nearer than 16 back and
  // then overwrite the result.
  static void Copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t word[16];
    __builtin_memcpy(word, from, 16);
    __builtin_memcpy(to, word, 16);
  }

 private:
  // Eight bytes, as one load and one store. The builtin, not memcpy: a
  // window in static storage has a size the fortified memcpy checks at run
  // time, which makes each word a library call. The copy's reach is the
  // window's slack by construction.
  static void CopyWord(std::uint8_t* to, const std::uint8_t* from) {
    __builtin_memcpy(to, from, 8);
  }

  // A source fewer than 16 bytes back: the first 16 bytes in words of
  // eight (the first eight one by one from nearer than 8 back), which then
  // repeat the source's pattern, and the rest in words of 16 from the least
  // multiple of the distance that is at least 16 back, where the same
  // pattern stands.
  [[gnu::noinline]] static void CopyNear(std::uint8_t* to, const std::uint8_t* from,
                                         const std::uint8_t* end, std::uint32_t distance) {
    if (distance >= 8) {
      CopyWord(to, from);
      CopyWord(to + 8, from + 8);
    } else if (distance == 1) {
      const std::uint64_t word = *from * std::uint64_t{0x0101010101010101};
      __builtin_memcpy(to, &word, 8);
      __builtin_memcpy(to + 8, &word, 8);
    } else {
      for (int i = 0; i < 8; ++i) to[i] = from[i];
      CopyWord(to + 8, to + 8 - kNearStride8[distance]);
    }
    if (end <= to + 16) return;
    from = to + 16 - kNearStride16[distance];
    to += 16;
    do {
      Copy16(to, from);
      to += 16;
      from += 16;
    } while (to < end);
  }
  // For distances 2..7: the least multiple of the distance at least 8.
  static constexpr std::uint8_t kNearStride8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  // For distances 1..15: the least multiple of the distance at least 16.
  static constexpr std::uint8_t kNearStride16[16] = {0,  16, 16, 18, 16, 20, 18, 21,
                                                     16, 18, 20, 22, 24, 26, 28, 30};

  void SetStop();

  std::uint8_t* block_ = nullptr;
  std::uint8_t* out_ = nullptr;
  std::uint8_t* stop_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t chunk_ = 0;
  std::uint64_t remaining_ = 0;  // bytes of the member not yet flushed
};

// What every decoder does before its first symbol: an empty member is done
// at once; the decoder's `State` (which holds an `input` block for the bit
// reader) and the window are allocated, out of memory answered as such; the
// history is preset with spaces, as most formats start. Then
// `decode(state, window, bits)` runs.
template <typename State, typename Decode>
std::uint16_t StartDecoder(const CodecIo& io, std::uint32_t window_size,
                           std::uint64_t original_size, Decode decode) {
  if (original_size == 0) return platform::kOk;
  const platform::Owned<State> state(platform::New<State>());
  SlidingWindow window;
  if (!state || !window.Open(window_size, original_size)) return platform::kOutOfMemory;
  std::memset(window.History(), 0x20, window_size);
  BitReader bits(io, state->input, sizeof state->input);
  return decode(*state, window, bits);
}

// The loop of the simpler decoders: `step(out)` decodes one item (a literal
// or a match, at most kLongestMatch bytes) from `bits`; chunks are flushed as
// they fill, until the member is complete or something fails.
template <typename Step>
std::uint16_t DecodeEachItem(SlidingWindow& window, BitReader& bits, const CodecIo& io, Step step) {
  std::uint8_t* out = window.Out();
  for (;;) {
    if (out >= window.Stop()) {
      window.Out() = out;
      if (const std::uint16_t status = window.Drain(io); status != 0) return status;
      if (window.Done()) return 0;
      out = window.Out();
    }
    const std::uint16_t status = step(out);
    // A failed read comes first: what the step made of the zeros that
    // followed it says nothing about the data.
    if (bits.Status() != 0) return bits.Status();
    if (status != 0) return status;
  }
}

}  // namespace lzh
