// The header parser over bytes in memory, levels 0 to 3: the base fields of
// each level, the chain of extended headers, the level-2/3 header CRC, and
// the record in the level-0 shape that the passes read.
#include <algorithm>
#include <array>
#include <limits>

#include "lzh/archive/header_parse.h"
#include "lzh/format/crc16.h"
#include "lzh/format/header_layout.h"
#include "platform/files.h"
#include "platform/status.h"

namespace lzh {
namespace {

namespace L = layout;
using platform::kBadHeader;
using platform::kOk;
using Bytes = std::span<const std::uint8_t>;

// Extended headers of levels 1 and 2 have 16-bit sizes; a level-3 record
// beyond that is refused as damaged.
constexpr std::uint64_t kRecordLimit = 65535;

constexpr std::uint8_t kHeaderCrcRecord = 0x00;
constexpr std::uint8_t kNameRecord = 0x01;
constexpr std::uint8_t kDirectoryRecord = 0x02;
constexpr std::uint8_t kCommentRecord = 0x3F;
constexpr std::uint8_t kAttributeRecord = 0x40;
constexpr std::uint8_t kWindowsTimesRecord = 0x41;
constexpr std::uint8_t kLargeSizesRecord = 0x42;
constexpr std::uint8_t kUnixModeRecord = 0x50;
constexpr std::uint8_t kUnixOwnerRecord = 0x51;
constexpr std::uint8_t kUnixTimeRecord = 0x54;

constexpr ParseOutcome Done() { return {kOk, 0}; }
constexpr ParseOutcome Damaged() { return {kBadHeader, 0}; }
constexpr ParseOutcome Need(std::size_t bytes) {
  return bytes > kLongestHeader ? Damaged() : ParseOutcome{ParseOutcome::kNeedMore, bytes};
}

// How a stored text's bytes read as a path, as the Unix readers of these
// archives take them: a directory record separates components with 0xFF
// (and "/"), a base name keeps 0xFF as a character (only its "\" and "/"
// separate), and a name record holds one name, whose "/" separates nothing.
// A "\" in either record is part of a name there (most often the second
// byte of a Shift-JIS character); our paths are DOS paths, where "\" always
// separates, so it is written as "_", as "/" in a name record is: the tree
// keeps the shape those readers give it.
enum class StoredText { kDirectory, kBaseName, kRecordName };

constexpr char kStoredSeparator = '\xFF';

char PathByte(char stored, StoredText kind) {
  if (kind == StoredText::kBaseName) return stored;
  if (stored == '\\') return '_';
  if (kind == StoredText::kDirectory && stored == kStoredSeparator) return '\\';
  if (kind == StoredText::kRecordName && stored == '/') return '_';
  return stored;
}

using PathText = util::PathString;

// Appends `bytes` read as `kind`; what does not fit is cut and noted.
void AppendStoredPath(PathText& into, std::string_view bytes, StoredText kind, bool& cut) {
  for (const char c : bytes) {
    if (into.Length() == PathText::kMaxLength) {
      cut = true;
      return;
    }
    into.Append(PathByte(c, kind));
  }
}

std::string_view Text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// OS-9/68k writers store the OS-9 attribute byte where the Unix mode goes:
// the owner's read, write and execute bits in bits 0-2, the public ones in
// bits 3-5 (for group and others alike); the shared and directory bits
// have no Unix permission.
constexpr std::uint8_t kOs968kId = 'K';

unsigned UnixPermissionOf(unsigned read_write_execute) {
  return (read_write_execute & 1u) << 2 | (read_write_execute & 2u) |
         (read_write_execute >> 2 & 1u);
}

std::uint16_t UnixModeOfOs9Attributes(unsigned attributes) {
  const unsigned owner = UnixPermissionOf(attributes & 7u);
  const unsigned everyone = UnixPermissionOf(attributes >> 3 & 7u);
  return static_cast<std::uint16_t>(owner << 6 | everyone << 3 | everyone);
}

// The chain of extended headers, as far as it was walked.
struct Chain {
  std::size_t width = 2;    // of each record's size field
  std::size_t end = 0;      // after the last record walked
  std::uint64_t sizes = 0;  // the records' sizes added up
  std::size_t crc_at = 0;   // the first header-CRC record's value; 0: none
};

// Walks the records from `offset`, the first `size` bytes long, handing
// each record's type and body to `keep`. Damaged: a record too small for
// its type and the next size, or larger than a record can be.
template <typename Keep>
ParseOutcome WalkChain(Bytes bytes, std::size_t offset, std::uint64_t size, Chain& chain,
                       Keep keep) {
  chain.end = offset;
  while (size != 0) {
    if (size < 1 + chain.width || size > kRecordLimit) return Damaged();
    const std::size_t record_end = chain.end + static_cast<std::size_t>(size);
    if (record_end > bytes.size()) return Need(record_end);
    const Bytes record = bytes.subspan(chain.end, static_cast<std::size_t>(size));
    if (record[0] == kHeaderCrcRecord && size >= 3 + chain.width && chain.crc_at == 0) {
      chain.crc_at = chain.end + 1;
    }
    keep(record[0], record.subspan(1, record.size() - 1 - chain.width));
    chain.sizes += size;
    chain.end = record_end;
    size = L::Little(record, record.size() - chain.width, chain.width);
  }
  return Done();
}

// The CRC of the header's first `length` bytes, the CRC record's own two
// bytes (at `crc_at`) taken as zeros.
std::uint16_t HeaderCrc(Bytes bytes, std::size_t crc_at, std::size_t length) {
  const std::array<std::uint8_t, 2> zeros{};
  if (crc_at >= length) return Crc16(0, bytes.first(length));
  std::uint16_t crc = Crc16(0, bytes.first(crc_at));
  const std::size_t zeroed = std::min<std::size_t>(2, length - crc_at);
  UpdateCrc16(crc, {zeros.data(), zeroed});
  if (crc_at + 2 < length) UpdateCrc16(crc, bytes.subspan(crc_at + 2, length - crc_at - 2));
  return crc;
}

// The stored header CRC against the CRC of the total size's bytes, or of the
// whole chain where it runs past the total: one OS-9 writer stores a total 2
// too small, and which of the two it sums is not known.
bool HeaderCrcMatches(Bytes bytes, const Chain& chain, std::size_t total) {
  const auto stored = static_cast<std::uint16_t>(L::Little(bytes, chain.crc_at, 2));
  return stored == HeaderCrc(bytes, chain.crc_at, total) ||
         (chain.end > total && stored == HeaderCrc(bytes, chain.crc_at, chain.end));
}

// The level-0 area after the CRC: an OS id, and for 'U' the Unix time, mode
// and owner.
void KeepLevel0Extension(Bytes extra, HeaderDetails& details) {
  constexpr std::size_t kUnixExtension = 12;
  if (extra.empty()) return;
  details.os_id = extra[0];
  if (extra[0] != 'U' || extra.size() < kUnixExtension) return;
  details.unix_time = static_cast<std::uint32_t>(L::Little(extra, 2, 4));
  details.has_unix_time = true;
  details.unix_mode = static_cast<std::uint16_t>(L::Little(extra, 6, 2));
  details.has_unix_mode = true;
  details.uid = static_cast<std::uint16_t>(L::Little(extra, 8, 2));
  details.gid = static_cast<std::uint16_t>(L::Little(extra, 10, 2));
  details.has_unix_owner = true;
}

// A level-0 header: the fixed part, the name, the CRC and the extra bytes
// some archivers (the Unix LHA, the OS-9 ports) store after it, which count
// in the checksum and move the data start. A header size too small for its
// own name and CRC is refused; so is a name that does not fit the record,
// but where the rules keep it whole (up to the 233 bytes a level-0 header
// holds), the record then holding its first 79.
ParseOutcome ParseLevel0(Bytes bytes, const HeaderRules& rules, ParsedHeader& parsed) {
  HeaderRecord& record = *parsed.record;
  const std::size_t name_length = bytes[L::kNameLength];
  const std::size_t counted = bytes[L::kHeaderSize];
  const bool name_fits = name_length <= HeaderRecord::kMaxName;
  if ((!name_fits && !rules.long_level0_names) || counted < L::kFixedPart + name_length) {
    return Damaged();
  }
  const std::size_t end = L::kBytesBeforeCounted + counted;
  if (bytes.size() < end) return Need(end);

  std::copy_n(bytes.begin(), L::kFixedPart, record.bytes.begin());
  HeaderDetails& details = *parsed.details;
  details = HeaderDetails{};
  const Bytes name = bytes.subspan(L::kName, name_length);
  if (!name_fits) {
    *parsed.whole_path = Text(name);
    details.name_cut = true;
  }
  std::copy_n(name.begin(), std::min(name_length, HeaderRecord::kMaxName),
              &record.bytes[HeaderRecord::kNameOffset]);
  std::copy_n(&bytes[L::kName + name_length], 2, &record.bytes[HeaderRecord::kCrcOffset]);
  KeepLevel0Extension(bytes.subspan(L::kName + name_length + 2, end - L::kName - name_length - 2),
                      details);

  // The walk must always move forward: a negative packed size is no header
  // it can follow.
  if (record.PackedSize() < 0) return Damaged();
  parsed.data_at = end;
  parsed.data_size = static_cast<std::uint32_t>(record.PackedSize());
  parsed.next = end + parsed.data_size;
  parsed.original_size = static_cast<std::uint32_t>(record.OriginalSize());
  parsed.placed = true;
  const std::uint8_t sum = L::Checksum(bytes.subspan(L::kMethod, counted));
  return sum == bytes[L::kHeaderSum] ? Done() : Damaged();
}

// A header of level 1, 2 or 3.
class LeveledHeader {
 public:
  LeveledHeader(Bytes bytes, const HeaderRules& rules, ParsedHeader& parsed)
      : bytes_(bytes),
        rules_(rules),
        header_(*parsed.record),
        details_(*parsed.details),
        parsed_(parsed) {}

