// Method "-lh1-" decoding (the format: method1_format.h).
#include "lzh/method1.h"

#include <array>
#include <cstring>

#include "lzh/adaptive_model.h"
#include "lzh/method1_format.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The window holds the bytes of the last 4096 produced, at positions that
// wrap; positions kPresetLength..4095 are never preset: they keep what the
// previous member left there (zeros before the first). Valid data never
// reads them before it has written them, so only damaged data sees the
// leftovers, and the CRC rejects it.
//
// Module state rather than a block of each member's: the decode loop
// addresses it directly, with no pointer to follow, and there is one member
// at a time.
alignas(64) std::uint8_t RingBuffer[kWindowSize];

// The bit buffer refills as soon as it runs empty, so decoding a valid member
// may fetch up to two bytes beyond its data. Data that ends before the member
// does needs more than that from beyond the end of the archive.
constexpr int kReadAheadBeyondEnd = 2;

// --- Input -------------------------------------------------------------------

// What outlives one block of input: the source, and whether decoding must end.
struct Decoder {
  const Method1Io* io;
  std::uint8_t* input;     // kInputBufferSize bytes
  std::uint16_t status;    // 0, or what ends decoding after this symbol
  int fetches_beyond_end;  // fetches that found the data used up
};

// Refills the input block; answers how many bytes it holds now. Once a read
// has failed, or the data has ended for too long, it answers 0 and the
// fetch delivers a 0 byte: the symbol in progress still completes, but none
// of its output is written.
[[gnu::noinline]] std::uint32_t ReadBlock(Decoder& d) {
  if (d.status != 0) return 0;
  std::uint16_t error = 0;
  const std::uint32_t count = d.io->Read(d.io->Context, d.input, kInputBufferSize, error);
  if (error != 0) {
    d.status = error;
    return 0;
  }
  if (count == 0 && ++d.fetches_beyond_end > kReadAheadBeyondEnd) d.status = platform::kShortRead;
  return count;
}

// The bit buffer, held in registers through the loop. The valid bits sit at
// the top of `buffer_` (bit 31 is the next one), zeros below them; `count_`
// is 1..16 between operations, as the 16-bit buffer of the format.
class BitReader {
 public:
  explicit BitReader(Decoder& d) : decoder_(d), next_(d.input), end_(d.input) {}

  // Priming: the first byte alone, so that the first refill of two bytes
  // comes after eight bits.
  void Prime() {
    buffer_ = FetchByte() << 24;
    count_ = 8;
  }

  unsigned TakeBit() {
    const unsigned bit = buffer_ >> 31;
    buffer_ <<= 1;
    if (--count_ == 0) [[unlikely]] {
      // Refill as soon as the buffer runs empty, not when the next bit is
      // wanted: this decides how far the decoder reads ahead.
      buffer_ = FetchByte() << 24;
      buffer_ |= FetchByte() << 16;
      count_ = 16;
    }
    return bit;
  }

  // 0..4095: the next 8 bits index the prefix tables, then ExtraBits more
  // complete the code and bring the six plain low bits.
  unsigned DecodeMatchOffset() {
    if (count_ < 8) {
      buffer_ |= FetchByte() << (24 - count_);  // just below the valid bits
      count_ += 8;
    }
    unsigned i = buffer_ >> 24;
    buffer_ <<= 8;
    count_ -= 8;
    if (count_ == 0) {
      buffer_ = FetchByte() << 24;
      count_ = 8;
    }
    const unsigned high = kOffsetHigh[i];
    unsigned extra = kOffsetExtraBits[i];
    if (count_ > static_cast<int>(extra)) {
      // All of them are here and the buffer will not run empty: one shift.
      i = (i << extra) | (buffer_ >> (32 - extra));
      buffer_ <<= extra;
      count_ -= static_cast<int>(extra);
    } else {
      while (extra-- != 0) i = 2 * i + TakeBit();
    }
    return high << 6 | (i & 63);
  }

 private:
  // An index step, a comparison and a load; the read of the next block is
  // out of line.
  std::uint32_t FetchByte() {
    if (next_ != end_) [[likely]]
      return *next_++;
    const std::uint32_t count = ReadBlock(decoder_);
    next_ = decoder_.input + (count == 0 ? 0 : 1);
    end_ = decoder_.input + count;
    // After a failed read nothing decoded reaches the output, so the byte
    // does not matter; at the end of the data it is the first byte of the
    // last block, and the next fetch reads again.
    return decoder_.status != 0 ? 0 : decoder_.input[0];
  }

  Decoder& decoder_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint32_t buffer_ = 0;
  int count_ = 0;
};

void PresetWindow() { std::memset(RingBuffer, kPresetByte, kPresetLength); }

}  // namespace

// --- The decode loop ---------------------------------------------------------

std::uint16_t DecodeMethod1(const Method1Io& io, std::uint8_t* input, std::uint8_t* output,
                            std::int32_t original_size) {
  PresetWindow();
  // Other tools store an empty file as an empty member with no data at all:
  // decoding even one symbol would read the next header as data.
  if (original_size <= 0) return io.Flush(io.Context, 0);

  input[0] = 0;  // the filler delivered if the data is empty from the start
  Decoder decoder{&io, input, 0, 0};
  BitReader bits(decoder);
  bits.Prime();

  // Loop state in locals; nothing of it outlives the member.
  std::uint8_t* out = output;
  std::uint8_t* const flush_at = output + kFlushThreshold;
  std::uint8_t* const ring = RingBuffer;
  unsigned ring_pos = kPresetLength;
  std::int32_t remaining = original_size;

  do {
    const unsigned symbol = DecodeSymbol(bits);
    if (symbol < kFirstMatchSymbol) {
      const auto byte = static_cast<std::uint8_t>(symbol);
      *out++ = byte;
      ring[ring_pos] = byte;
      ring_pos = (ring_pos + 1) & kWindowMask;
      --remaining;
    } else {
      const unsigned length = symbol - kLengthBias;
      const unsigned source = (ring_pos - bits.DecodeMatchOffset() - 1) & kWindowMask;
      // Forward, one byte at a time, each read before the next is stored: a
      // match may overlap the bytes it produces (offset 0 repeats the last
      // byte length times). memmove would copy the old bytes instead.
      if (source + length <= kWindowSize && ring_pos + length <= kWindowSize) [[likely]] {
        // Neither end wraps, so no masking per byte.
        const std::uint8_t* from = ring + source;
        std::uint8_t* to = ring + ring_pos;
        for (unsigned n = 0; n < length; ++n) {
          const std::uint8_t byte = from[n];
          out[n] = byte;
          to[n] = byte;
        }
        out += length;
        ring_pos = (ring_pos + length) & kWindowMask;
      } else {
        for (unsigned n = 0, from = source; n < length; ++n, from = (from + 1) & kWindowMask) {
          const std::uint8_t byte = ring[from];
          *out++ = byte;
          ring[ring_pos] = byte;
          ring_pos = (ring_pos + 1) & kWindowMask;
        }
      }
      remaining -= static_cast<std::int32_t>(length);
    }
    if (decoder.status != 0) [[unlikely]]
      return decoder.status;
    // At most 4095 bytes wait before a symbol, so at most 4155 after it: the
    // block's 60 bytes of slack spare the copy any bounds test.
    if (out >= flush_at) [[unlikely]] {
      const std::uint16_t status = io.Flush(io.Context, static_cast<std::uint16_t>(out - output));
      out = output;
      if (status != 0) return status;
    }
  } while (remaining > 0);

  return io.Flush(io.Context, static_cast<std::uint16_t>(out - output));
}

}  // namespace lzh
