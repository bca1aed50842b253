#pragma once
// What the allocation policy (memory.cpp) needs of the host: blocks, large
// aligned blocks freed by the same call as any other, and an end of the
// program that runs nothing more (no destructor, no handler).

#include <cstddef>

namespace platform::host {

void* AllocateBlock(std::size_t size);
// `size` is a whole multiple of `alignment`, a power of two.
void* AllocateAlignedBlock(std::size_t alignment, std::size_t size);
// Frees a block of either kind; null is allowed.
void FreeBlock(void* block);
[[noreturn]] void EndNow(int exit_code);

}  // namespace platform::host