  ParseOutcome Parse() {
    std::copy_n(bytes_.begin(), L::kFixedPart, header_.bytes.begin());
    details_ = HeaderDetails{};
    details_.level = bytes_[L::kLevel];
    std::uint64_t first_record = 0;
    ParseOutcome outcome = ParseBase(first_record);
    if (outcome.status != kOk) return outcome;
    outcome = WalkChain(bytes_, base_size_, first_record, chain_,
                        [this](std::uint8_t type, Bytes body) { KeepRecord(type, body); });
    // A level-2/3 header holds at least its total size: asked for at once,
    // once the records held are sound, so that the chain is not read a
    // record at a time.
    if (outcome.status == ParseOutcome::kNeedMore) return Need(std::max(outcome.needed, total_));
    if (outcome.status != kOk) return outcome;
    // Levels 2 and 3 count padding after the chain in their total size; it
    // is part of the header CRC. A total smaller than the chain (one OS-9
    // writer stores 2 too few) leaves the data after the chain.
    consumed_ = details_.level == 1 ? chain_.end : std::max<std::size_t>(chain_.end, total_);
    if (consumed_ > bytes_.size()) return Need(consumed_);
    // Level 1 may carry a CRC record too, but what its writers summed is
    // not described, so only levels 2 and 3 are checked.
    if (details_.level != 1 && chain_.crc_at != 0 && !HeaderCrcMatches(bytes_, chain_, total_)) {
      return Damaged();
    }
    return Place();
  }

