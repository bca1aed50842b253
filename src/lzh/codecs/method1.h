#pragma once
// Engine-internal: the method "-lh1-" decoder (method1_format.h states the
// format). It knows blocks of bytes and the common codec I/O (codecs.h),
// nothing of archives.
//
// All of a decoder's state is one object, passed by reference: the model
// with its shortcut table, the window, the ring's never-preset tail and the
// input block. The engine keeps one for the members it decodes in turn, a
// decode ahead on another thread has its own, and any number may run at
// once, one per thread.

#include <cstddef>
#include <cstdint>

#include "lzh/codecs/adaptive_model.h"
#include "lzh/codecs/codecs.h"
#include "lzh/format/method1_format.h"

namespace lzh {

// 4096 waiting bytes may be followed by one whole match of up to 60 bytes
// before the decoder flushes, so the window never needs a per-byte test.
inline constexpr std::uint16_t kFlushThreshold = 4096;
// The most one flush hands on.
inline constexpr std::uint16_t kLongestFlush = kFlushThreshold - 1 + kMaxMatch;
// The most one read is asked for.
inline constexpr std::uint16_t kInputBufferSize = 4096;

// The ring's positions that a member never presets (kPresetLength..4095).
inline constexpr unsigned kRingTailLength = kWindowSize - kPresetLength;

// One decoder's whole state. Value-initialised (NewMethod1Decoder), it
// stands as before any member.
struct Method1Decoder {
  // The window: the member's output in one straight line, behind it the
  // 4096 bytes before the first of them, so that a match reads a plain
  // distance back and never wraps; a copy may overreach its end by up to
  // CopyMatch's word into the slack, which later bytes overwrite. When the
  // chunk fills, the last 4096 bytes slide to the front.
  static constexpr std::size_t kChunkSize = 64 * 1024;
  static constexpr std::size_t kWindowSlack = 128;  // a longest match and a copy's overreach

  DecodingModel model;
  alignas(64) std::uint8_t window[kWindowSize + kChunkSize + kWindowSlack];
  alignas(64) std::uint8_t input[kInputBufferSize];
  // What the last member left at the ring's never-preset positions (zeros
  // before the first): the format carries them from member to member.
  std::uint8_t ring_tail[kRingTailLength];
  // Whether a watched start of a member read a never-preset position before
  // writing it (DecodeMethod1Apart).
  bool leftovers_read;
};

// A decoder with a zero ring tail, as before any member; null when memory
// is short. Release it with platform::Delete.
Method1Decoder* NewMethod1Decoder();

// Decodes one member with `decoder`, from the initial model. Decoded bytes
// leave through io.Flush in blocks of 4096 to kLongestFlush bytes, straight
// from the window, then once more with whatever is left, even nothing: the
// only decoder whose last flush may be empty, as the format's engine has
// always made it.
//
// A member of size 0 (or less) decodes no symbol and makes only the final
// flush. A failed read ends decoding without another flush (what was
// decoded after it, from zeros, is dropped with the block); so does a
// stream that needs more than two bytes past the end of its data (valid
// data needs none), answered as kShortRead.
std::uint16_t DecodeMethod1(Method1Decoder& decoder, const CodecIo& io, std::int32_t original_size);

// DecodeMethod1 for a member whose predecessor was decoded by another
// decoder (or not at all), so that the never-preset positions hold
// something else here. `read_leftovers` answers whether the data read one
// of them before writing it, which valid data never does: only output made
// without that can stand for the member decoded in turn.
std::uint16_t DecodeMethod1Apart(Method1Decoder& decoder, const CodecIo& io,
                                 std::int32_t original_size, bool& read_leftovers);

// Leaves the never-preset positions as a decode that stopped after
// `produced` bytes (4096 or more), the last of them just before `end`,
// leaves them: for a member whose bytes were decoded by another decoder and
// delivered in place of this one's.
void KeepRingTailOf(Method1Decoder& decoder, const std::uint8_t* end, std::uint64_t produced);

}  // namespace lzh
