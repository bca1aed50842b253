// The engine's module-level state; engine_state.h says who owns what and for
// how long.
#include "lzh/engine_state.h"

#include "platform/memory.h"

namespace lzh {

std::uint16_t ArcError = 0;

alignas(kStateAlignment) AdaptiveModel Model;
// Positions past the preset part keep what the previous member left there
// (zeros before the first); method1.cpp says why that is harmless.
alignas(kStateAlignment) std::uint8_t RingBuffer[kRingSize];

std::uint8_t* OutputBuffer = nullptr;
std::uint8_t* InputBuffer = nullptr;
platform::File OutputFile;
MemberSink* OutputSink = nullptr;
std::int32_t Written = 0;
std::int32_t Total = 0;

bool AllocBuffer(std::uint8_t*& block, std::uint16_t size) {
  block = static_cast<std::uint8_t*>(platform::Allocate(size));
  return block != nullptr;
}

void FreeBuffer(std::uint8_t*& block, std::uint16_t /*size*/) {
  platform::Release(block);
  block = nullptr;
}

}  // namespace lzh