 private:
  ParseOutcome ParseBase(std::uint64_t& first_record) {
    switch (details_.level) {
      case 1:
        return ParseLevel1Base(first_record);
      case 2:
        total_ = static_cast<std::size_t>(L::Little(bytes_, L::kTotalSize, 2));
        if (total_ < L::kLevel2Base) return Damaged();
        return ParseLevel23Base(L::kLevel2Base, L::kLevel2FirstRecord, first_record);
      default:
        chain_.width = L::kLevel3WordSize;
        if (L::Little(bytes_, L::kTotalSize, 2) != L::kLevel3WordSize) return Damaged();
        return ParseLevel23Base(L::kLevel3Base, L::kLevel3FirstRecord, first_record);
    }
  }

  ParseOutcome ParseLevel1Base(std::uint64_t& first_record) {
    const std::size_t counted = bytes_[L::kHeaderSize];
    const std::size_t name_length = bytes_[L::kNameLength];
    if (counted < L::kLevel1AroundName + name_length) return Damaged();
    base_size_ = L::kBytesBeforeCounted + counted;
    if (bytes_.size() < base_size_) return Need(base_size_);
    if (L::Checksum(bytes_.subspan(L::kMethod, counted)) != bytes_[L::kHeaderSum]) {
      return Damaged();
    }
    const std::size_t after_name = L::kName + name_length;
    data_crc_ = static_cast<std::uint16_t>(L::Little(bytes_, after_name, 2));
    details_.os_id = bytes_[after_name + 2];
    first_record = L::Little(bytes_, base_size_ - 2, 2);
    KeepBaseName(Text(bytes_.subspan(L::kName, name_length)));
    return Done();
  }

