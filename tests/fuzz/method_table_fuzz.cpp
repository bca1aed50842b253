// Every decoder of the method table, "-lh1-" included, on arbitrary streams
// (codec_fuzz.h), the row chosen by the stream's first byte: a row added to
// the table is fuzzed with no target of its own.
#include <vector>

#include "codec_fuzz.h"
#include "lzh/codecs/method_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<const lzh::MethodRow*> decoded = [] {
    std::vector<const lzh::MethodRow*> rows;
    for (const lzh::MethodRow& row : lzh::MethodTable()) {
      if (row.decode != nullptr) rows.push_back(&row);
    }
    return rows;
  }();
  if (size <= fuzz::kCodecPrefix) return 0;
  const lzh::MethodRow& row = *decoded[data[fuzz::kCodecPrefix] % decoded.size()];
  return fuzz::FuzzCodec(data, size, [&](const lzh::CodecIo& io, std::uint64_t original_size) {
    return row.decode(io, row, original_size);
  });
}
