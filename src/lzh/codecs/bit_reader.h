#pragma once
// Engine-internal: the bit reader shared by the decoders. Bits are taken
// most significant first from a 64-bit buffer whose valid bits sit at the
// top. Two ways to refill it:
//   - Refill() fetches byte by byte and reads the next input block when one
//     runs out; past the end of the data it supplies zero bits, as the
//     formats ask, and gives up (kShortRead) once that goes clearly beyond
//     read-ahead.
//   - RefillFast() loads eight bytes at once with no test at all; callers use
//     it only while FastRefills() says the block holds enough.
// After either refill 56 to 63 bits are buffered.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzh/codecs/codecs.h"
#include "platform/status.h"

namespace lzh {

// The buffer both the reader and its cursor work on.
class BitBuffer {
 public:
  // What either refill leaves buffered at least.
  static constexpr unsigned kBitsAfterRefill = 56;
  // Buffered bits, as many as are real in Peek().
  unsigned Count() const { return count_; }
  // The next 64 bits without consuming them (only the first count are real).
  std::uint64_t Peek() const { return bits_; }
  void Skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }
  // One bit, from a buffer that holds it: no test, for walks whose depth is
  // bounded by what the last refill guaranteed.
  unsigned TakeBufferedBit() { return Take(1); }
  // 1..32 bits, from a buffer that holds them.
  std::uint32_t Take(unsigned n) {
    const auto value = static_cast<std::uint32_t>(bits_ >> (64 - n));
    Skip(n);
    return value;
  }

 protected:
  // Eight bytes at `next` in behind the buffered bits, with no test; `next`
  // moves past the whole bytes taken. 56 to 63 bits buffered afterwards.
  void LoadWord(const std::uint8_t*& next) {
    std::uint64_t word;
    std::memcpy(&word, next, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    bits_ |= word >> count_;
    next += (63 - count_) >> 3;
    count_ |= 56;
  }

  std::uint64_t bits_ = 0;
  unsigned count_ = 0;  // valid bits at the top of bits_
};

class BitReader : public BitBuffer {
 public:
  // One refill reads at most this many bytes from the block.
  static constexpr unsigned kBytesPerFastRefill = 8;
  // Read-ahead fills up to 8 bytes past what was consumed, so a valid member
  // may make the reader supply that much past its end. Data that ends a few
  // bytes before more is needed is accepted (damage then shows in the CRC);
  // more than that is a truncated member.
  static constexpr unsigned kZeroBytesAllowed = 8 + 4;

  BitReader(const CodecIo& io, std::uint8_t* block, std::uint32_t capacity)
      : io_(io), block_(block), capacity_(capacity), next_(block), end_(block) {}

  // 0, or what must end decoding: a failed read or a truncated member.
  std::uint16_t Status() const { return status_; }

  // How many fast refills the block can take before it runs out, when each
  // follows the consumption of at most `max_bits` bits since the last
  // refill of either kind.
  std::uint32_t FastRefills(unsigned max_bits) const {
    const auto left = static_cast<std::uint32_t>(end_ - next_);
    if (left < kBytesPerFastRefill) return 0;
    return (left - kBytesPerFastRefill) / ((max_bits + 7) / 8);
  }

  void RefillFast() { LoadWord(next_); }

  // Stops short of a full 64 bits: RefillFast shifts by the count.
  void Refill() {
    while (count_ < 56) {
      bits_ |= static_cast<std::uint64_t>(NextByte()) << (56 - count_);
      count_ += 8;
    }
  }

  // At least 56 bits buffered afterwards: eight bytes at once while the block
  // holds them, else byte by byte across the block's end.
  void RefillEither() {
    if (end_ - next_ >= static_cast<std::ptrdiff_t>(kBytesPerFastRefill)) [[likely]] {
      RefillFast();
    } else {
      Refill();
    }
  }

  // How many bits were taken past the end of the data (the zero filler). A
  // stream that ends early shows as a positive count.
  int BitsTakenPastEnd() const {
    return static_cast<int>(8 * zero_bytes_) - static_cast<int>(count_);
  }
  // Non-zero once a read failed or the data ran out: the rare case a decoder
  // then looks at more closely.
  unsigned EndedOrFailed() const { return status_ | zero_bytes_; }

  // One bit, refilling when the buffer is empty.
  unsigned TakeBit() {
    if (count_ == 0) [[unlikely]]
      Refill();
    return Take(1);
  }

  // 0..32 bits, refilling first if needed: for headers and tables.
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    return Take(n);
  }

 private:
  friend class BitCursor;

  std::uint8_t NextByte() {
    if (next_ != end_) [[likely]]
      return *next_++;
    return NextBlock();
  }

  [[gnu::noinline]] std::uint8_t NextBlock() {
    std::uint32_t count = 0;
    if (status_ == 0) {
      std::uint16_t error = 0;
      count = io_.Read(io_.Context, block_, capacity_, error);
      if (error != 0) {
        status_ = error;
        count = 0;
      }
    }
    if (count == 0) {
      if (status_ == 0 && ++zero_bytes_ > kZeroBytesAllowed) status_ = platform::kShortRead;
      return 0;
    }
    next_ = block_ + 1;
    end_ = block_ + count;
    return block_[0];
  }

  const CodecIo& io_;
  std::uint8_t* const block_;
  const std::uint32_t capacity_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  unsigned zero_bytes_ = 0;
  std::uint16_t status_ = 0;
};

// A decoder's working copy of a reader's buffer, for its innermost loop.
// The reader's address goes to the out-of-line block read, so a compiler
// keeps the reader in memory and every bit taken is a load and a store; no
// address of the cursor is ever taken, so its state stays in registers. It
// goes back through the reader only to refill across a block's end, and at
// Store(), which must come before the reader is used again.
class BitCursor : public BitBuffer {
 public:
  explicit BitCursor(BitReader& reader) : reader_(reader) { Load(); }

  void Store() {
    static_cast<BitBuffer&>(reader_) = *this;
    reader_.next_ = next_;
  }

  // As the reader's, with no test: for runs that FastRefills() allowed.
  void RefillFast() { LoadWord(next_); }

  // As the reader's: at least 56 bits buffered afterwards.
  void RefillEither() {
    if (reinterpret_cast<std::uintptr_t>(next_) <= last_fast_) [[likely]] {
      LoadWord(next_);
    } else {
      RefillThroughReader();
    }
  }

 private:
  void Load() {
    static_cast<BitBuffer&>(*this) = reader_;
    next_ = reader_.next_;
    // One compare per refill against a limit kept in a register, where a
    // distance to the end would be worked out each time.
    const std::ptrdiff_t left = reader_.end_ - next_;
    last_fast_ =
        left >= static_cast<std::ptrdiff_t>(BitReader::kBytesPerFastRefill)
            ? reinterpret_cast<std::uintptr_t>(reader_.end_) - BitReader::kBytesPerFastRefill
            : 0;
  }
  void RefillThroughReader() {
    Store();
    reader_.Refill();
    Load();
  }

  BitReader& reader_;
  const std::uint8_t* next_;
  // The address of the last byte a fast refill may start at; 0 when the
  // block holds too little for any.
  std::uintptr_t last_fast_;
};

}  // namespace lzh
