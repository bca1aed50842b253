// The archive's walk over its member headers: reading each one from the
// archive and checking it before the walk moves on. Level 0 is read here;
// levels 1 to 3 in header_levels.cpp.
#include <algorithm>
#include <array>
#include <limits>

#include "lzh/archive.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The size byte and the checksum byte come before the H bytes that the
// header size counts: the data starts 2 + H bytes after the header's start.
constexpr std::int64_t kBytesBeforeCounted = 2;
// H counts the fixed part after those two bytes, the name and the CRC.
constexpr std::size_t kCountedAroundName = HeaderRecord::kFixedPart;

// Some archivers (the Unix LHA, the OS-9 ports) store more after the CRC: an
// extension byte, a Unix time, mode, user and group. Those bytes are not
// kept; they count in the checksum and move the data start.
using ExtraBytes = std::array<std::uint8_t, 255 - kCountedAroundName>;

// The checksum of a header with extra bytes: every counted byte as stored.
std::uint8_t ExtendedHeaderChecksum(const HeaderRecord& header, const ExtraBytes& extra,
                                    std::size_t extra_count) {
  unsigned sum =
      header.bytes[HeaderRecord::kCrcOffset] + header.bytes[HeaderRecord::kCrcOffset + 1];
  const std::size_t name_end = HeaderRecord::kNameOffset + header.NameLength();
  for (std::size_t i = 2; i < name_end; ++i) sum += header.bytes[i];
  for (std::size_t i = 0; i < extra_count; ++i) sum += extra[i];
  return static_cast<std::uint8_t>(sum);
}

// The checksum of a header whose name the record holds only in part:
// the fixed bytes and the CRC from the record, the name's sum as read.
std::uint8_t LongNameChecksum(const HeaderRecord& header, unsigned name_sum,
                              const ExtraBytes& extra, std::size_t extra_count) {
  unsigned sum = name_sum + header.bytes[HeaderRecord::kCrcOffset] +
                 header.bytes[HeaderRecord::kCrcOffset + 1];
  for (std::size_t i = 2; i < HeaderRecord::kNameOffset; ++i) sum += header.bytes[i];
  for (std::size_t i = 0; i < extra_count; ++i) sum += extra[i];
  return static_cast<std::uint8_t>(sum);
}

// The level-0 area after the CRC: an OS id, and for 'U' the Unix time, mode
// and owner. Only recorded: the level-0 walk itself does not change.
void KeepLevel0Extension(const ExtraBytes& extra, std::size_t count, HeaderDetails& details) {
  constexpr std::size_t kUnixExtension = 12;
  if (count == 0) return;
  details.os_id = extra[0];
  if (extra[0] != 'U' || count < kUnixExtension) return;
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(extra[at] | extra[at + 1] << 8);
  };
  details.unix_time =
      static_cast<std::uint32_t>(word(2) | static_cast<std::uint32_t>(word(4)) << 16);
  details.has_unix_time = true;
  details.unix_mode = word(6);
  details.has_unix_mode = true;
  details.uid = word(8);
  details.gid = word(10);
  details.has_unix_owner = true;
}

// Many archivers write no end marker: the file simply ends after the last
// member's data. That is the end only when the data reaches the file's end
// exactly; a header position past it means the archive was cut short.
bool EndsRightBefore(platform::File& archive, std::int32_t pos) {
  if (pos <= 0) return false;
  std::uint8_t last = 0;
  platform::Seek(archive, pos - 1);
  const bool reached = platform::ReadAtMost(archive, &last, 1) == 1;
  return platform::TakeIoResult() == kOk && reached;
}

bool IsLeveledHeader(const HeaderRecord& header) {
  return header.Level() >= 1 && header.Level() <= 3;
}

}  // namespace

bool LzhArchive::ReadHeader(std::int32_t& pos, std::int32_t& data_offset, HeaderRecord& header) {
  HeaderDetails details;
  return ReadHeader(pos, data_offset, header, details);
}

