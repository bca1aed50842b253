#pragma once
// Builds level-0 LZH archives from bytes, for the malformed archives that
// no archiver writes: every field of a header can be set, and the checksum
// and CRC are computed unless a test gives its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lzh_test {

struct Member {
  explicit Member(std::string member_name, std::string member_data = {})
      : name(std::move(member_name)), data(std::move(member_data)) {}

  std::string name;
  std::string data;  // the bytes stored after the header
  char method = '0';
  std::optional<std::int32_t> packed_size;    // default: data.size()
  std::optional<std::int32_t> original_size;  // default: data.size()
  std::optional<std::uint16_t> crc;           // default: CRC-16/ARC of data
  std::uint16_t time = 0x6000;                // 12:00:00
  std::uint16_t date = 0x5A21;                // 2025-01-01
};

std::uint16_t Crc16(std::string_view bytes);
// Header size, checksum, method ... name, CRC: 24 + name length bytes.
std::string HeaderBytes(const Member& member);
// Headers with their data, then the end marker when asked for.
std::string ArchiveBytes(const std::vector<Member>& members, bool end_marker = true);
// Sets the checksum byte of the header at `at` to match its bytes.
void FixChecksum(std::string& archive, std::size_t at);

// DOS date and time words.
constexpr std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

}  // namespace lzh_test
