#pragma once
// Level-0 member headers: the 103-byte in-memory record, the scan for the
// first header and the header checksum.
//
// On disk (N = name length): size H, checksum, method "-lhX-", packed size,
// original size, DOS time, DOS date, attribute, level, N, name, CRC-16, then
// the data. H counts the bytes from the method to the CRC (22 + N) and any
// extra bytes some archivers store after the CRC; the data starts 2 + H bytes
// after the header's start, and the next header packed size bytes later.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lzh {

// Offsets 0 to 21 hold the first 22 header bytes as stored, the name follows,
// and the CRC always sits at offset 101. The checksum works on these bytes,
// so the layout is fixed.
struct HeaderRecord {
  static constexpr std::size_t kSize = 103;
  static constexpr std::size_t kFixedPart = 22;
  static constexpr std::size_t kNameOffset = 22;
  static constexpr std::size_t kMaxName = 79;
  static constexpr std::size_t kCrcOffset = 101;

  std::array<std::uint8_t, kSize> bytes{};

  std::uint8_t HeaderSize() const { return bytes[0]; }
  std::uint8_t HeaderSum() const { return bytes[1]; }
  std::string_view Method() const { return {reinterpret_cast<const char*>(&bytes[2]), 5}; }
  char MethodCharacter() const { return static_cast<char>(bytes[5]); }
  std::int32_t PackedSize() const { return Signed32(7); }
  std::int32_t OriginalSize() const { return Signed32(11); }
  std::uint16_t FileTime() const { return Word(15); }
  std::uint16_t FileDate() const { return Word(17); }
  std::uint8_t Attribute() const { return bytes[19]; }
  std::uint8_t Level() const { return bytes[20]; }
  std::uint8_t NameLength() const { return bytes[21]; }
  // The stored name; never more than the 79 bytes the record holds.
  std::string_view Name() const {
    const std::size_t length = NameLength() < kMaxName ? NameLength() : kMaxName;
    return {reinterpret_cast<const char*>(&bytes[kNameOffset]), length};
  }
  std::uint16_t Crc() const { return Word(kCrcOffset); }

 private:
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  std::int32_t Signed32(std::size_t at) const {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) |
                                static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return static_cast<std::int32_t>(value);
  }
};
static_assert(sizeof(HeaderRecord) == HeaderRecord::kSize);

// Finds "-l??-" in the first bytes of an archive; the header starts two bytes
// before the match. Answers the header position, which can be -2 or -1 when
// the match is at the very start.
std::optional<std::int32_t> FindFirstHeader(std::span<const std::uint8_t> bytes);

// A member that stands for a directory, as other archivers store them:
// method "-lhd-", or no data under a name that ends in a separator.
bool IsDirectoryEntry(const HeaderRecord& header);

// Sum modulo 256 of the CRC bytes and of record bytes 2 to H - 1.
std::uint8_t HeaderChecksum(const HeaderRecord& header);

}  // namespace lzh
