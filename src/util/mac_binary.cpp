/*
 * Checks a 128-byte MacBinary header against the size of its stream, and builds the AppleDouble
 * header that describes the same file's Finder info and resource fork. ParseMacBinary fills the
 * MacBinaryHeader that AppleDoubleHeader reads; neither touches the forks' own bytes.
 */
#include "util/mac_binary.h"

#include <algorithm>

namespace util {
namespace {

std::uint32_t BigEndian32(std::span<const std::uint8_t, 128> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Highest byte first: the value 2 at width 2 becomes 00 02.
void PutBigEndian(std::uint8_t* at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace

std::optional<MacBinaryHeader> ParseMacBinary(std::span<const std::uint8_t, 128> bytes,
                                              std::uint64_t stream_size) {
  constexpr std::size_t kNameLength = 1;
  constexpr std::size_t kZeroAt74 = 74;
  constexpr std::size_t kZeroAt82 = 82;
  constexpr std::size_t kDataLength = 83;
  constexpr std::size_t kResourceLength = 87;
  if (bytes[0] != 0 || bytes[kNameLength] < 1 || bytes[kNameLength] > 63) return std::nullopt;
  if (bytes[kZeroAt74] != 0 || bytes[kZeroAt82] != 0) return std::nullopt;
  MacBinaryHeader header;
  header.data_length = BigEndian32(bytes, kDataLength);
  header.resource_length = BigEndian32(bytes, kResourceLength);
  // The sum is made in 64 bits, so a length near 4 GiB cannot wrap round and pass.
  if (MacBinaryHeader::kSize + std::uint64_t{header.data_length} > stream_size) return std::nullopt;
  // An empty resource fork needs no room, so the stream may then end right after the data.
  if (header.resource_length != 0 &&
      header.ResourceOffset() + header.resource_length > stream_size) {
    return std::nullopt;
  }
  // Type and creator (65-72), the Finder flags' high byte (73) and low
  // byte (101, MacBinary II), the location (75-78) and the folder (79-80).
  std::copy_n(bytes.begin() + 65, 8, header.finder_info.begin());
  header.finder_info[8] = bytes[73];
  header.finder_info[9] = bytes[101];
  // These six bytes land at 10 to 15, after the eight of type and creator and the two of flags.
  std::copy_n(bytes.begin() + 75, 6, header.finder_info.begin() + 10);
  return header;
}

std::array<std::uint8_t, kAppleDoubleHeaderSize> AppleDoubleHeader(const MacBinaryHeader& header) {
  constexpr std::uint32_t kMagic = 0x00051607;
  constexpr std::uint32_t kVersion = 0x00020000;
  constexpr std::uint32_t kFinderInfoId = 9;
  constexpr std::uint32_t kResourceForkId = 2;
  constexpr std::uint32_t kFinderInfoOffset = 50;
  constexpr std::uint32_t kFinderInfoLength = 32;
  // Starts all zero, so bytes 8 to 23, which nothing below writes, stay 0.
  std::array<std::uint8_t, kAppleDoubleHeaderSize> out{};
  PutBigEndian(&out[0], kMagic, 4);
  PutBigEndian(&out[4], kVersion, 4);
  PutBigEndian(&out[24], 2, 2);  // entries
  // Each entry is an id, an offset and a length of four bytes each: the first fills 26 to 37, the
  // second 38 to 49, and the Finder info starts at 50.
  PutBigEndian(&out[26], kFinderInfoId, 4);
  PutBigEndian(&out[30], kFinderInfoOffset, 4);
  PutBigEndian(&out[34], kFinderInfoLength, 4);
  PutBigEndian(&out[38], kResourceForkId, 4);
  // The fork's offset is this header's own size, so its bytes must follow directly.
  PutBigEndian(&out[42], static_cast<std::uint32_t>(kAppleDoubleHeaderSize), 4);
  PutBigEndian(&out[46], header.resource_length, 4);
  std::copy(header.finder_info.begin(), header.finder_info.end(), out.begin() + kFinderInfoOffset);
  return out;
}

}  // namespace util
