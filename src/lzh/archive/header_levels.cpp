// Headers of levels 1, 2 and 3: the base fields of each level, the chain of
// extended headers, the level-2/3 header CRC, and the record in the level-0
// shape that the passes read.
#include <algorithm>
#include <limits>

#include "lzh/archive.h"
#include "lzh/format/crc16.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

// An extended header is read whole into this block; level 1 and 2 sizes are
// 16-bit, and a level-3 record beyond it is refused as damaged.
constexpr std::uint32_t kRecordLimit = 65535;
// Bytes of the base header before the first extended header.
constexpr std::uint32_t kLevel2Base = 26;
constexpr std::uint32_t kLevel3Base = 32;
constexpr std::uint32_t kLevel3WordSize = 4;
// Level 1 base header: name, data CRC, OS id and the first record's size
// follow the 22 fixed bytes.
constexpr std::uint32_t kLevel1AroundName = 25;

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

std::uint64_t Little(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void PutLittle32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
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

// One header of level 1, 2 or 3 being read: the bytes come from the archive
// in order, each counted and, for the header CRC, summed.
class LeveledHeader {
 public:
  LeveledHeader(platform::File& archive, HeaderRecord& header, HeaderDetails& details,
                PathText& whole_path, PathText& stored_path, std::uint8_t* block)
      : archive_(archive),
        header_(header),
        details_(details),
        whole_path_(whole_path),
        stored_path_(stored_path),
        block_(block) {}

  std::uint16_t Read(std::int32_t pos, std::int32_t& data_offset, std::int32_t& next) {
    details_ = HeaderDetails{};
    details_.level = header_.Level();
    running_crc_ = Crc16(0, {header_.bytes.data(), HeaderRecord::kFixedPart});
    consumed_ = HeaderRecord::kFixedPart;
    std::uint64_t first_record = 0;
    std::uint16_t status = ReadBase(first_record);
    if (status == kOk) status = ReadChain(first_record);
    if (status == kOk) status = ReadPadding();
    if (status == kOk) status = CheckHeaderCrc();
    if (status != kOk) return status;
    return Place(pos, data_offset, next);
  }

 private:
  std::uint16_t ReadBase(std::uint64_t& first_record) {
    switch (details_.level) {
      case 1:
        return ReadLevel1Base(first_record);
      case 2:
        width_ = 2;
        total_ = Little(&header_.bytes[0], 2);
        if (total_ < kLevel2Base) return kBadHeader;
        return ReadLevel23Base(static_cast<std::uint32_t>(kLevel2Base - HeaderRecord::kFixedPart),
                               first_record);
      default:
        width_ = kLevel3WordSize;
        if (Little(&header_.bytes[0], 2) != kLevel3WordSize) return kBadHeader;
        return ReadLevel23Base(static_cast<std::uint32_t>(kLevel3Base - HeaderRecord::kFixedPart),
                               first_record);
    }
  }

  std::uint16_t ReadLevel1Base(std::uint64_t& first_record) {
    width_ = 2;
    const std::uint32_t size = header_.HeaderSize();
    const std::uint32_t name_length = header_.NameLength();
    if (size < kLevel1AroundName + name_length) return kBadHeader;
    // The base header is size + 2 bytes; 22 of them are read.
    const auto rest = static_cast<std::uint32_t>(size + 2 - HeaderRecord::kFixedPart);
    if (const std::uint16_t status = Take(block_, rest)) return status;
    unsigned sum = 0;
    for (std::size_t i = 2; i < HeaderRecord::kFixedPart; ++i) sum += header_.bytes[i];
    for (std::uint32_t i = 0; i < rest; ++i) sum += block_[i];
    if (static_cast<std::uint8_t>(sum) != header_.HeaderSum()) return kBadHeader;
    data_crc_ = static_cast<std::uint16_t>(Little(&block_[name_length], 2));
    details_.os_id = block_[name_length + 2];
    first_record = Little(&block_[rest - 2], 2);
    packed_ = static_cast<std::uint32_t>(header_.PackedSize());
    base_size_ = size + 2;
    KeepBaseName({reinterpret_cast<const char*>(block_), name_length});
    return kOk;
  }

  // Amiga writers put a comment after a 0 byte in the name.
  void KeepBaseName(std::string_view stored) {
    const std::size_t end = std::min(stored.find('\0'), stored.size());
    name_ = "";
    AppendStoredPath(name_, stored.substr(0, end), StoredText::kBaseName, name_cut_);
    stored_name_ = stored.substr(0, end);
    if (end < stored.size()) details_.comment = stored.substr(end + 1);
  }

  std::uint16_t ReadLevel23Base(std::uint32_t rest, std::uint64_t& first_record) {
    if (const std::uint16_t status = Take(block_, rest)) return status;
    data_crc_ = static_cast<std::uint16_t>(header_.bytes[21] | block_[0] << 8);
    details_.os_id = block_[1];
    if (details_.level == 3) {
      total_ = Little(&block_[2], 4);
      if (total_ < kLevel3Base) return kBadHeader;
    }
    first_record = Little(&block_[rest - width_], width_);
    packed_ = static_cast<std::uint32_t>(header_.PackedSize());
    details_.unix_time = static_cast<std::uint32_t>(Little(&header_.bytes[15], 4));
    details_.has_unix_time = true;
    return kOk;
  }

  std::uint16_t ReadChain(std::uint64_t size) {
    while (size != 0) {
      // A record holds at least its type and the next record's size.
      if (size < 1 + width_ || size > kRecordLimit) return kBadHeader;
      const auto record_size = static_cast<std::uint32_t>(size);
      if (const std::uint16_t status = TakeRecord(record_size)) return status;
      extended_total_ += record_size;
      KeepRecord(block_[0], {block_ + 1, record_size - 1 - width_});
      size = Little(&block_[record_size - width_], width_);
    }
    return kOk;
  }

  // Reads one record; the header CRC sums a CRC record's own two bytes as
  // zeros.
  std::uint16_t TakeRecord(std::uint32_t size) {
    platform::ReadExact(archive_, block_, size);
    if (const std::uint16_t status = TakenStatus()) return status;
    if (block_[0] == kHeaderCrcRecord && size >= 3 + width_) {
      stored_header_crc_ = static_cast<std::uint16_t>(block_[1] | block_[2] << 8);
      has_header_crc_ = true;
      block_[1] = 0;
      block_[2] = 0;
      Sum(block_, size);
      block_[1] = static_cast<std::uint8_t>(stored_header_crc_);
      block_[2] = static_cast<std::uint8_t>(stored_header_crc_ >> 8);
    } else {
      Sum(block_, size);
    }
    return kOk;
  }

  // Counts the header's bytes into the header CRC, noting the CRC of the
  // first T bytes when a chain runs past a level-2/3 total size.
  void Sum(const std::uint8_t* bytes, std::uint32_t count) {
    if (total_ > consumed_ && total_ < consumed_ + count) {
      const auto head = static_cast<std::uint32_t>(total_ - consumed_);
      UpdateCrc16(running_crc_, {bytes, head});
      crc_at_total_ = running_crc_;
      UpdateCrc16(running_crc_, {bytes + head, count - head});
    } else {
      UpdateCrc16(running_crc_, {bytes, count});
    }
    consumed_ += count;
  }

  void KeepRecord(std::uint8_t type, std::span<const std::uint8_t> body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    switch (type) {
      case kNameRecord:
        name_ = "";
        name_cut_ = false;
        AppendStoredPath(name_, text, StoredText::kRecordName, name_cut_);
        stored_name_ = text;
        details_.name_record = true;
        break;
      case kDirectoryRecord:
        directory_ = "";
        AppendStoredPath(directory_, text, StoredText::kDirectory, directory_cut_);
        stored_directory_ = text;
        details_.directory_record = true;
        break;
      case kCommentRecord:
        details_.comment = text;
        break;
      case kAttributeRecord:
        if (body.size() >= 2) header_.bytes[19] = body[0];
        break;
      case kWindowsTimesRecord:
        KeepWindowsTimes(body);
        break;
      case kLargeSizesRecord:
        if (body.size() >= 16) {
          large_packed_ = Little(body.data(), 8);
          large_original_ = Little(body.data() + 8, 8);
          has_large_sizes_ = true;
        }
        break;
      default:
        KeepUnixRecord(type, body);
        break;
    }
  }

  void KeepWindowsTimes(std::span<const std::uint8_t> body) {
    if (body.size() < 24) return;
    details_.windows_created = Little(body.data(), 8);
    details_.windows_modified = Little(body.data() + 8, 8);
    details_.windows_accessed = Little(body.data() + 16, 8);
    details_.has_windows_times = true;
  }

  void KeepUnixRecord(std::uint8_t type, std::span<const std::uint8_t> body) {
    if (type == kUnixModeRecord && body.size() >= 2) {
      const auto stored = static_cast<std::uint16_t>(Little(body.data(), 2));
      details_.unix_mode = details_.os_id == kOs968kId ? UnixModeOfOs9Attributes(stored) : stored;
      details_.has_unix_mode = true;
    } else if (type == kUnixOwnerRecord && body.size() >= 4) {
      details_.gid = static_cast<std::uint16_t>(Little(body.data(), 2));
      details_.uid = static_cast<std::uint16_t>(Little(body.data() + 2, 2));
      details_.has_unix_owner = true;
    } else if (type == kUnixTimeRecord && body.size() >= 4) {
      details_.unix_time = static_cast<std::uint32_t>(Little(body.data(), 4));
      details_.has_unix_time = true;
    }
  }

  // Levels 2 and 3 count padding after the chain in their total size; it is
  // part of the header CRC. A total smaller than the chain (one OS-9 writer
  // stores 2 too few) leaves the data after the chain.
  std::uint16_t ReadPadding() {
    while (details_.level != 1 && consumed_ < total_) {
      const auto n =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(total_ - consumed_, kRecordLimit));
      if (const std::uint16_t status = Take(block_, n)) return status;
    }
    return kOk;
  }

  // Level 1 may carry a CRC record too, but what its writers summed is not
  // described, so only levels 2 and 3 are checked. When the chain ran past
  // the total size (the OS-9 writer's quirk), the CRC of the T bytes and of
  // the whole chain are both taken: which one that writer sums is not known.
  std::uint16_t CheckHeaderCrc() const {
    if (details_.level == 1 || !has_header_crc_) return kOk;
    const bool overran = consumed_ > total_;
    if (stored_header_crc_ == running_crc_ || (overran && stored_header_crc_ == crc_at_total_)) {
      return kOk;
    }
    return kBadHeader;
  }

  // Where the data and the next header are, and the record in the level-0
  // shape.
  std::uint16_t Place(std::int32_t pos, std::int32_t& data_offset, std::int32_t& next) {
    std::uint64_t data_size = packed_;
    std::uint64_t after = 0;
    if (details_.level == 1) {
      // The level-1 packed size counts the extended headers as well.
      if (extended_total_ > packed_) return kBadHeader;
      data_size = packed_ - extended_total_;
      after = static_cast<std::uint64_t>(pos) + base_size_ + packed_;
    } else {
      after = static_cast<std::uint64_t>(pos) + consumed_ + packed_;
    }
    std::uint64_t original = static_cast<std::uint32_t>(header_.OriginalSize());
    if (has_large_sizes_) {
      after = after - data_size + large_packed_;
      data_size = large_packed_;
      original = large_original_;
    }
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (after > kLimit || data_size > kLimit || original > kLimit) return kBadHeader;
    data_offset = static_cast<std::int32_t>(pos + consumed_);
    next = static_cast<std::int32_t>(after);
    FillRecord(static_cast<std::uint32_t>(data_size), static_cast<std::uint32_t>(original));
    return kOk;
  }

  void FillRecord(std::uint32_t data_size, std::uint32_t original) {
    PutLittle32(&header_.bytes[7], data_size);
    PutLittle32(&header_.bytes[11], original);
    if (details_.level != 1) {
      const std::uint32_t stamp = platform::DosStampFromSeconds(details_.unix_time);
      PutLittle32(&header_.bytes[15], stamp);
    }
    KeepStoredPath();
    PathText& path = whole_path_;
    path = directory_;
    bool cut = directory_cut_ || name_cut_;
    if (!path.Empty() && path.Last() != '\\' && path.Last() != '/' && !name_.Empty()) {
      AppendStoredPath(path, "\\", StoredText::kBaseName, cut);
    }
    AppendStoredPath(path, name_.View(), StoredText::kBaseName, cut);
    const std::size_t length = std::min(path.Length(), HeaderRecord::kMaxName);
    details_.name_cut = cut || length < path.Length();
    details_.whole_path_cut = cut;
    header_.bytes[21] = static_cast<std::uint8_t>(length);
    std::copy_n(path.View().data(), length, &header_.bytes[HeaderRecord::kNameOffset]);
    header_.bytes[HeaderRecord::kCrcOffset] = static_cast<std::uint8_t>(data_crc_);
    header_.bytes[HeaderRecord::kCrcOffset + 1] = static_cast<std::uint8_t>(data_crc_ >> 8);
    // Size and checksum as a level-0 header of this name would have them.
    header_.bytes[0] = static_cast<std::uint8_t>(HeaderRecord::kFixedPart + length);
    header_.bytes[1] = HeaderChecksum(header_);
  }

  // The path's bytes as stored, for a reader of another encoding: the
  // directory record, 0xFF when it does not end with one, and the name.
  void KeepStoredPath() {
    stored_path_ = stored_directory_.View();
    if (!stored_path_.Empty() && stored_path_.Last() != '\xFF' && !stored_name_.Empty()) {
      stored_path_.Append('\xFF');
    }
    stored_path_.Append(stored_name_.View());
  }

  std::uint16_t Take(std::uint8_t* into, std::uint32_t count) {
    platform::ReadExact(archive_, into, count);
    if (const std::uint16_t status = TakenStatus()) return status;
    Sum(into, count);
    return kOk;
  }

  // A header cut short by the end of the archive is a damaged header.
  static std::uint16_t TakenStatus() {
    const std::uint16_t status = platform::TakeIoResult();
    return status == kShortRead ? kBadHeader : status;
  }

  platform::File& archive_;
  HeaderRecord& header_;
  HeaderDetails& details_;
  PathText& whole_path_;
  PathText& stored_path_;
  std::uint8_t* block_;
  std::size_t width_ = 2;
  std::uint64_t total_ = 0;      // levels 2 and 3
  std::uint32_t base_size_ = 0;  // level 1
  std::uint64_t consumed_ = 0;
  std::uint64_t extended_total_ = 0;
  std::uint32_t packed_ = 0;
  std::uint16_t data_crc_ = 0;
  std::uint16_t running_crc_ = 0;
  std::uint16_t stored_header_crc_ = 0;
  std::uint16_t crc_at_total_ = 0;
  bool has_header_crc_ = false;
  bool has_large_sizes_ = false;
  std::uint64_t large_packed_ = 0;
  std::uint64_t large_original_ = 0;
  PathText name_;
  PathText directory_;
  PathText stored_name_;
  PathText stored_directory_;
  bool name_cut_ = false;
  bool directory_cut_ = false;
};

}  // namespace

bool LzhArchive::ReadLeveledHeader(std::int32_t& pos, std::int32_t& data_offset,
                                   HeaderRecord& header, HeaderDetails& details) {
  auto* const block = static_cast<std::uint8_t*>(platform::Allocate(kRecordLimit));
  if (block == nullptr) {
    Status = kOutOfMemory;
    return false;
  }
  std::int32_t next = 0;
  Status = LeveledHeader(ArchiveHandle(), header, details, whole_path_, stored_path_, block)
               .Read(pos, data_offset, next);
  platform::Release(block);
  if (Status != kOk) return false;
  pos = next;
  return true;
}

}  // namespace lzh
