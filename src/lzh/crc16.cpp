// CRC-16/ARC by slicing: eight table lookups per eight bytes.
#include "lzh/crc16.h"

#include <array>
#include <cstddef>

namespace lzh {
namespace {

constexpr std::uint16_t kCrcPolynomial = 0xA001;  // 0x8005 reflected

// Slice k holds the CRC of byte i followed by k zero bytes, so that eight
// bytes fold into the CRC with eight independent lookups instead of a chain
// of eight dependent ones: still one lookup per byte, but the lookups of a
// block no longer wait for each other. Slice 0 is the classic table.
using CrcSlices = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    slices[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < slices.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t previous = slices[k - 1][i];
      slices[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ slices[0][previous & 0xFF]);
    }
  }
  return slices;
}

constexpr CrcSlices kCrcSlices = MakeCrcSlices();
static_assert(kCrcSlices[0][1] == 0xC0C1 && kCrcSlices[0][255] == 0x4040);

constexpr std::uint16_t Crc16Bytewise(std::uint16_t crc, const std::uint8_t* bytes,
                                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcSlices[0][(crc ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

constexpr std::uint16_t SlicedCrc16(std::uint16_t crc, const std::uint8_t* bytes,
                                    std::size_t count) {
  const auto& t = kCrcSlices;
  for (; count >= 8; count -= 8, bytes += 8) {
    // The 16-bit CRC overlaps only the first two bytes of the block.
    crc = static_cast<std::uint16_t>(
        t[7][(bytes[0] ^ crc) & 0xFF] ^ t[6][(bytes[1] ^ (crc >> 8)) & 0xFF] ^ t[5][bytes[2]] ^
        t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
  }
  return Crc16Bytewise(crc, bytes, count);
}

constexpr std::array<std::uint8_t, 9> kCheckDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(SlicedCrc16(0, kCheckDigits.data(), kCheckDigits.size()) == 0xBB3D,
              "CRC-16/ARC check value");
static_assert(Crc16Bytewise(0, kCheckDigits.data(), kCheckDigits.size()) == 0xBB3D);

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  return SlicedCrc16(crc, bytes.data(), bytes.size());
}

}  // namespace lzh
