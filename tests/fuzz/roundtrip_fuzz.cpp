// The encoder against the decoder: any bytes, packed, must unpack to the
// same bytes. Input layout: byte 0 picks the size of the encoder's reads
// (low seven bits) and, in its top bit, a packed limit of the input's size;
// the rest is the member. The decoder's window tail (positions 4036..4095)
// first gets non-space leftovers from another member, so a match that
// reaches it before the member wrote it shows up as a difference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "lzh/archive.h"
#include "lzh/codecs/method1.h"
#include "lzh/encoder.h"
#include "lzh/format/crc16.h"
#include "platform/status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using fuzz::Pipe;

lzh::EncodeResult Pack(const std::uint8_t* data, std::size_t size, std::uint32_t read_size,
                       std::uint64_t limit, Bytes& packed) {
  Pipe pipe{data, size, read_size, {}};
  const lzh::EncoderIo io{&fuzz::PipeTake, &fuzz::PipePut, &pipe};
  const lzh::EncodeResult result = lzh::EncodeMethod1(io, limit);
  packed = std::move(pipe.written);
  return result;
}

std::uint16_t Unpack(const Bytes& packed, std::size_t size, Bytes& unpacked) {
  // One decoder, so that the filler's tail reaches the member after it.
  static const std::unique_ptr<lzh::Method1Decoder> decoder(new lzh::Method1Decoder());
  Pipe pipe{packed.data(), packed.size(), lzh::kInputBufferSize, {}};
  const lzh::CodecIo io{&fuzz::PipeTake, &fuzz::PipePut, &pipe};
  const std::uint16_t status = lzh::DecodeMethod1(*decoder, io, static_cast<std::int32_t>(size));
  unpacked = std::move(pipe.written);
  return status;
}

// Decodes a member of 'Z' bytes, which leaves them in the whole window.
void PoisonWindowTail() {
  static const Bytes filler(4500, 'Z');
  static Bytes packed;
  if (packed.empty()) Pack(filler.data(), filler.size(), 1u << 20, ~std::uint64_t{0}, packed);
  Bytes unpacked;
  fuzz::Require(Unpack(packed, filler.size(), unpacked) == platform::kOk && unpacked == filler,
                "the filler member did not decode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t read_size = 1u + (data[0] & 0x7Fu) * 97u;
  const bool limited = (data[0] & 0x80u) != 0;
  const std::uint8_t* member = data + 1;
  const std::size_t member_size = size - 1;

  Bytes packed;
  const lzh::EncodeResult result =
      Pack(member, member_size, read_size, limited ? member_size : ~std::uint64_t{0}, packed);
  if (result.status == lzh::kPackedLimitReached) {
    fuzz::Require(limited && packed.size() <= member_size, "the packed limit was passed");
    return 0;
  }
  fuzz::Require(result.status == platform::kOk, "the encoder failed");
  fuzz::Require(result.packed_size == packed.size() && result.original_size == member_size,
                "the encoder miscounted");
  fuzz::Require(!limited || packed.size() <= member_size, "the packed limit was passed");

  PoisonWindowTail();
  Bytes unpacked;
  fuzz::Require(Unpack(packed, member_size, unpacked) == platform::kOk,
                "the packed member did not decode");
  fuzz::Require(unpacked.size() == member_size &&
                    (member_size == 0 || std::memcmp(unpacked.data(), member, member_size) == 0),
                "the member decoded to other bytes");
  std::uint16_t crc = 0;
  lzh::UpdateCrc16(crc, {member, member_size});
  fuzz::Require(result.crc == crc, "the encoder's CRC is wrong");
  return 0;
}