// The level byte decides the layout. Levels 1 to 3 are read in full; level 0
// and any level byte above 3 follow the level-0 layout, as the engine always
// read them.
bool LzhArchive::ReadHeader(std::int32_t& pos, std::int32_t& data_offset, HeaderRecord& header,
                            HeaderDetails& details) {
  // A scan match at the archive's first two bytes gives a header before the
  // start of the file: no header can be there.
  if (pos < 0) {
    Status = kBadHeader;
    return false;
  }
  platform::File& archive = ArchiveHandle();
  platform::Seek(archive, pos);
  // This take also surfaces an error left pending by the previous header's
  // name or CRC read.
  Status = platform::TakeIoResult();
  if (Status != kOk) return false;

  // A short read is no error here: a lone 0 byte ends the archive, and bytes
  // not delivered keep what the record held before.
  const std::uint32_t delivered =
      platform::ReadAtMost(archive, header.bytes.data(), HeaderRecord::kFixedPart);
  Status = platform::TakeIoResult();
  if (Status != kOk) return false;  // the host's failure (a read fault), not damage
  if (header.HeaderSize() == 0) return false;
  // The specified walk knows the 0 byte alone and reads on from what the
  // record held. A host tool also ends where the file ends right after a
  // member's data, as other LZH readers do, and takes anything shorter
  // than a header as an archive cut short.
  if (methods_ == MethodSet::kEveryDescribed && delivered < HeaderRecord::kFixedPart) {
    if (delivered > 0 || !EndsRightBefore(archive, pos)) Status = kShortRead;
    return false;
  }
  if (header.bytes[2] != '-' || header.bytes[6] != '-') {
    Status = kBadHeader;
    return false;
  }
  if (IsLeveledHeader(header)) return ReadLeveledHeader(pos, data_offset, header, details);
  details = HeaderDetails{};
  // A header size too small for its own name and CRC is refused before
  // anything more is read; so is a name that does not fit the record, but
  // for a host tool, which keeps it whole (up to the 233 bytes a level-0
  // header holds) and gives the record its first 79.
  const std::uint8_t name_length = header.NameLength();
  const bool name_fits = name_length <= HeaderRecord::kMaxName;
  if ((!name_fits && methods_ != MethodSet::kEveryDescribed) ||
      header.HeaderSize() < kCountedAroundName + name_length) {
    Status = kBadHeader;
    return false;
  }
  const std::size_t extra_count = header.HeaderSize() - kCountedAroundName - name_length;

  // The results of these two reads are not taken here: a short read stays
  // pending and fails the next header's positioning, so that a header cut
  // short is still walked once but the walk then stops with 100.
  unsigned long_name_sum = 0;
  if (name_fits) {
    platform::ReadExact(archive, &header.bytes[HeaderRecord::kNameOffset], name_length);
  } else {
    long_name_sum = ReadLongName(header);
    details.name_cut = true;
  }
  platform::ReadExact(archive, &header.bytes[HeaderRecord::kCrcOffset], 2);
  ExtraBytes extra{};
  if (extra_count > 0) {
    platform::ReadExact(archive, extra.data(), static_cast<std::uint32_t>(extra_count));
  }
  data_offset = platform::Position(archive);
  KeepLevel0Extension(extra, extra_count, details);

  // The walk must always move forward and stay within the 32-bit positions:
  // a negative packed size or one that overflows the next position is no
  // header this reader can follow.
  const std::int64_t next = static_cast<std::int64_t>(pos) + kBytesBeforeCounted +
                            header.HeaderSize() + header.PackedSize();
  if (header.PackedSize() < 0 || next > std::numeric_limits<std::int32_t>::max()) {
    Status = kBadHeader;
    return false;
  }
  pos = static_cast<std::int32_t>(next);

  std::uint8_t sum = 0;
  if (!name_fits) {
    sum = LongNameChecksum(header, long_name_sum, extra, extra_count);
  } else if (extra_count == 0) {
    sum = HeaderChecksum(header);
  } else {
    sum = ExtendedHeaderChecksum(header, extra, extra_count);
  }
  if (sum != header.HeaderSum()) Status = kBadHeader;
  return Status == kOk;
}

// A level-0 name longer than the record: whole into whole_path_, its first
// 79 bytes into the record (whose length byte stays as stored; Name()
// never reads past 79). Answers the sum of the name's bytes, for the
// checksum.
unsigned LzhArchive::ReadLongName(HeaderRecord& header) {
  std::array<char, 255> name{};
  const std::uint8_t length = header.NameLength();
  platform::ReadExact(ArchiveHandle(), name.data(), length);
  whole_path_ = std::string_view(name.data(), length);
  std::copy_n(name.data(), HeaderRecord::kMaxName, &header.bytes[HeaderRecord::kNameOffset]);
  unsigned sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += static_cast<std::uint8_t>(name[i]);
  return sum;
}

}  // namespace lzh
