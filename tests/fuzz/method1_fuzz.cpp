// The method 1 decoder on arbitrary bit streams, in memory. Input layout:
// bytes 0-3 the original size (little-endian, signed; sizes above 1 MiB are
// folded below it so that a run stays fast), byte 4 the size of each read
// (1 + 16 times the byte: 1, 17, ..., 4081, so the stream reaches the decoder
// through varying block boundaries), byte 5 the read that fails (low four bits) and the flush that
// answers "aborted" (high four bits; 0: none), then the compressed stream.
// The decoder must end, flush only what its block holds, produce no more
// than the size asks for plus one match, and stop at the first failure it
// is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "lzh/codecs/method1.h"
#include "platform/status.h"

namespace {

constexpr std::int32_t kSizeFold = 1 << 20;
constexpr std::uint16_t kInjectedReadError = 161;
constexpr std::int64_t kLongestMatch = 60;

struct Stream {
  const std::uint8_t* next;
  std::size_t left;
  std::uint32_t read_size;
  int reads_until_failure;  // 0: never fails
  int flushes_until_abort;  // 0: never aborts
  bool failed = false;      // a read failed
  bool aborted = false;     // a flush answered non-zero
  std::int64_t produced = 0;
  int final_flushes = 0;
};

std::uint32_t ReadStream(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& stream = *static_cast<Stream*>(context);
  fuzz::Require(!stream.failed, "the decoder read again after a failed read");
  fuzz::Require(!stream.aborted, "the decoder read on after it was told to stop");
  fuzz::Require(capacity == lzh::kInputBufferSize, "a read asked for another size than the block");
  if (stream.reads_until_failure > 0 && --stream.reads_until_failure == 0) {
    stream.failed = true;
    error = kInjectedReadError;
    return 0;
  }
  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>({stream.left, stream.read_size, capacity}));
  std::memcpy(buffer, stream.next, count);
  stream.next += count;
  stream.left -= count;
  return count;
}

std::uint16_t FlushStream(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& stream = *static_cast<Stream*>(context);
  fuzz::Require(!stream.aborted, "the decoder flushed after it was told to stop");
  fuzz::Require(!stream.failed, "the decoder flushed after a failed read");
  fuzz::Require(count <= lzh::kLongestFlush, "a flush of more than a block");
  fuzz::Require(bytes != nullptr, "a flush from nowhere");
  stream.produced += count;
  if (count < lzh::kFlushThreshold) ++stream.final_flushes;
  if (stream.flushes_until_abort > 0 && --stream.flushes_until_abort == 0) {
    stream.aborted = true;
    return platform::kAborted;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 6;
  if (size < kPrefix) return 0;
  std::uint32_t raw_size = 0;
  std::memcpy(&raw_size, data, sizeof raw_size);
  auto original_size = static_cast<std::int32_t>(raw_size);
  if (original_size > kSizeFold) original_size %= kSizeFold;
  Stream stream{data + kPrefix, size - kPrefix, 1u + data[4] * 16u, data[5] & 0x0F, data[5] >> 4};

  // One decoder for every run, as the engine keeps one for every member.
  static const std::unique_ptr<lzh::Method1Decoder> decoder(new lzh::Method1Decoder());
  const lzh::CodecIo io{&ReadStream, &FlushStream, &stream};
  const std::uint16_t status = lzh::DecodeMethod1(*decoder, io, original_size);

  fuzz::Require(stream.aborted == (status == platform::kAborted), "an abort was lost or invented");
  fuzz::Require(status == platform::kOk || status == platform::kShortRead ||
                    status == kInjectedReadError || status == platform::kAborted,
                "the decoder answered a status it was never given");
  fuzz::Require(stream.failed == (status == kInjectedReadError),
                "a read failure was lost or invented");
  if (status == platform::kOk) {
    const std::int64_t wanted = std::max<std::int32_t>(original_size, 0);
    fuzz::Require(stream.produced >= wanted && stream.produced < wanted + kLongestMatch,
                  "the decoder produced another size than asked for");
    fuzz::Require(stream.final_flushes == 1, "the decoder did not end with one final flush");
  }
  return 0;
}
