#pragma once
// The allocation policy: a request that cannot be met yields null, never an
// exception or the end of the program, and every caller tests for it. Tests
// make the n-th request fail to reach each out-of-memory path, and count
// what is outstanding to prove that nothing leaks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace platform {

// Start-up puts this policy in place before anything allocates: from then on
// a request that cannot be met yields null. Before it, exhaustion ends the
// program, as the DOS runtime did.
void UseNullOnAllocationFailure();
// Where the C++ library itself runs out (a string, a vector), there is no
// null to answer: the program says "PROGRAM: out of memory" on standard
// error and ends with `exit_code`, instead of aborting with
// "terminate called".
void EndOnLibraryExhaustion(std::string_view program, int exit_code);
// Ends the program with those words and that exit code: for a request made
// before the program has anyone to hand a failure to (its arguments).
[[noreturn]] void EndOutOfMemory();

void* Allocate(std::size_t size);
void Release(void* block);  // null is allowed

// A block of `size` bytes (rounded up to whole kLargeBlockSize) for records
// made by the thousand (an archive's member list) or a member's decoded
// bytes, aligned to kLargeBlockSize and offered to the host's large pages
// where it has them: filling 2 MiB then costs one page fault instead of
// 512, and a fault is dear on a virtual machine. Null when the request
// cannot be met, as for Allocate; Release frees it.
inline constexpr std::size_t kLargeBlockSize = std::size_t{2} << 20;
void* AllocateLarge(std::size_t size = kLargeBlockSize);

template <typename T, typename... Args>
T* New(Args&&... args) {
  void* block = Allocate(sizeof(T));
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void Delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  Release(object);
}

struct Deleter {
  template <typename T>
  void operator()(T* object) const {
    Delete(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// --- Test controls -------------------------------------------------------

// The n-th request from now (1 = the next) yields null; 0 switches it off.
void FailAllocationAfter(std::uint64_t nth);
// Requests made since the last reset, and blocks obtained and not released.
std::uint64_t AllocationRequests();
std::int64_t OutstandingAllocations();
void ResetAllocationCounters();

}  // namespace platform