  // Amiga writers put a comment after a 0 byte in the name.
  void KeepBaseName(std::string_view stored) {
    const std::size_t end = std::min(stored.find('\0'), stored.size());
    name_ = "";
    AppendStoredPath(name_, stored.substr(0, end), StoredText::kBaseName, name_cut_);
    stored_name_ = stored.substr(0, end);
    if (end < stored.size()) details_.comment = stored.substr(end + 1);
  }

  ParseOutcome ParseLevel23Base(std::size_t base, std::size_t first_at,
                                std::uint64_t& first_record) {
    base_size_ = base;
    if (bytes_.size() < base_size_) return Need(base_size_);
    data_crc_ = static_cast<std::uint16_t>(L::Little(bytes_, L::kLeveledDataCrc, 2));
    details_.os_id = bytes_[L::kLeveledOsId];
    if (details_.level == 3) {
      const std::uint64_t total = L::Little(bytes_, L::kLevel3TotalSize, 4);
      if (total < L::kLevel3Base) return Damaged();
      if (total > kLongestHeader) return Damaged();
      total_ = static_cast<std::size_t>(total);
    }
    first_record = L::Little(bytes_, first_at, chain_.width);
    details_.unix_time = static_cast<std::uint32_t>(L::Little(bytes_, L::kFileTime, 4));
    details_.has_unix_time = true;
    return Done();
  }

  void KeepRecord(std::uint8_t type, Bytes body) {
    switch (type) {
      case kNameRecord:
        name_ = "";
        name_cut_ = false;
        AppendStoredPath(name_, Text(body), StoredText::kRecordName, name_cut_);
        stored_name_ = Text(body);
        details_.name_record = true;
        break;
      case kDirectoryRecord:
        directory_ = "";
        directory_has_nul_ = Text(body).find('\0') != std::string_view::npos;
        AppendStoredPath(directory_, Text(body), StoredText::kDirectory, directory_cut_);
        stored_directory_ = Text(body);
        details_.directory_record = true;
        break;
      case kCommentRecord:
        details_.comment = Text(body);
        break;
      case kAttributeRecord:
        if (body.size() >= 2) header_.bytes[L::kAttribute] = body[0];
        break;
      case kWindowsTimesRecord:
        KeepWindowsTimes(body);
        break;
      case kLargeSizesRecord:
        if (body.size() >= 16) {
          large_packed_ = L::Little(body, 0, 8);
          large_original_ = L::Little(body, 8, 8);
          has_large_sizes_ = true;
        }
        break;
      default:
        KeepUnixRecord(type, body);
        break;
    }
  }

