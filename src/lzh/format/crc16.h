#pragma once
// CRC-16/ARC, the checksum of every member's original bytes: the reflected
// polynomial 0x8005, starting from 0, no final XOR.

#include <cstdint>
#include <span>

namespace lzh {

// The CRC of `bytes` continued from `crc`; any length.
std::uint16_t Crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes);

inline void UpdateCrc16(std::uint16_t& crc, std::span<const std::uint8_t> bytes) {
  crc = Crc16(crc, bytes);
}

}  // namespace lzh
