#pragma once
// The member header's layout, stated once: where each field of the first 22
// bytes sits, what levels 2 and 3 put in their base header, the mod-256
// checksum of levels 0 and 1, and where a header says the next one starts.
// Everything that reads or writes a header takes its offsets from here.
//
// On disk (N = name length) a level-0 header is: size H, checksum, method
// "-lhX-", packed size, original size, DOS time, DOS date, attribute,
// level, N, name, CRC-16, then the data. H counts the bytes from the method
// on (22 + N, and any extra bytes some archivers store after the CRC); the
// data starts 2 + H bytes after the header's start.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lzh::layout {

// The fields every level shares (levels 2 and 3 reuse some, see below).
inline constexpr std::size_t kHeaderSize = 0;  // H, one byte (levels 0 and 1)
inline constexpr std::size_t kHeaderSum = 1;   // the checksum (levels 0 and 1)
inline constexpr std::size_t kMethod = 2;
inline constexpr std::size_t kMethodLength = 5;
inline constexpr std::size_t kPackedSize = 7;
inline constexpr std::size_t kOriginalSize = 11;
inline constexpr std::size_t kFileTime = 15;  // levels 2 and 3: a Unix time, 4 bytes
inline constexpr std::size_t kFileDate = 17;
inline constexpr std::size_t kAttribute = 19;
inline constexpr std::size_t kLevel = 20;
inline constexpr std::size_t kNameLength = 21;  // levels 0 and 1
inline constexpr std::size_t kName = 22;
inline constexpr std::size_t kFixedPart = 22;
// The size byte and the checksum come before the H bytes that H counts.
inline constexpr std::size_t kBytesBeforeCounted = 2;
inline constexpr std::uint8_t kHighestLevel = 3;

// Level 1: after the name, the data CRC, the OS id and the first extended
// header's size (16 bits) end the base header.
inline constexpr std::size_t kLevel1AroundName = 25;

// Levels 2 and 3: no name in the base header; the data CRC sits at offset
// 21, the OS id after it, then (level 2) the first extended header's size
// or (level 3) the total header size and that first size, 4 bytes each.
inline constexpr std::size_t kTotalSize = 0;  // level 2: 2 bytes; level 3: the word size
inline constexpr std::size_t kLeveledDataCrc = 21;
inline constexpr std::size_t kLeveledOsId = 23;
inline constexpr std::size_t kLevel2FirstRecord = 24;
inline constexpr std::size_t kLevel2Base = 26;
inline constexpr std::size_t kLevel3TotalSize = 24;
inline constexpr std::size_t kLevel3FirstRecord = 28;
inline constexpr std::size_t kLevel3Base = 32;
inline constexpr std::uint32_t kLevel3WordSize = 4;
// Enough bytes for the base fields of every level.
inline constexpr std::size_t kShapeBytes = kLevel3Base;

// The little-endian value of `width` bytes (up to 8) at `offset`.
constexpr std::uint64_t Little(std::span<const std::uint8_t> at, std::size_t offset,
                               std::size_t width) {
  const std::uint8_t* const b = at.data() + offset;
  // The widths the format uses, spelled out: each becomes one load.
  switch (width) {
    case 2:
      return static_cast<std::uint64_t>(b[0] | b[1] << 8);
    case 4:
      return static_cast<std::uint64_t>(b[0]) | static_cast<std::uint64_t>(b[1]) << 8 |
             static_cast<std::uint64_t>(b[2]) << 16 | static_cast<std::uint64_t>(b[3]) << 24;
    default: {
      std::uint64_t value = 0;
      for (std::size_t i = width; i-- > 0;) value = value << 8 | b[i];
      return value;
    }
  }
}

constexpr void PutLittle(std::span<std::uint8_t> at, std::size_t offset, std::uint64_t value,
                         std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    at[offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// The header checksum of levels 0 and 1 is the sum modulo 256 of the bytes
// from the method through the last byte H counts; `carried` continues a sum
// begun over other pieces.
constexpr std::uint8_t Checksum(std::span<const std::uint8_t> bytes, std::uint8_t carried = 0) {
  unsigned sum = carried;
  for (const std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// How far after the start of the header at `at` (at least kShapeBytes
// bytes of it) the header says the next one starts: the header's own size
// and its packed size, at every level. Level 1 counts its extended headers
// in the packed size, so one rule serves levels 0 and 1. Nothing when the
// size fields give no header shape.
constexpr std::optional<std::uint64_t> NextHeaderDistance(std::span<const std::uint8_t> at) {
  if (at.size() < kShapeBytes) return std::nullopt;
  const std::uint64_t packed = Little(at, kPackedSize, 4);
  switch (at[kLevel]) {
    case 0:
    case 1:
      if (at[kHeaderSize] < kFixedPart) return std::nullopt;
      return kBytesBeforeCounted + at[kHeaderSize] + packed;
    case 2: {
      const std::uint64_t total = Little(at, kTotalSize, 2);
      if (total < kLevel2Base) return std::nullopt;
      return total + packed;
    }
    default: {
      const std::uint64_t total = Little(at, kLevel3TotalSize, 4);
      if (Little(at, kTotalSize, 2) != kLevel3WordSize || total < kLevel3Base) return std::nullopt;
      return total + packed;
    }
  }
}

}  // namespace lzh::layout
