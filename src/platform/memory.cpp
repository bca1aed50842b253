#include "platform/memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/host_memory.h"
#include "platform/write_all.h"

namespace platform {
namespace {

// Atomic: the workers that decode members ahead allocate too. Relaxed, as
// nothing is ordered by them.
bool null_on_failure = false;
std::atomic<std::uint64_t> requests_until_failure{0};  // 0: no failure is planned
std::atomic<std::uint64_t> requests{0};
std::atomic<std::int64_t> outstanding{0};

bool PlannedFailureDue() {
  std::uint64_t left = requests_until_failure.load(std::memory_order_relaxed);
  while (left != 0) {
    if (requests_until_failure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

// What the DOS runtime did when the heap was exhausted and no policy had
// been installed: its message, and the end of the program.
[[noreturn]] void EndWithHeapOverflow() {
  static constexpr char kMessage[] = "Runtime error 203\n";
  WriteAll(StandardError(), kMessage, sizeof kMessage - 1);
  host::EndNow(0);
}

// Set up before the memory is gone: the message is written from here.
std::array<char, 96> exhaustion_message{};
std::size_t exhaustion_length = 0;
int exhaustion_code = 1;

[[noreturn]] void EndWithOutOfMemory() {
  WriteAll(StandardError(), exhaustion_message.data(), exhaustion_length);
  host::EndNow(exhaustion_code);
}

// Every request is counted, and a failed one answered as the policy says.
void* Counted(void* block) {
  requests.fetch_add(1, std::memory_order_relaxed);
  if (block == nullptr) {
    if (!null_on_failure) EndWithHeapOverflow();
    return nullptr;
  }
  outstanding.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void UseNullOnAllocationFailure() { null_on_failure = true; }

void EndOnLibraryExhaustion(std::string_view program, int exit_code) {
  static constexpr std::string_view kWords = ": out of memory\n";
  const std::size_t name = std::min(program.size(), exhaustion_message.size() - kWords.size());
  std::memcpy(exhaustion_message.data(), program.data(), name);
  std::memcpy(exhaustion_message.data() + name, kWords.data(), kWords.size());
  exhaustion_length = name + kWords.size();
  exhaustion_code = exit_code;
  std::set_new_handler(&EndWithOutOfMemory);
}

void EndOutOfMemory() { EndWithOutOfMemory(); }

void* Allocate(std::size_t size) {
  // A request for 0 bytes still gets a block of its own, so that every
  // successful answer is distinct and not null.
  return Counted(PlannedFailureDue() ? nullptr : host::AllocateBlock(size == 0 ? 1 : size));
}

void* AllocateLarge(std::size_t size) {
  // Whole large pages. A size whose rounding wraps comes out as 0, as 0
  // does: neither can be had.
  const std::size_t rounded = (size + kLargeBlockSize - 1) / kLargeBlockSize * kLargeBlockSize;
  void* const block = PlannedFailureDue() || rounded == 0
                          ? nullptr
                          : host::AllocateAlignedBlock(kLargeBlockSize, rounded);
  return Counted(block);
}

void Release(void* block) {
  if (block == nullptr) return;
  outstanding.fetch_sub(1, std::memory_order_relaxed);
  host::FreeBlock(block);
}

void FailAllocationAfter(std::uint64_t nth) { requests_until_failure.store(nth); }

std::uint64_t AllocationRequests() { return requests.load(); }

std::int64_t OutstandingAllocations() { return outstanding.load(); }

void ResetAllocationCounters() {
  requests.store(0);
  outstanding.store(0);
}

}  // namespace platform
