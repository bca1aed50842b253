#include <malloc.h>
#include <windows.h>

#include <cstddef>

#include "platform/host_memory.h"
#include "platform/win32_terminal.h"

namespace platform::host {

// The C runtime's aligned blocks must go back through _aligned_free, and a
// caller frees blocks of both kinds through FreeBlock: every block is one.
void* AllocateBlock(std::size_t size) { return ::_aligned_malloc(size, alignof(std::max_align_t)); }

void* AllocateAlignedBlock(std::size_t alignment, std::size_t size) {
  return ::_aligned_malloc(size, alignment);
}

void FreeBlock(void* block) { ::_aligned_free(block); }

// ExitProcess runs no atexit handler: the console's code page goes back here.
void EndNow(int exit_code) {
  win32::GiveConsoleCodePageBack();
  ::ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace platform::host
