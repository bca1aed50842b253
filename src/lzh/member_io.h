#pragma once
// Engine-internal: the state of the one member being extracted, shared by
// the stored copy, the method 1 decoder and the output sink. Obtained at the
// start of LzhArchive::ExtractEntry and released before it returns.

#include <cstdint>

#include "platform/files.h"

namespace lzh {

// 4096 waiting bytes may be followed by one whole match of up to 60 bytes
// before the decoder flushes, so the block never needs a per-byte test.
inline constexpr std::uint16_t kFlushThreshold = 4096;
inline constexpr std::uint16_t kOutputBufferSize = kFlushThreshold + 60;
inline constexpr std::uint16_t kInputBufferSize = 4096;

extern std::uint8_t* OutputBuffer;  // kOutputBufferSize bytes, or null
extern std::uint8_t* InputBuffer;   // kInputBufferSize bytes, or null
extern platform::File OutputFile;
extern std::int32_t Written;
extern std::int32_t Total;

bool AllocBuffer(std::uint8_t*& block, std::uint16_t size);
void FreeBuffer(std::uint8_t*& block, std::uint16_t size);

}  // namespace lzh
