#pragma once
// Engine-internal: every piece of the engine's module-level state, declared
// together so that their lifetimes can be read in one place.
//
// - ArcError is the outcome of the last archive construction; only Init
//   writes it.
// - Model (adaptive_model.h) and RingBuffer are single module-level
//   instances, reset for every member: ResetModel at the start of each
//   member, whatever its method, and the window's preset part at the start of
//   each method 1 decode. They stay plain globals: the decoder addresses them
//   directly, with no pointer to follow on the hot path.
// - OutputBuffer, InputBuffer, OutputFile, OutputSink, Written and Total
//   belong to one member: the blocks are obtained at the start of
//   LzhArchive::DecodeEntry and released before it returns, the file is
//   created and closed inside it, and the sink and the counts are set before
//   the member's first byte.
//
// There is one member at a time and one thread, so none of this is locked.

#include <cstddef>
#include <cstdint>

#include "lzh/adaptive_model.h"
#include "platform/files.h"

namespace lzh {

class MemberSink;

// 4096 waiting bytes may be followed by one whole match of up to 60 bytes
// before the decoder flushes, so the block never needs a per-byte test.
inline constexpr std::uint16_t kFlushThreshold = 4096;
inline constexpr std::uint16_t kOutputBufferSize = kFlushThreshold + 60;
inline constexpr std::uint16_t kInputBufferSize = 4096;
// The method 1 window; a power of two for masking.
inline constexpr unsigned kRingSize = 4096;

extern std::uint16_t ArcError;

// Aligned to a cache line, and declared so, which lets the compiler copy and
// fill them in whole words.
inline constexpr std::size_t kStateAlignment = 64;
alignas(kStateAlignment) extern AdaptiveModel Model;
alignas(kStateAlignment) extern std::uint8_t RingBuffer[kRingSize];

extern std::uint8_t* OutputBuffer;  // kOutputBufferSize bytes, or null
extern std::uint8_t* InputBuffer;   // kInputBufferSize bytes, or null
extern platform::File OutputFile;   // the file sink's file
extern MemberSink* OutputSink;      // where FlushOutput hands the bytes
extern std::int32_t Written;
extern std::int32_t Total;

bool AllocBuffer(std::uint8_t*& block, std::uint16_t size);
void FreeBuffer(std::uint8_t*& block, std::uint16_t size);

}  // namespace lzh
