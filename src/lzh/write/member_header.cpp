// Member headers byte by byte. Every level keeps the fixed fields at the
// same offsets up to the level byte (offset 20); the levels differ in how
// they give the name, the time and what follows.
#include "lzh/write/member_header.h"

#include <cstring>
#include <span>

#include "lzh/format/crc16.h"
#include "lzh/format/header_layout.h"

namespace lzh::write {
namespace {

constexpr std::uint8_t kAttributeArchive = 0x20;
constexpr std::uint8_t kPathSeparator = 0xFF;  // between a directory record's components

// Extended-header record types (LZH-FORMATS 4.2).
constexpr std::uint8_t kHeaderCrcRecord = 0x00;
constexpr std::uint8_t kNameRecord = 0x01;
constexpr std::uint8_t kDirectoryRecord = 0x02;
constexpr std::uint8_t kLargeSizesRecord = 0x42;
constexpr std::uint8_t kUnixModeRecord = 0x50;
constexpr std::uint8_t kUnixOwnerRecord = 0x51;
constexpr std::uint8_t kUnixTimeRecord = 0x54;

class Writer {
 public:
  explicit Writer(HeaderBytes& out) : out_(out) {}

  void Byte(std::size_t at, std::uint8_t value) { out_.bytes[at] = value; }
  void Word(std::size_t at, std::uint16_t value) { Little(at, value, 2); }
  void Long(std::size_t at, std::uint32_t value) { Little(at, value, 4); }
  void Quad(std::size_t at, std::uint64_t value) { Little(at, value, 8); }
  void Little(std::size_t at, std::uint64_t value, std::size_t width) {
    layout::PutLittle(out_.bytes, at, value, width);
  }
  void Text(std::size_t at, std::string_view text) {
    // An empty text may have no storage at all: memcpy must not see it.
    if (!text.empty()) std::memcpy(&out_.bytes[at], text.data(), text.size());
  }

  // Records are chained by the size word that ends the one before (or the
  // base header's first size word, at `first_size_at`).
  void BeginRecords(std::size_t first_size_at) {
    size_word_at_ = first_size_at;
    Word(size_word_at_, 0);
    out_.length = first_size_at + 2;
  }
  // Appends a record of `type` whose body is `body_length` bytes, the
  // body left for the caller at the answered offset.
  std::size_t Record(std::uint8_t type, std::size_t body_length) {
    const std::size_t at = out_.length;
    const auto size = static_cast<std::uint16_t>(1 + body_length + 2);
    Word(size_word_at_, size);
    Byte(at, type);
    size_word_at_ = at + 1 + body_length;
    Word(size_word_at_, 0);
    out_.length = size_word_at_ + 2;
    records_size_ += size;
    return at + 1;
  }
  std::uint32_t RecordsSize() const { return records_size_; }
  std::size_t Length() const { return out_.length; }