  void KeepWindowsTimes(Bytes body) {
    if (body.size() < 24) return;
    details_.windows_created = L::Little(body, 0, 8);
    details_.windows_modified = L::Little(body, 8, 8);
    details_.windows_accessed = L::Little(body, 16, 8);
    details_.has_windows_times = true;
  }

  void KeepUnixRecord(std::uint8_t type, Bytes body) {
    if (type == kUnixModeRecord && body.size() >= 2) {
      const auto stored = static_cast<std::uint16_t>(L::Little(body, 0, 2));
      details_.unix_mode = details_.os_id == kOs968kId ? UnixModeOfOs9Attributes(stored) : stored;
      details_.has_unix_mode = true;
    } else if (type == kUnixOwnerRecord && body.size() >= 4) {
      details_.gid = static_cast<std::uint16_t>(L::Little(body, 0, 2));
      details_.uid = static_cast<std::uint16_t>(L::Little(body, 2, 2));
      details_.has_unix_owner = true;
    } else if (type == kUnixTimeRecord && body.size() >= 4) {
      details_.unix_time = static_cast<std::uint32_t>(L::Little(body, 0, 4));
      details_.has_unix_time = true;
    }
  }

  // Where the data and the next header are, and the record in the level-0
  // shape.
  ParseOutcome Place() {
    const std::uint64_t packed = static_cast<std::uint32_t>(header_.PackedSize());
    std::uint64_t data_size = packed;
    std::uint64_t next = consumed_ + packed;
    if (details_.level == 1) {
      // The level-1 packed size counts the extended headers as well.
      if (chain_.sizes > packed) return Damaged();
      data_size = packed - chain_.sizes;
      next = base_size_ + packed;
    }
    std::uint64_t original = static_cast<std::uint32_t>(header_.OriginalSize());
    if (has_large_sizes_) {
      next = next - data_size + large_packed_;
      data_size = large_packed_;
      original = large_original_;
    }
    // Sizes past 2 GiB are the installer's damage; a host tool's walk keeps
    // them (below 2^62, so that no position sum can wrap), for its caller to
    // read or fail the member.
    constexpr auto kDosLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    constexpr std::uint64_t kHostLimit = std::uint64_t{1} << 62;
    const std::uint64_t limit = rules_.keep_large_sizes ? kHostLimit : kDosLimit;
    if (data_size > limit || original > limit) return Damaged();
    parsed_.data_at = consumed_;
    parsed_.next = next;
    parsed_.data_size = data_size;
    parsed_.original_size = original;
    parsed_.placed = true;
    FillRecord(static_cast<std::uint32_t>(data_size), static_cast<std::uint32_t>(original));
    return Done();
  }

  void FillRecord(std::uint32_t data_size, std::uint32_t original) {
    const std::span<std::uint8_t> record(header_.bytes);
    L::PutLittle(record, L::kPackedSize, data_size, 4);
    L::PutLittle(record, L::kOriginalSize, original, 4);
    if (details_.level != 1) {
      L::PutLittle(record, L::kFileTime, platform::DosStampFromSeconds(details_.unix_time), 4);
    }
    KeepStoredPath();
    PathText& path = *parsed_.whole_path;
    path = directory_;
    bool cut = directory_cut_ || name_cut_;
    if (!path.Empty() && path.Last() != '\\' && path.Last() != '/' && !name_.Empty()) {
      AppendStoredPath(path, "\\", StoredText::kBaseName, cut);
    }
    AppendStoredPath(path, name_.View(), StoredText::kBaseName, cut);
    const std::size_t length = std::min(path.Length(), HeaderRecord::kMaxName);
    details_.name_cut = cut || length < path.Length();
    details_.whole_path_cut = cut;
    if (directory_has_nul_) {
      details_.name_fault = EntryDetails::NameFault::kNulInDirectory;
    } else if (name_.Empty() && !directory_.Empty()) {
      details_.name_fault = EntryDetails::NameFault::kNoNameUnderDirectory;
    }
    record[L::kNameLength] = static_cast<std::uint8_t>(length);
    std::copy_n(path.View().data(), length, &record[HeaderRecord::kNameOffset]);
    L::PutLittle(record, HeaderRecord::kCrcOffset, data_crc_, 2);
    // Size and checksum as a level-0 header of this name would have them.
    record[L::kHeaderSize] = static_cast<std::uint8_t>(L::kFixedPart + length);
    record[L::kHeaderSum] = HeaderChecksum(header_);
  }

