#pragma once
// The "-lh1-" encoder: LZSS over the 4096-byte window, lengths and literals
// in the adaptive code of adaptive_model.h, offsets in the fixed code of
// method1_format.h. Host-free: bytes come from and go to
// callbacks, memory through platform::Allocate, errors are status words.
//
// Each call keeps all its state (its model included) in a block of its own,
// so encoders and decoders may run at once on other threads. The model and
// the callbacks are used by the calling thread only; a second thread, when
// one can be had, only searches for matches.

#include <cstdint>

#include "lzh/format/method1_format.h"
#include "platform/status.h"

namespace lzh {

using platform::kPackedLimitReached;

struct EncoderIo {
  // Reads up to `capacity` original bytes into `buffer` and answers how many
  // came (0 at the end); a failure stores its non-zero status in `error`.
  std::uint32_t (*Read)(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                        std::uint16_t& error);
  // Takes `count` packed bytes; answers 0 or the status that stops encoding.
  std::uint16_t (*Write)(void* context, const std::uint8_t* bytes, std::uint32_t count);
  void* Context;
};

struct EncodeResult {
  std::uint16_t status = 0;         // 0, kOutOfMemory, kPackedLimitReached or an io status
  std::uint64_t original_size = 0;  // bytes read
  std::uint64_t packed_size = 0;    // bytes written
  std::uint16_t crc = 0;            // CRC-16 of the bytes read
};

// Whether the match search may run on a second thread beside the parse.
// The output is the same either way.
enum class EncoderHelp { kSecondThread, kNone };

// Encodes everything io.Read delivers as one member. Stops with
// kPackedLimitReached as soon as the packed bytes would exceed
// `packed_limit`, having written at most `packed_limit` bytes. Peak memory
// is a fixed few MiB (the match lists of three chunks at most) whatever
// the input's size.
EncodeResult EncodeMethod1(const EncoderIo& io, std::uint64_t packed_limit,
                           EncoderHelp help = EncoderHelp::kSecondThread);

// The offset code, for tests: the prefix code of an offset's upper six bits
// as (code, length in bits).
OffsetCode OffsetCodeOf(unsigned upper_six_bits);

}  // namespace lzh
