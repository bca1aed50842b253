#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host_memory.h"

namespace platform::host {

void* AllocateBlock(std::size_t size) { return std::malloc(size); }

void* AllocateAlignedBlock(std::size_t alignment, std::size_t size) {
  void* const block = std::aligned_alloc(alignment, size);
#ifdef MADV_HUGEPAGE
  // Only advice: where the host has no large pages, the block is paged as
  // any other.
  if (block != nullptr) ::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeBlock(void* block) { std::free(block); }

void EndNow(int exit_code) { ::_exit(exit_code); }

}  // namespace platform::host
