#include "support/lzh_builder.h"

namespace lzh_test {
namespace {

void PutWord(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void PutLong(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  PutWord(out, static_cast<std::uint16_t>(bits & 0xFFFF));
  PutWord(out, static_cast<std::uint16_t>(bits >> 16));
}

}  // namespace

std::uint16_t Crc16(std::string_view bytes) {
  unsigned crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

std::string HeaderBytes(const Member& member) {
  const auto size = static_cast<std::int32_t>(member.data.size());
  std::string header;
  header.push_back(static_cast<char>(22 + member.name.size()));
  header.push_back(0);  // checksum, below
  header += "-lh";
  header.push_back(member.method);
  header.push_back('-');
  PutLong(header, member.packed_size.value_or(size));
  PutLong(header, member.original_size.value_or(size));
  PutWord(header, member.time);
  PutWord(header, member.date);
  header.push_back(0x20);  // attribute: archive
  header.push_back(0);     // level
  header.push_back(static_cast<char>(member.name.size()));
  header += member.name;
  PutWord(header, member.crc.value_or(Crc16(member.data)));
  FixChecksum(header, 0);
  return header;
}

std::string ArchiveBytes(const std::vector<Member>& members, bool end_marker) {
  std::string archive;
  for (const Member& member : members) archive += HeaderBytes(member) + member.data;
  if (end_marker) archive.push_back(0);
  return archive;
}

void FixChecksum(std::string& archive, std::size_t at) {
  const std::size_t size = static_cast<unsigned char>(archive[at]);
  unsigned sum = 0;
  for (std::size_t i = at + 2; i < at + 2 + size && i < archive.size(); ++i)
    sum += static_cast<unsigned char>(archive[i]);
  archive[at + 1] = static_cast<char>(sum & 0xFF);
}

}  // namespace lzh_test
