// CRC-16/ARC: by carry-less multiplication where the processor has it
// (several GB/s: the stored copy's CRC would otherwise cost more than its
// reads and writes), else by slicing, eight table lookups per eight bytes.
#include "lzh/format/crc16.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)

// Folding: a 128-bit lane A followed by n more bits of message equals, mod
// the polynomial, A's two 64-bit halves each times x^(n+64) and x^n mod P,
// a product of at most 80 bits that fits the lane again. So the bytes are
// XORed in lane by lane and the lanes folded forward by carry-less
// multiplication; only the last lane and the tail go through the tables.
// In the reflected order that the CRC uses, bit i of a 64-bit half stands
// for x^(63-i), and a product comes out one place too high: hence x^(n-1).
constexpr std::uint32_t kCrcPolynomialFull = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr std::uint64_t PowerOfXModP(unsigned n) {
  std::uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if ((remainder & 0x10000) != 0) remainder ^= kCrcPolynomialFull;
  }
  return remainder;
}

constexpr std::uint64_t Reflected64(std::uint64_t polynomial) {
  std::uint64_t reflected = 0;
  for (unsigned degree = 0; degree < 16; ++degree) {
    if (((polynomial >> degree) & 1) != 0) reflected |= std::uint64_t{1} << (63 - degree);
  }
  return reflected;
}

// The pair that moves a lane forward over `bits` bits.
constexpr std::uint64_t FoldLow(unsigned bits) { return Reflected64(PowerOfXModP(bits + 64 - 1)); }
constexpr std::uint64_t FoldHigh(unsigned bits) { return Reflected64(PowerOfXModP(bits - 1)); }

constexpr std::size_t kLane = 16;
constexpr std::size_t kLanes = 4;  // independent chains hide the multiply's latency

[[gnu::target("pclmul,sse4.1")]] inline __m128i FoldLane(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i LoadLane(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

[[gnu::target("pclmul,sse4.1")]] std::uint16_t FoldedCrc16(std::uint16_t crc,
                                                           const std::uint8_t* bytes,
                                                           std::size_t count) {
  if (count < kLane * kLanes) return SlicedCrc16(crc, bytes, count);
  const __m128i over_one =
      _mm_set_epi64x(static_cast<long long>(FoldHigh(128)), static_cast<long long>(FoldLow(128)));
  const __m128i over_all = _mm_set_epi64x(static_cast<long long>(FoldHigh(128 * kLanes)),
                                          static_cast<long long>(FoldLow(128 * kLanes)));
  __m128i lanes[kLanes];  // NOLINT: a vector type cannot be an array's template argument
  for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = LoadLane(bytes + i * kLane);
  // A running CRC is the same as its two bytes XORed into the message's first.
  lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(crc));
  bytes += kLane * kLanes;
  count -= kLane * kLanes;
  for (; count >= kLane * kLanes; count -= kLane * kLanes, bytes += kLane * kLanes) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      lanes[i] = _mm_xor_si128(FoldLane(lanes[i], over_all), LoadLane(bytes + i * kLane));
    }
  }
  __m128i last = lanes[0];
  for (std::size_t i = 1; i < kLanes; ++i) last = _mm_xor_si128(FoldLane(last, over_one), lanes[i]);
  for (; count >= kLane; count -= kLane, bytes += kLane) {
    last = _mm_xor_si128(FoldLane(last, over_one), LoadLane(bytes));
  }
  // Congruent to everything so far and as long as one lane: its CRC from 0
  // is the CRC of the message up to here.
  std::array<std::uint8_t, kLane> folded;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded.data()), last);
  return SlicedCrc16(SlicedCrc16(0, folded.data(), folded.size()), bytes, count);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
#if defined(__x86_64__)
  if (HasCarrylessMultiply()) return FoldedCrc16(crc, bytes.data(), bytes.size());
#endif
  return SlicedCrc16(crc, bytes.data(), bytes.size());
}

}  // namespace lzh
