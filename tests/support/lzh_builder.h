#pragma once
// Builds level-0 LZH archives from bytes, for the malformed archives that
// no archiver writes: every field of a header can be set, and the checksum
// and CRC are computed unless a test gives its own.
#include <cstdint>
#include <initializer_list>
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
// A 16-bit and a 32-bit value in the format's byte order (least significant
// first), for records written by hand.
std::string Word(unsigned value);
std::string Long(std::uint32_t value);

std::string HeaderBytes(const Member& member);
// Headers with their data, then the end marker when asked for.
std::string ArchiveBytes(const std::vector<Member>& members, bool end_marker = true);
// Sets the checksum byte of the header at `at` to match its bytes.
void FixChecksum(std::string& archive, std::size_t at);

// An extended header record: its type and body (the chain's size fields
// are added by the builder).
struct Record {
  std::uint8_t type;
  std::string body;
};

// How a header of level 1, 2 or 3 is laid out beyond its member.
struct Leveled {
  int level = 1;
  // Level 1 keeps the name in the base header; levels 2 and 3 have none
  // there, so the member's name always goes into a name record for them.
  bool name_in_base = true;
  char os_id = 'U';
  std::uint32_t unix_time = 1700000000;  // levels 2 and 3: the base time
  std::vector<Record> records;           // after the name record
  bool header_crc = true;                // levels 2 and 3: a CRC record first
  std::size_t padding = 0;               // levels 2 and 3: counted after the chain
};

// The header of `member` at level 1, 2 or 3; the level-1 packed size counts
// the extended headers, as the format has it.
std::string LeveledHeaderBytes(const Member& member, const Leveled& layout);
std::string LeveledArchiveBytes(const std::vector<Member>& members, const Leveled& layout,
                                bool end_marker = true);
// A directory record body: components each followed by 0xFF.
std::string DirectoryRecord(std::initializer_list<std::string_view> components);

// DOS date and time words.
constexpr std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

}  // namespace lzh_test
