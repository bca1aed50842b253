/*
 * Builds LHA archives in memory from Member values: HeaderBytes writes level 0 headers and
 * LeveledHeaderBytes levels 1 to 3, and the archive functions put each member's data straight
 * after its header. Fields that depend on the finished header are first written as zeros and
 * patched at the end, sizes before the checksum or CRC that covers them. Sizes and a CRC given in
 * a Member override the computed ones, so a header can disagree with its data.
 */
#include "support/lzh_builder.h"

#include <algorithm>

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

void PutSize(std::string& out, std::size_t value, int level) {
  PutWord(out, static_cast<std::uint16_t>(value & 0xFFFF));
  if (level == 3) PutWord(out, static_cast<std::uint16_t>(value >> 16));
}

// The chain of records, each with its type, body and the next one's size;
// the first size stays with the base header.
std::string Chain(const std::vector<Record>& records, int level, std::size_t& first_size) {
  // A record's size counts its type byte, its body and the size field after it: a 5-byte body
  // gives 1 + 5 + 2 = 8, or 10 at level 3. The last record is followed by size 0, which ends the
  // chain.
  const std::size_t width = level == 3 ? 4 : 2;
  std::string chain;
  first_size = records.empty() ? 0 : 1 + records[0].body.size() + width;
  for (std::size_t i = 0; i < records.size(); ++i) {
    chain.push_back(static_cast<char>(records[i].type));
    chain += records[i].body;
    PutSize(chain, i + 1 < records.size() ? 1 + records[i + 1].body.size() + width : 0, level);
  }
  return chain;
}

}  // namespace

std::string Word(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}
std::string Long(std::uint32_t value) { return Word(value & 0xFFFF) + Word(value >> 16); }

// CRC-16 with the reflected polynomial 0xA001, starting from 0, low bit first; "123456789" gives
// 0xBB3D.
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
  // Counts the bytes after the first two: 22 fixed ones and the name, so TEST.TXT gives 30. It is
  // a single byte, so names over 233 characters do not fit.
  header.push_back(static_cast<char>(22 + member.name.size()));
  header.push_back(0);  // checksum, below
  header += "-lh";
  header.push_back(member.method);
  header.push_back('-');
  // The defaults treat the data as stored uncompressed; for compressed data the member has to
  // bring the original's size and CRC if the header is to match.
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
  // A zero where the next header's size would stand ends the archive.
  if (end_marker) archive.push_back(0);
  return archive;
}

namespace {

// A DOS path as writers of extended headers store it: the directory in its
// own record, components ended by 0xFF, and the bare name in the name
// record (where a "\\" would be part of the name). A layout that brings its
// own directory record keeps the whole name in the name record.
void AddPathRecords(const std::string& path, const Leveled& layout, std::vector<Record>& records) {
  const bool own_directory = std::any_of(layout.records.begin(), layout.records.end(),
                                         [](const Record& r) { return r.type == 0x02; });
  const std::size_t last = path.rfind('\\');
  if (own_directory || last == std::string::npos) {
    records.push_back({0x01, path});
    return;
  }
  // DIR\SUB\A.TXT becomes the directory DIR 0xFF SUB 0xFF and the name A.TXT.
  std::string directory = path.substr(0, last + 1);
  std::replace(directory.begin(), directory.end(), '\\', '\xFF');
  records.push_back({0x02, directory});
  records.push_back({0x01, path.substr(last + 1)});
}

}  // namespace

std::string LeveledHeaderBytes(const Member& member, const Leveled& layout) {
  const int level = layout.level;
  const bool base_name = level == 1 && layout.name_in_base;
  std::vector<Record> records;
  // Has to be the first record, because the CRC is patched in at a fixed place right after the
  // base.
  if (level >= 2 && layout.header_crc) records.push_back({0x00, std::string(2, '\0')});
  if (!base_name) AddPathRecords(member.name, layout, records);
  records.insert(records.end(), layout.records.begin(), layout.records.end());
  std::size_t first_size = 0;
  const std::string chain = Chain(records, level, first_size);
  const auto data_size = static_cast<std::int32_t>(member.data.size());
  std::int32_t packed = member.packed_size.value_or(data_size);
  // Level 1 counts the extended records as part of the packed size: 100 bytes of data and a
  // 20-byte chain give 120.
  if (level == 1) packed += static_cast<std::int32_t>(chain.size());

  std::string header;
  header.append(2, '\0');  // size (and level 0/1 checksum), below
  header += "-lh";
  header.push_back(member.method);
  header.push_back('-');
  PutLong(header, packed);
  PutLong(header, member.original_size.value_or(data_size));
  if (level == 1) {
    PutWord(header, member.time);
    PutWord(header, member.date);
  } else {
    PutLong(header, static_cast<std::int32_t>(layout.unix_time));
  }
  header.push_back(0x20);
  header.push_back(static_cast<char>(level));
  if (level == 1) {
    header.push_back(static_cast<char>(base_name ? member.name.size() : 0));
    if (base_name) header += member.name;
  }
  PutWord(header, member.crc.value_or(Crc16(member.data)));
  header.push_back(layout.os_id);
  if (level == 3) {
    header.append(4, '\0');  // total size, below
  }
  PutSize(header, first_size, level);
  const std::size_t base = header.size();
  header += chain;
  if (level >= 2) header.append(layout.padding, '\0');

  if (level == 1) {
    // The base size leaves out its own two leading bytes and the chain, so FixChecksum sums the
    // base header alone.
    header[0] = static_cast<char>(base - 2);
    FixChecksum(header, 0);
  } else if (level == 2) {
    header[0] = static_cast<char>(header.size() & 0xFF);
    header[1] = static_cast<char>(header.size() >> 8);
  } else {
    header[0] = 4;
    // The total size field begins at offset 24, right after os_id, and covers the chain and
    // padding as well.
    for (int i = 0; i < 4; ++i) header[24 + i] = static_cast<char>(header.size() >> (8 * i));
  }
  // Done last, as the CRC covers the sizes just written; its own two bytes are still zero while it
  // is computed.
  if (level >= 2 && layout.header_crc) {
    // The CRC record comes first: type byte at the base's end, CRC after it.
    const std::uint16_t crc = Crc16(header);
    header[base + 1] = static_cast<char>(crc & 0xFF);
    header[base + 2] = static_cast<char>(crc >> 8);
  }
  return header;
}

std::string LeveledArchiveBytes(const std::vector<Member>& members, const Leveled& layout,
                                bool end_marker) {
  std::string archive;
  for (const Member& member : members) archive += LeveledHeaderBytes(member, layout) + member.data;
  if (end_marker) archive.push_back(0);
  return archive;
}

std::string DirectoryRecord(std::initializer_list<std::string_view> components) {
  std::string body;
  for (const std::string_view component : components) {
    body += component;
    body.push_back('\xFF');
  }
  return body;
}

// `at` is the first byte of a level 0 or 1 header, whose size byte must already be right. The sum
// starts after the size and checksum bytes, stops early if the archive is cut short, and keeps its
// low 8 bits.
void FixChecksum(std::string& archive, std::size_t at) {
  const std::size_t size = static_cast<unsigned char>(archive[at]);
  unsigned sum = 0;
  for (std::size_t i = at + 2; i < at + 2 + size && i < archive.size(); ++i)
    sum += static_cast<unsigned char>(archive[i]);
  archive[at + 1] = static_cast<char>(sum & 0xFF);
}

}  // namespace lzh_test
