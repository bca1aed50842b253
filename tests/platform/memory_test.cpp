// The allocation policy and the counters that prove a path leaks nothing.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace platform {
namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseNullOnAllocationFailure();
    FailAllocationAfter(0);
    ResetAllocationCounters();
  }
  void TearDown() override { FailAllocationAfter(0); }
};

TEST_F(MemoryTest, TheNthRequestFailsOnce) {
  FailAllocationAfter(3);
  void* first = Allocate(16);
  void* second = Allocate(16);
  void* third = Allocate(16);
  void* fourth = Allocate(16);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  EXPECT_EQ(AllocationRequests(), 4u);
  EXPECT_EQ(OutstandingAllocations(), 3);
  Release(first);
  Release(second);
  Release(fourth);
  Release(nullptr);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(MemoryTest, ZeroSwitchesThePlannedFailureOff) {
  FailAllocationAfter(1);
  FailAllocationAfter(0);
  void* block = Allocate(1);
  EXPECT_NE(block, nullptr);
  Release(block);
}

TEST_F(MemoryTest, EmptyRequestsGetDistinctBlocks) {
  std::set<void*> blocks;
  for (int i = 0; i < 3; ++i) {
    void* block = Allocate(0);
    ASSERT_NE(block, nullptr);
    blocks.insert(block);
  }
  EXPECT_EQ(blocks.size(), 3u);
  for (void* block : blocks) Release(block);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(MemoryTest, NewAndDeleteGoThroughTheCounters) {
  struct Counted {
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    ~Counted() { --*alive_; }
    int* alive_;
  };
  int alive = 0;
  {
    Owned<Counted> owned(New<Counted>(&alive));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(OutstandingAllocations(), 1);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(OutstandingAllocations(), 0);

  FailAllocationAfter(1);
  EXPECT_EQ(New<Counted>(&alive), nullptr);
  EXPECT_EQ(alive, 0);  // no object is built in a block that did not come
  Delete<Counted>(nullptr);
}

TEST_F(MemoryTest, LargeBlocksAreAlignedWholeCountedAndCanFail) {
  auto* block = static_cast<unsigned char*>(AllocateLarge());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockSize, 0u);
  block[0] = 1;
  block[kLargeBlockSize - 1] = 2;
  EXPECT_EQ(OutstandingAllocations(), 1);
  Release(block);
  FailAllocationAfter(1);
  EXPECT_EQ(AllocateLarge(), nullptr);
  EXPECT_EQ(AllocationRequests(), 2u);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(MemoryTest, ALargeBlockOfAnySizeIsWholeAndASizeThatWrapsFails) {
  // Past one large page: the block is rounded up, never short.
  const std::size_t size = kLargeBlockSize + kLargeBlockSize / 2 + 1;
  auto* block = static_cast<unsigned char*>(AllocateLarge(size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockSize, 0u);
  block[0] = 1;
  block[size - 1] = 2;
  Release(block);
  // A size whose rounding would wrap.
  EXPECT_EQ(AllocateLarge(SIZE_MAX - 1), nullptr);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

// Before start-up installs the policy, exhaustion ends the program the way
// the DOS runtime did. A fresh process is needed: the policy, once on, stays.
TEST(MemoryPolicyDeathTest, WithoutThePolicyExhaustionEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FailAllocationAfter(1);
        Allocate(8);
        std::abort();  // not reached
      },
      ::testing::ExitedWithCode(0), "Runtime error 203");
}

// The C++ library has no null to answer: the program ends with its words
// and exit code instead of "terminate called".
TEST(MemoryDeathTest, TheLibrarysExhaustionEndsWithOutOfMemory) {
  // AddressSanitizer's and ThreadSanitizer's own allocators report such a
  // request and abort before the library could throw, whatever their
  // options say.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator ends the program itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator ends the program itself";
#endif
#endif
  EXPECT_EXIT(
      {
        EndOnLibraryExhaustion("kalvoarc", 1);
        // A direct call of the allocation function: a compiler may leave out
        // an allocation whose storage is never looked at, but not this call.
        void* huge = ::operator new (std::size_t{1} << 62);
        ::operator delete(huge);
      },
      ::testing::ExitedWithCode(1), "^kalvoarc: out of memory\n$");
}

}  // namespace
}  // namespace platform