 private:
  HeaderBytes& out_;
  std::size_t size_word_at_ = 0;
  std::uint32_t records_size_ = 0;
};

// The stored path cut at its last separator: the directory (without it)
// and the name. A directory member's whole path is its directory.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};

PathParts SplitPath(const MemberInfo& info) {
  if (info.kind == MemberKind::kDirectory) return {info.name, {}};
  const std::size_t cut = info.name.rfind(static_cast<char>(info.separator));
  if (cut == std::string_view::npos) return {{}, info.name};
  return {info.name.substr(0, cut), info.name.substr(cut + 1)};
}

// A directory record: the components with 0xFF after each.
void PutDirectoryRecord(Writer& w, std::string_view directory, std::uint8_t separator) {
  if (directory.empty()) return;
  const std::size_t at = w.Record(kDirectoryRecord, directory.size() + 1);
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(directory[i]);
    w.Byte(at + i, c == separator ? kPathSeparator : c);
  }
  w.Byte(at + directory.size(), kPathSeparator);
}

// The name as a record: a link's "name|target" form included.
void PutNameRecord(Writer& w, const MemberInfo& info, std::string_view name) {
  const bool link = info.kind == MemberKind::kSymbolicLink;
  const std::size_t length = name.size() + (link ? 1 + info.link_target.size() : 0);
  const std::size_t at = w.Record(kNameRecord, length);
  w.Text(at, name);
  if (link) {
    w.Byte(at + name.size(), '|');
    w.Text(at + name.size() + 1, info.link_target);
  }
}

bool HoldsSeparatorByte(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos;
}

void PutUnixRecords(Writer& w, const MemberInfo& info, bool with_time) {
  if (!info.has_unix_metadata) return;
  w.Word(w.Record(kUnixModeRecord, 2), info.unix_mode);
  const std::size_t owner = w.Record(kUnixOwnerRecord, 4);
  w.Word(owner, info.gid);  // the group first (LZH-FORMATS 4.2)
  w.Word(owner + 2, info.uid);
  if (with_time) w.Long(w.Record(kUnixTimeRecord, 4), info.unix_time);
}

void PutFixedFields(Writer& w, const MemberInfo& info, const WrittenMember& written) {
  w.Text(layout::kMethod, written.Method());
  w.Long(layout::kPackedSize, static_cast<std::uint32_t>(written.packed_size));
  w.Long(layout::kOriginalSize, static_cast<std::uint32_t>(written.original_size));
  w.Word(layout::kFileTime, info.dos_time);
  w.Word(layout::kFileDate, info.dos_date);
  // 0x20 whatever the kind, as the format notes say levels 1 and 2 have
  // it: "-lhd-" tells a directory, and a reader may take another value
  // for no archive at all.
  w.Byte(layout::kAttribute, kAttributeArchive);
  w.Byte(layout::kLevel, info.level);
}

// The checksum of levels 0 and 1, over the bytes from the method to the end
// of the base header.
std::uint8_t BaseChecksum(const HeaderBytes& out, std::size_t base_length) {
  return layout::Checksum(std::span<const std::uint8_t>(out.bytes.data() + layout::kMethod,
                                                        base_length - layout::kMethod));
}

void BuildLevel0(const MemberInfo& info, const WrittenMember& written, HeaderBytes& out) {
  Writer w(out);
  PutFixedFields(w, info, written);
  w.Byte(layout::kNameLength, static_cast<std::uint8_t>(info.name.size()));
  w.Text(layout::kName, info.name);
  w.Word(layout::kName + info.name.size(), written.crc);
  out.length = layout::kName + info.name.size() + 2;
  w.Byte(layout::kHeaderSize, static_cast<std::uint8_t>(out.length - layout::kBytesBeforeCounted));
  w.Byte(layout::kHeaderSum, BaseChecksum(out, out.length));
}

// Level 1: the name in the base header when it fits there (as most
// writers put it), else in a name record; the directory, the Unix facts
// and the time in records, whose sizes the packed size counts.
void BuildLevel1(const MemberInfo& info, const WrittenMember& written, HeaderBytes& out) {
  Writer w(out);
  PutFixedFields(w, info, written);
  const PathParts parts = SplitPath(info);
  const bool link = info.kind == MemberKind::kSymbolicLink;
  const std::size_t whole_name = parts.name.size() + (link ? 1 + info.link_target.size() : 0);
  // A reader cuts a base name at "\" and "/": one that holds such a byte
  // inside a character goes to a name record, where nothing separates.
  const bool name_in_base = whole_name <= kLongestLevel1BaseName && !HoldsSeparatorByte(parts.name);
  const std::size_t base_name = name_in_base ? whole_name : 0;
  w.Byte(layout::kNameLength, static_cast<std::uint8_t>(base_name));
  if (name_in_base) {
    w.Text(layout::kName, parts.name);
    if (link) {
      w.Byte(layout::kName + parts.name.size(), '|');
      w.Text(layout::kName + parts.name.size() + 1, info.link_target);
    }
  }
  w.Word(layout::kName + base_name, written.crc);
  w.Byte(layout::kName + base_name + 2, info.os_id);
  const std::size_t first_size_at = layout::kName + base_name + 3;
  w.Byte(layout::kHeaderSize,
         static_cast<std::uint8_t>(first_size_at));  // H: the size word sits at offset H
  w.BeginRecords(first_size_at);
  if (!name_in_base) PutNameRecord(w, info, parts.name);
  PutDirectoryRecord(w, parts.directory, info.separator);
  PutUnixRecords(w, info, /*with_time=*/true);
  w.Long(layout::kPackedSize, static_cast<std::uint32_t>(written.packed_size + w.RecordsSize()));
  w.Byte(layout::kHeaderSum, BaseChecksum(out, first_size_at + 2));
}

// Level 2: the Unix time in the base header, everything else in records;
// the header's CRC over all of it, with its own field counted as zero.
void BuildLevel2(const MemberInfo& info, const WrittenMember& written, HeaderBytes& out) {
  Writer w(out);
  PutFixedFields(w, info, written);
  w.Long(layout::kFileTime, info.unix_time);
  w.Word(layout::kLeveledDataCrc, written.crc);
  w.Byte(layout::kLeveledOsId, info.os_id);
  w.BeginRecords(layout::kLevel2FirstRecord);
  const std::size_t crc_at = w.Record(kHeaderCrcRecord, 2);
  w.Word(crc_at, 0);
  const PathParts parts = SplitPath(info);
  if (info.kind != MemberKind::kDirectory) PutNameRecord(w, info, parts.name);
  PutDirectoryRecord(w, parts.directory, info.separator);
  PutUnixRecords(w, info, /*with_time=*/false);
  if (NeedsLargeSizes(info.expected_size)) {
    const std::size_t at = w.Record(kLargeSizesRecord, 16);
    w.Quad(at, written.packed_size);
    w.Quad(at + 8, written.original_size);
  }
  // A total size whose low byte is 0 would read as the end marker.
  if ((w.Length() & 0xFF) == 0) {
    w.Byte(w.Length(), 0);
    ++out.length;
  }
  static_assert(kLargestHeader <= 0xFFFF);
  w.Word(layout::kTotalSize, static_cast<std::uint16_t>(out.length));
  w.Word(crc_at, Crc16(0, {out.bytes.data(), out.length}));
}

}  // namespace

void BuildHeader(const MemberInfo& info, const WrittenMember& written, HeaderBytes& out) {
  out.bytes.fill(0);
  switch (info.level) {
    case 0:
      BuildLevel0(info, written, out);
      break;
    case 1:
      BuildLevel1(info, written, out);
      break;
    default:
      BuildLevel2(info, written, out);
      break;
  }
}

}  // namespace lzh::write
