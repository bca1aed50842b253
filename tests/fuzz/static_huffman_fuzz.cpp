// The static-Huffman decoder on arbitrary streams (codec_fuzz.h), the format
// chosen by the stream's first byte: -lh4-, -lh5-, -lh6-, -lh7- or -lhx-.
#include "codec_fuzz.h"
#include "lzh/codecs/static_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const lzh::StaticHuffmanFormat* kFormats[] = {
      &lzh::kLh4Format, &lzh::kLh5Format, &lzh::kLh6Format, &lzh::kLh7Format, &lzh::kLhxFormat};
  if (size <= fuzz::kCodecPrefix) return 0;
  const lzh::StaticHuffmanFormat& format = *kFormats[data[fuzz::kCodecPrefix] % 5];
  return fuzz::FuzzCodec(data, size, [&](const lzh::CodecIo& io, std::uint64_t original_size) {
    return lzh::DecodeStaticHuffman(io, format, original_size);
  });
}
