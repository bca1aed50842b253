#pragma once
// MacBinary, the wrapper Mac archivers store a file in (a 128-byte header,
// the data fork, zero padding to a multiple of 128, the resource fork), and
// AppleDouble, the file "._NAME" in which other systems keep a Mac file's
// resource fork and Finder information beside its data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace util {

struct MacBinaryHeader {
  static constexpr std::size_t kSize = 128;
  std::uint32_t data_length = 0;
  std::uint32_t resource_length = 0;
  // The Finder information: type, creator, flags, location, folder.
  std::array<std::uint8_t, 16> finder_info{};

  // Where the resource fork starts in the stream: after the data fork and
  // its padding.
  std::uint64_t ResourceOffset() const {
    return kSize + (std::uint64_t{data_length} + kSize - 1) / kSize * kSize;
  }
};

// The header of a stream of `stream_size` bytes that begins with `bytes`,
// when they are one: byte 0 is 0, byte 1 (the name's length) 1 to 63,
// bytes 74 and 82 are 0, and both forks lie within the stream. Anything
// else is a stream some Mac archiver wrote without MacBinary.
std::optional<MacBinaryHeader> ParseMacBinary(std::span<const std::uint8_t, 128> bytes,
                                              std::uint64_t stream_size);

// The AppleDouble file's bytes before the resource fork: its header, the
// Finder information entry and the resource fork entry, which the fork's
// bytes then follow.
inline constexpr std::size_t kAppleDoubleHeaderSize = 82;
std::array<std::uint8_t, kAppleDoubleHeaderSize> AppleDoubleHeader(const MacBinaryHeader& header);

}  // namespace util
