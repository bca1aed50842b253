#pragma once
// Records of one kind made in blocks of growing size (8 at first, twice as
// many each time up to 512, then large blocks of platform::kLargeBlockSize
// bytes), so that a pass over many members makes a few allocations instead
// of one per member, and a list of thousands fills large pages. A record
// never moves once made; the records go with the object. Each block can
// fail to come: Reserve answers false, and nothing is lost.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "lzh/archive/floor.h"
#include "platform/memory.h"

namespace lzh {

template <typename T>
class RecordBlocks {
 public:
  RecordBlocks() = default;
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;
  ~RecordBlocks() { Clear(); }

  // Room for one more record; false when there is no memory for it.
  bool Reserve() {
    if (last_ != nullptr && last_->used < last_->capacity) return true;
    const bool large = last_ != nullptr && last_->capacity >= kLastSmallCapacity;
    const std::uint32_t capacity =
        large ? kLargeCapacity
              : (last_ == nullptr ? kFirstCapacity
                                  : std::min(last_->capacity * 2, kLastSmallCapacity));
    void* raw =
        large ? platform::AllocateLarge() : platform::Allocate(kHeaderSize + capacity * sizeof(T));
    if (raw == nullptr) return false;
    last_ = ::new (raw) Block{last_, capacity, 0};
    return true;
  }
  // A new record, value-initialised, in the room Reserve obtained.
  T& Make() {
    T* const record = ::new (RecordsOf(last_) + last_->used) T();
    ++last_->used;
    return *record;
  }
  // The last record made for which `wanted` answers true, or null.
  template <typename Predicate>
  const T* FindNewestFirst(Predicate wanted) const {
    for (const Block* block = last_; block != nullptr; block = block->previous) {
      const T* const records = RecordsOf(block);
      for (std::uint32_t i = block->used; i > 0; --i) {
        if (wanted(records[i - 1])) return &records[i - 1];
      }
    }
    return nullptr;
  }
  void Clear() {
    while (last_ != nullptr) {
      Block* const previous = last_->previous;
      T* const records = RecordsOf(last_);
      for (std::uint32_t i = last_->used; i > 0; --i) records[i - 1].~T();
      last_->~Block();
      platform::Release(last_);
      last_ = previous;
    }
  }

 private:
  struct Block {
    Block* previous;
    std::uint32_t capacity;
    std::uint32_t used;
  };
  static constexpr std::uint32_t kFirstCapacity = 8;
  static constexpr std::uint32_t kLastSmallCapacity = 512;
  // The records follow the block's own fields, aligned for T.
  static constexpr std::size_t kHeaderSize =
      (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr auto kLargeCapacity =
      static_cast<std::uint32_t>((platform::kLargeBlockSize - kHeaderSize) / sizeof(T));
  static_assert(kLargeCapacity > kLastSmallCapacity);

  static T* RecordsOf(Block* block) {
    return std::launder(
        reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(block) + kHeaderSize));
  }
  static const T* RecordsOf(const Block* block) { return RecordsOf(const_cast<Block*>(block)); }

  Block* last_ = nullptr;
};

}  // namespace lzh