  // The path's bytes as stored, for a reader of another encoding: the
  // directory record, 0xFF when it does not end with one, and the name.
  void KeepStoredPath() {
    if (parsed_.stored_path == nullptr) return;
    PathText& stored_path = *parsed_.stored_path;
    stored_path = stored_directory_.View();
    if (!stored_path.Empty() && stored_path.Last() != '\xFF' && !stored_name_.Empty()) {
      stored_path.Append('\xFF');
    }
    stored_path.Append(stored_name_.View());
  }

  Bytes bytes_;
  const HeaderRules& rules_;
  HeaderRecord& header_;
  HeaderDetails& details_;
  ParsedHeader& parsed_;
  Chain chain_;
  std::size_t total_ = 0;      // levels 2 and 3
  std::size_t base_size_ = 0;  // where the chain starts
  std::size_t consumed_ = 0;
  std::uint16_t data_crc_ = 0;
  bool has_large_sizes_ = false;
  std::uint64_t large_packed_ = 0;
  std::uint64_t large_original_ = 0;
  PathText name_;
  PathText directory_;
  PathText stored_name_;
  PathText stored_directory_;
  bool name_cut_ = false;
  bool directory_cut_ = false;
  bool directory_has_nul_ = false;
};

// The scan's level-2 check: a total size of at least 26 and, when the chain
// holds a header-CRC record, that CRC. A chain that leaves the bytes held,
// or that is damaged past the CRC record, proves nothing either way; the
// walk judges it.
bool Level2Proves(Bytes bytes) {
  const std::size_t total = static_cast<std::size_t>(L::Little(bytes, L::kTotalSize, 2));
  if (total < L::kLevel2Base || total > bytes.size()) return false;
  Chain chain;
  WalkChain(bytes, L::kLevel2Base, L::Little(bytes, L::kLevel2FirstRecord, 2), chain,
            [](std::uint8_t, Bytes) {});
  if (chain.crc_at == 0 || chain.crc_at + 2 > total) return true;
  return HeaderCrcMatches(bytes, chain, total);
}

// Out of line, so that the level-0 path does not pay for the leveled
// reader's frame (its two whole paths).
[[gnu::noinline]] ParseOutcome ParseLeveled(Bytes bytes, const HeaderRules& rules,
                                            ParsedHeader& parsed) {
  return LeveledHeader(bytes, rules, parsed).Parse();
}

}  // namespace

ParseOutcome ParseHeader(std::span<const std::uint8_t> bytes, const HeaderRules& rules,
                         ParsedHeader& parsed) {
  if (bytes.size() < L::kFixedPart) return Need(L::kFixedPart);
  parsed.placed = false;
  const std::uint8_t level = bytes[L::kLevel];
  // Any level byte above 3 follows the level-0 layout, as the engine
  // always read them.
  if (level >= 1 && level <= L::kHighestLevel) return ParseLeveled(bytes, rules, parsed);
  return ParseLevel0(bytes, rules, parsed);
}

bool ProvesHeaderStart(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= L::kLevel) return false;
  switch (bytes[L::kLevel]) {
    case 0:
    case 1: {
      const std::size_t counted = bytes[L::kHeaderSize];
      const std::size_t end = L::kBytesBeforeCounted + counted;
      if (counted < L::kFixedPart || end > bytes.size()) return false;
      return L::Checksum(bytes.subspan(L::kMethod, counted)) == bytes[L::kHeaderSum];
    }
    case 2:
      return Level2Proves(bytes);
    default:
      return bytes.size() >= L::kShapeBytes &&
             L::Little(bytes, L::kTotalSize, 2) == L::kLevel3WordSize;
  }
}

}  // namespace lzh
