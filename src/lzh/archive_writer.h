#pragma once
// Writing archives: member headers of levels 0, 1 and 2, each file member
// packed ("-lh1-", "-lh5-", "-lh6-", "-lh7-") or stored ("-lh0-"),
// directories and symbolic links as "-lhd-" members, members of another
// archive copied as they are, and the end marker. Host-free: the bytes go
// to a seekable sink and come from a rewindable source, both callbacks;
// errors are status words.

#include <cstdint>
#include <string_view>

#include "lzh/archive/floor.h"
#include "platform/status.h"

namespace lzh {

using platform::kBadMemberName;
using platform::kMemberTooLarge;
using platform::kSizeChanged;

enum class PackMethod {
  kAuto,  // "-lh1-", or "-lh0-" when packing would not make it smaller
  kLh1,   // "-lh1-" whatever it gains
  kLh0,
  // The static-Huffman methods; stored as "-lh0-" when packing would not
  // make the member smaller, as LHA does.
  kLh5,
  kLh6,
  kLh7,
};

enum class MemberKind { kFile, kDirectory, kSymbolicLink };

struct ArchiveSink {
  // Writes `count` bytes at the current position; answers 0 or a status.
  std::uint16_t (*Write)(void* context, const std::uint8_t* bytes, std::uint32_t count);
  // Moves the current position to `position` bytes from the start.
  std::uint16_t (*Seek)(void* context, std::uint64_t position);
  void* Context;
};

struct MemberSource {
  // As EncoderIo::Read: up to `capacity` bytes, 0 at the end, failures in
  // `error`.
  std::uint32_t (*Read)(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                        std::uint16_t& error);
  // Back to the first byte, for storing a member that did not pack smaller.
  std::uint16_t (*Rewind)(void* context);
  void* Context;
};

// The OS id byte of a level-1 or level-2 header (LZH-FORMATS section 7).
inline constexpr std::uint8_t kOsIdUnix = 'U';
inline constexpr std::uint8_t kOsIdMsDos = 'M';

// The bytes a stored path may have between its components.
inline constexpr std::uint8_t kBackslashSeparator = '\\';
inline constexpr std::uint8_t kRecordSeparator = 0xFF;

// The longest stored path, and link target, that a header of level 1 or 2
// is given: Linux's PATH_MAX, so that every reader's host can make it.
inline constexpr std::size_t kLongestLeveledPath = 4095;
// The level-0 name as the engine's record holds it.
inline constexpr std::size_t kLongestLevel0Name = 79;

struct MemberInfo {
  MemberKind kind = MemberKind::kFile;
  std::uint8_t level = 0;  // 0, 1 or 2; a directory or link needs 1 or 2
  // The stored path, `separator` between its components: code page 437 at
  // level 0; at levels 1 and 2 in the names' encoding (the caller's
  // choice), cut at each separator into the directory record and the name.
  std::string_view name;
  // "\", which level 0 needs; at levels 1 and 2 also 0xFF, the directory
  // record's own separator, for an encoding that puts a 0x5C byte inside a
  // character (Shift-JIS "表" is 0x95 0x5C). No component holds it then.
  std::uint8_t separator = kBackslashSeparator;
  std::string_view link_target;     // a symbolic link's, stored as "name|target"
  std::uint16_t dos_time = 0;       // hours, minutes, seconds / 2 (local time)
  std::uint16_t dos_date = 0;       // years since 1980, month, day
  std::uint64_t expected_size = 0;  // what a file's source holds: it must give exactly this
  // Levels 1 and 2: the host's metadata. Level 2 always stores unix_time
  // (its header's time field); with has_unix_metadata both levels store
  // the mode, the owner ids and, at level 1, the time in their records
  // (under any id but OS-9/68k's 'K', whose readers take the mode record
  // for its attribute byte).
  std::uint8_t os_id = kOsIdUnix;
  bool has_unix_metadata = false;
  std::uint32_t unix_time = 0;  // seconds since 1970, UTC
  std::uint16_t unix_mode = 0;  // st_mode with its type bits
  std::uint16_t uid = 0;
  std::uint16_t gid = 0;
};

// What AddMember wrote.
struct WrittenMember {
  char method[5] = {'-', 'l', 'h', '0', '-'};
  std::uint64_t packed_size = 0;  // the data's bytes
  std::uint64_t original_size = 0;
  std::uint16_t crc = 0;
  std::uint32_t header_size = 0;

  std::string_view Method() const { return {method, sizeof method}; }
};

// Why `info` cannot be written (kBadMemberName, kMemberTooLarge), or 0:
// the checks AddMember makes before it writes anything, for a caller that
// refuses members before it starts.
std::uint16_t CheckMember(const MemberInfo& info);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const ArchiveSink& sink) : sink_(sink) {}

  // Appends one member. A file's packing stops as soon as it would not
  // come out smaller than expected_size (where the method falls back to
  // storing), and the member is stored. A source that gives more or fewer
  // bytes than expected_size fails with kSizeChanged. On failure nothing
  // of the member counts: Size() is where it was, and the next member or
  // Finish writes there.
  std::uint16_t AddMember(const MemberInfo& info, const MemberSource& source, PackMethod method,
                          WrittenMember* written = nullptr);

  // Appends `length` bytes of `source` as they are: a whole member (header
  // and data) of another archive. A source that ends early fails with
  // kShortRead; on failure Size() is where it was.
  std::uint16_t CopyMember(const MemberSource& source, std::uint64_t length);

  // Writes the end marker. Bytes past Size() may remain from a packing that
  // was abandoned for storing or a member that failed; the sink's owner
  // cuts the file there.
  std::uint16_t Finish();

  std::uint64_t Size() const { return end_; }

 private:
  std::uint16_t Pack(const MemberInfo& info, const MemberSource& source, PackMethod method,
                     std::uint64_t data_at, std::uint64_t packed_limit, WrittenMember& written);
  std::uint16_t Store(const MemberInfo& info, const MemberSource& source, std::uint64_t data_at,
                      WrittenMember& written);
  std::uint16_t PutHeader(const MemberInfo& info, const WrittenMember& written);

  ArchiveSink sink_;
  std::uint64_t end_ = 0;
};

}  // namespace lzh
