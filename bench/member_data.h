#pragma once
// The members of an LZH archive file held in memory, so that the benchmarks
// time the decoder alone. A plain walk of level-0 headers from the start of
// the file: the benchmark archives have no prefix.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

struct MemberData {
  std::string name;
  std::string method;  // "-lh1-"
  std::int32_t original_size = 0;
  std::uint16_t crc = 0;
  std::vector<std::uint8_t> packed;
};

inline std::uint32_t Little32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Empty when the file cannot be read.
inline std::vector<MemberData> LoadMembers(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<MemberData> members;
  std::size_t pos = 0;
  while (pos + 24 <= bytes.size() && bytes[pos] != 0) {
    const std::size_t header_size = bytes[pos];
    const std::size_t name_length = bytes[pos + 21];
    const std::size_t data = pos + 2 + header_size;
    const std::size_t packed = Little32(bytes, pos + 7);
    if (data + packed > bytes.size()) break;
    MemberData m;
    m.method.assign(bytes.begin() + static_cast<long>(pos + 2),
                    bytes.begin() + static_cast<long>(pos + 7));
    m.original_size = static_cast<std::int32_t>(Little32(bytes, pos + 11));
    m.name.assign(bytes.begin() + static_cast<long>(pos + 22),
                  bytes.begin() + static_cast<long>(pos + 22 + name_length));
    m.crc = static_cast<std::uint16_t>(bytes[pos + 22 + name_length] | bytes[pos + 23 + name_length]
                                                                           << 8);
    m.packed.assign(bytes.begin() + static_cast<long>(data),
                    bytes.begin() + static_cast<long>(data + packed));
    members.push_back(std::move(m));
    pos = data + packed;
  }
  return members;
}

}  // namespace bench
