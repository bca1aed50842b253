#pragma once
// The frame shared by the decoder fuzz targets: an input is a small prefix
// that sets up the member, then the compressed stream. Prefix layout:
// bytes 0-3 the original size (little-endian; folded below 256 KiB so that a
// run stays fast), byte 4 the size of each read (1 + 16 times the byte, so
// the stream reaches the decoder through varying block boundaries), byte 5
// the read that fails (low four bits) and the flush that answers "aborted"
// (high four bits; 0: none). Whatever the stream, the decoder must end,
// never flush a byte past the original size, make exactly that size when it
// answers success, and stop at the first failure it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "lzh/codecs/codecs.h"
#include "platform/status.h"

namespace fuzz {

inline constexpr std::size_t kCodecPrefix = 6;

struct CodecStream {
  const std::uint8_t* next;
  std::size_t left;
  std::uint32_t read_size;
  int reads_until_failure;  // 0: never fails
  int flushes_until_abort;  // 0: never aborts
  bool failed = false;
  bool aborted = false;
  std::uint64_t produced = 0;
  std::uint64_t checksum = 0;  // of every byte flushed
};

inline constexpr std::uint16_t kInjectedReadError = 161;

inline std::uint32_t ReadCodecStream(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                                     std::uint16_t& error) {
  auto& stream = *static_cast<CodecStream*>(context);
  Require(!stream.failed, "the decoder read again after a failed read");
  Require(!stream.aborted, "the decoder read on after it was told to stop");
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

inline std::uint16_t FlushCodecStream(void* context, const std::uint8_t* bytes,
                                      std::uint32_t count) {
  auto& stream = *static_cast<CodecStream*>(context);
  Require(!stream.aborted, "the decoder flushed after it was told to stop");
  Require(!stream.failed, "the decoder flushed after a failed read");
  Require(count > 0, "an empty flush");
  // Touch every byte so that the sanitizers see a flush of memory the
  // decoder never wrote.
  for (std::uint32_t i = 0; i < count; ++i) stream.checksum += bytes[i];
  stream.produced += count;
  if (stream.flushes_until_abort > 0 && --stream.flushes_until_abort == 0) {
    stream.aborted = true;
    return platform::kAborted;
  }
  return 0;
}

// Runs `decode(io, original_size)` on the input and checks its outcome.
template <typename Decode>
int FuzzCodec(const std::uint8_t* data, std::size_t size, Decode decode) {
  if (size < kCodecPrefix) return 0;
  std::uint32_t original_size = 0;
  std::memcpy(&original_size, data, sizeof original_size);
  original_size %= 1u << 18;
  CodecStream stream{data + kCodecPrefix, size - kCodecPrefix, 1u + data[4] * 16u, data[5] & 0x0F,
                     data[5] >> 4};
  const lzh::CodecIo io{&ReadCodecStream, &FlushCodecStream, &stream};
  const std::uint16_t status = decode(io, original_size);

  Require(stream.aborted == (status == platform::kAborted), "an abort was lost or invented");
  Require(stream.failed == (status == kInjectedReadError), "a read failure was lost or invented");
  Require(status == platform::kOk || status == platform::kShortRead ||
              status == platform::kDamagedData || status == kInjectedReadError ||
              status == platform::kAborted,
          "the decoder answered a status it was never given");
  Require(stream.produced <= original_size, "a byte past the original size");
  Require(status != platform::kOk || stream.produced == original_size,
          "success with another size than asked for");
  return 0;
}

}  // namespace fuzz
