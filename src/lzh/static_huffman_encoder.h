#pragma once
#include <cstdint>

#include "lzh/encoder.h"  // EncoderIo, EncodeResult, EncoderHelp

namespace lzh {

enum class StaticHuffmanMethod { kLh5, kLh6, kLh7 };  // 8, 32, 64 KiB windows

// Encodes everything io.Read delivers as one member of `method`; the same contract as
// EncodeMethod1 (packed_limit, kPackedLimitReached, statuses, memory flat in the input size).
EncodeResult EncodeStaticHuffman(const EncoderIo& io, StaticHuffmanMethod method,
                                 std::uint64_t packed_limit,
                                 EncoderHelp help = EncoderHelp::kSecondThread);

}  // namespace lzh
