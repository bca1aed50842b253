#pragma once
// Member headers: the 103-byte in-memory record, what headers of levels 1
// to 3 add to it, the scan for the first header and the header checksum.
// The layout on disk is lzh/format/header_layout.h's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lzh/archive/floor.h"
#include "lzh/format/header_layout.h"
#include "util/short_string.h"

namespace lzh {

// Offsets 0 to 21 hold the first 22 header bytes as stored, the name follows,
// and the CRC always sits at offset 101. The checksum works on these bytes,
// so the layout is fixed.
struct HeaderRecord {
  static constexpr std::size_t kSize = 103;
  static constexpr std::size_t kFixedPart = layout::kFixedPart;
  static constexpr std::size_t kNameOffset = layout::kName;
  static constexpr std::size_t kMaxName = 79;
  static constexpr std::size_t kCrcOffset = 101;

  std::array<std::uint8_t, kSize> bytes{};

  std::uint8_t HeaderSize() const { return bytes[layout::kHeaderSize]; }
  std::uint8_t HeaderSum() const { return bytes[layout::kHeaderSum]; }
  std::string_view Method() const {
    return {reinterpret_cast<const char*>(&bytes[layout::kMethod]), layout::kMethodLength};
  }
  char MethodCharacter() const { return static_cast<char>(bytes[layout::kMethod + 3]); }
  std::int32_t PackedSize() const { return Signed32(layout::kPackedSize); }
  std::int32_t OriginalSize() const { return Signed32(layout::kOriginalSize); }
  std::uint16_t FileTime() const { return Word(layout::kFileTime); }
  std::uint16_t FileDate() const { return Word(layout::kFileDate); }
  std::uint8_t Attribute() const { return bytes[layout::kAttribute]; }
  std::uint8_t Level() const { return bytes[layout::kLevel]; }
  std::uint8_t NameLength() const { return bytes[layout::kNameLength]; }
  // The stored name; never more than the 79 bytes the record holds.
  std::string_view Name() const {
    const std::size_t length = NameLength() < kMaxName ? NameLength() : kMaxName;
    return {reinterpret_cast<const char*>(&bytes[kNameOffset]), length};
  }
  std::uint16_t Crc() const { return Word(kCrcOffset); }

 private:
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(layout::Little(bytes, at, 2));
  }
  std::int32_t Signed32(std::size_t at) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(layout::Little(bytes, at, 4)));
  }
};
static_assert(sizeof(HeaderRecord) == HeaderRecord::kSize);

// What a header says beyond the record. A header of level 1, 2 or 3 is read
// into the record in the level-0 shape (data-only packed size, DOS stamp,
// the path from its name and directory records cut to the record's 79
// bytes), so that every pass reads one shape; the rest is kept here. An
// entry keeps these facts; its comment, rare and up to 127 bytes, is kept
// apart (ArchiveEntry::Comment) so that a list of many members stays small.
struct EntryDetails {
  static constexpr std::uint8_t kNoOsId = 0;

  std::uint8_t level = 0;
  std::uint8_t os_id = kNoOsId;  // 0 also when the header stores none
  // The whole path did not fit the record's 79 bytes (the entry keeps it,
  // ArchiveEntry::WholeName), or not even a host path's 4095
  // (whole_path_cut).
  bool name_cut = false;
  bool whole_path_cut = false;
  bool has_unix_time = false;
  bool has_unix_mode = false;
  bool has_unix_owner = false;
  bool has_windows_times = false;
  // Where the stored path came from (ArchiveEntry::StoredPath): a
  // directory record, a name record.
  bool directory_record = false;
  bool name_record = false;
  std::uint32_t unix_time = 0;  // seconds since 1970, UTC
  std::uint16_t unix_mode = 0;  // st_mode, type bits included
  std::uint16_t uid = 0;
  std::uint16_t gid = 0;
  // 100 ns units since 1601, UTC: creation, last write, last access.
  std::uint64_t windows_created = 0;
  std::uint64_t windows_modified = 0;
  std::uint64_t windows_accessed = 0;
  // Why the stored path names no file, where it does not: a NUL byte in a
  // directory record, or no name under a directory record.
  enum class NameFault : std::uint8_t { kNone, kNulInDirectory, kNoNameUnderDirectory };
  NameFault name_fault = NameFault::kNone;
  // A host tool's member with a size past 2 GiB, which the record's 32-bit
  // fields cannot hold: both sizes whole here (the record keeps their low
  // 32 bits). A stored member of any such size is read; a compressed one,
  // whose decoders count in 32 bits, is too large and fails alone.
  bool large_sizes = false;
  bool too_large = false;
  std::uint64_t large_packed_size = 0;
  std::uint64_t large_original_size = 0;
};

// All a header says beyond the record, as the header reader gives it.
struct HeaderDetails : EntryDetails {
  // A comment record, or the text after a 0 byte in a level-1 name (the
  // Amiga convention); cut to what this holds.
  util::ShortString<127> comment;
};

// The methods an archive type decodes; a member of any other fails as an
// unknown method. The installer knows stored and "-lh1-" members, told
// apart by the method letter alone; kalvoarc reads every described method.
// The set also decides which signatures the first-header scan takes.
enum class MethodSet { kStoredAndLh1, kEveryDescribed };

// Finds "-l??-" in the first bytes of an archive (with kEveryDescribed also
// PMarc's "-pm?-", which begins its archives); the header starts two bytes
// before the match. Answers the header position, which can be -2 or -1 when
// the match is at the very start.
std::optional<std::int32_t> FindFirstHeader(std::span<const std::uint8_t> bytes,
                                            MethodSet methods = MethodSet::kStoredAndLh1);

// The host tool's test of a candidate for the first header, `at` holding
// the bytes from the candidate on (as many as the file has, up to 65537):
// "-lh?-", "-lz?-" or "-pm?-" with a level of 0 to 3, and that level's
// check: the checksum at levels 0 and 1; at level 2 a total size of at
// least 26 and the header CRC when a CRC record is present; at level 3 a
// word size of 4. Method strings in an extractor's code fail it.
bool IsValidHeaderStart(std::span<const std::uint8_t> at);

// True when the bytes before the first header found, `first`, are plainly a
// member header whose signature was damaged rather than a self-extractor's
// code or other leading data; answers that header's position in `damaged`.
// See header.cpp for the rule.
bool PrefixHoldsDamagedHeader(std::span<const std::uint8_t> bytes, std::int32_t first,
                              std::int32_t& damaged);

// A member that stands for a directory, as other archivers store them:
// method "-lhd-", or no data under a name that ends in a separator.
bool IsDirectoryEntry(const HeaderRecord& header);

// Sum modulo 256 of the CRC bytes and of record bytes 2 to H - 1.
std::uint8_t HeaderChecksum(const HeaderRecord& header);

}  // namespace lzh
