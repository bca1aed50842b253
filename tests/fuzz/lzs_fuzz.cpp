// The -lzs- decoder on arbitrary streams (codec_fuzz.h).
#include "codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::FuzzCodec(data, size, lzh::DecodeLzs);
}
