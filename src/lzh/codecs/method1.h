#pragma once
// Engine-internal: the method "-lh1-" decoder (method1_format.h states the
// format). It knows blocks of bytes and two callbacks, nothing of archives.

#include <cstdint>

#include "lzh/codecs/adaptive_model.h"  // LZH_DECODER_COPY

namespace lzh {
inline namespace LZH_DECODER_COPY {

// 4096 waiting bytes may be followed by one whole match of up to 60 bytes
// before the decoder flushes, so the output block never needs a per-byte
// test.
inline constexpr std::uint16_t kFlushThreshold = 4096;
inline constexpr std::uint16_t kOutputBufferSize = kFlushThreshold + 60;
inline constexpr std::uint16_t kInputBufferSize = 4096;

// Where the decoder's bytes come from and go to. Each is called once per
// block, never per byte, so a plain function pointer costs nothing.
struct Method1Io {
  // Reads up to `capacity` compressed bytes into `buffer` and answers how many
  // came (0 at the end of the data); a failure stores its non-zero status in
  // `error`.
  std::uint32_t (*Read)(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                        std::uint16_t& error);
  // Consumes the first `count` bytes of the output block (0 is allowed) and
  // answers 0 to go on, or the status that stops decoding.
  std::uint16_t (*Flush)(void* context, std::uint16_t count);
  void* Context;
};

// The decoder itself, on any source and sink. `input` holds kInputBufferSize
// bytes and `output` kOutputBufferSize; the caller has reset the model
// (ResetModel, adaptive_model.h). Decoded bytes collect at
// the start of `output` and leave through io.Flush in blocks of 4096 to 4155
// bytes, then once more with whatever is left, even nothing.
//
// A member of size 0 (or less) decodes no symbol and makes only the final
// flush. A failed read ends decoding without another flush (what was
// decoded after it, from zeros, is dropped with the block); so does a
// stream that needs more than two bytes past the end of its data (valid
// data needs none), answered as kShortRead.
std::uint16_t DecodeMethod1(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                            std::int32_t original_size);

// DecodeMethod1 for a member whose predecessor was decoded elsewhere (by
// the other copy, or not at all), so that the never-preset positions hold
// something else here. `read_leftovers` answers whether the data read one
// of them before writing it, which valid data never does: only output made
// without that can stand for the member decoded in turn.
std::uint16_t DecodeMethod1Apart(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                                 std::int32_t original_size, bool& read_leftovers);

// Leaves the never-preset positions as a decode that stopped after
// `produced` bytes (4096 or more), the last of them just before `end`,
// leaves them: for a member whose bytes were decoded elsewhere and
// delivered here.
void KeepRingTailOf(const std::uint8_t* end, std::uint64_t produced);

}  // namespace LZH_DECODER_COPY
}  // namespace lzh
