// The "-lh5-".."-lh7-" encoder against the decoder: any bytes, packed, must
// unpack to the same bytes. Input layout: byte 0 picks the size of the
// encoder's reads (low six bits), whether the encoder may use threads (bit
// 6) and a packed limit of the member's size (bit 7); byte 1 picks the
// method (low two bits) and, in bit 2, a member of the rest repeated past
// the first segment (512 KiB at the most), so that segments joined in the
// middle of a byte are decoded too. The rest is the member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "lzh/codecs/static_huffman.h"
#include "lzh/format/crc16.h"
#include "lzh/static_huffman_encoder.h"
#include "platform/status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using fuzz::Pipe;

constexpr lzh::StaticHuffmanMethod kMethods[] = {
    lzh::StaticHuffmanMethod::kLh5, lzh::StaticHuffmanMethod::kLh6, lzh::StaticHuffmanMethod::kLh7,
    lzh::StaticHuffmanMethod::kLh7};
const lzh::StaticHuffmanFormat* const kFormats[] = {&lzh::kLh5Format, &lzh::kLh6Format,
                                                    &lzh::kLh7Format, &lzh::kLh7Format};

constexpr std::size_t kPastOneSegment = 512 * 1024 + 4099;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t read_size = 1u + (data[0] & 0x3Fu) * 389u;
  const bool threads = (data[0] & 0x40u) != 0;
  const bool limited = (data[0] & 0x80u) != 0;
  const unsigned method = data[1] & 3u;
  Bytes member(data + 2, data + size);
  if ((data[1] & 4u) != 0 && !member.empty()) {
    while (member.size() < kPastOneSegment) member.insert(member.end(), data + 2, data + size);
  }
  const std::size_t member_size = member.size();

  Pipe pipe{member.data(), member_size, read_size, {}};
  const lzh::EncoderIo io{&fuzz::PipeTake, &fuzz::PipePut, &pipe};
  const lzh::EncodeResult result =
      lzh::EncodeStaticHuffman(io, kMethods[method], limited ? member_size : ~std::uint64_t{0},
                               threads ? lzh::EncoderHelp::kSecondThread : lzh::EncoderHelp::kNone);
  const Bytes packed = std::move(pipe.written);
  if (result.status == lzh::kPackedLimitReached) {
    fuzz::Require(limited && packed.size() <= member_size, "the packed limit was passed");
    return 0;
  }
  fuzz::Require(result.status == platform::kOk, "the encoder failed");
  fuzz::Require(result.packed_size == packed.size() && result.original_size == member_size,
                "the encoder miscounted");
  fuzz::Require(!limited || packed.size() <= member_size, "the packed limit was passed");

  Pipe unpack{packed.data(), packed.size(), 1u << 20, {}};
  const lzh::CodecIo codec{&fuzz::PipeTake, &fuzz::PipePut, &unpack};
  fuzz::Require(lzh::DecodeStaticHuffman(codec, *kFormats[method], member_size) == platform::kOk,
                "the packed member did not decode");
  fuzz::Require(unpack.written == member, "the member decoded to other bytes");
  std::uint16_t crc = 0;
  lzh::UpdateCrc16(crc, {member.data(), member_size});
  fuzz::Require(result.crc == crc, "the encoder's CRC is wrong");
  return 0;
}
