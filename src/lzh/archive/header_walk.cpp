// The archive's walk over its member headers: the bytes of each header read
// from the archive as the parser (header_parse.h) asks for them, and the
// walk moved on by what it found.
#include <algorithm>
#include <limits>

#include "lzh/archive.h"
#include "lzh/archive/header_parse.h"
#include "lzh/codecs/method_table.h"
#include "lzh/format/header_layout.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The first block for headers beyond the small one: every level-2 header.
constexpr std::size_t kFirstLargeHeader = 65536 + 2;

// Many archivers write no end marker: the file simply ends after the last
// member's data. That is the end only when the data reaches the file's end
// exactly; a header position past it means the archive was cut short.
bool EndsRightBefore(platform::File& archive, std::int64_t pos) {
  if (pos <= 0) return false;
  std::uint8_t last = 0;
  platform::SeekFar(archive, pos - 1);
  const bool reached = platform::ReadAtMost(archive, &last, 1) == 1;
  return platform::TakeIoResult() == kOk && reached;
}

constexpr std::uint64_t kLastDosPosition = 0x7FFFFFFF;
constexpr std::uint64_t kLastHostPosition = 0x7FFFFFFFFFFFFFFF;
constexpr std::uint64_t kLargestDecoded = 0x7FFFFFFF;

// A size past 2 GiB is kept whole in the details, the record holding its
// low 32 bits. A stored member of any size is copied in 64-bit counts; the
// decoders count in 32 bits, so a compressed member that large fails alone
// (EntryDetails::too_large).
void KeepLargeSizes(const HeaderRecord& header, const ParsedHeader& parsed, EntryDetails& details) {
  if (parsed.data_size <= kLargestDecoded && parsed.original_size <= kLargestDecoded) return;
  details.large_sizes = true;
  details.large_packed_size = parsed.data_size;
  details.large_original_size = parsed.original_size;
  const MethodRow* const row = FindMethod(header.Method());
  details.too_large = row == nullptr || row->kind != MethodKind::kStored;
}

bool IsLeveledHeader(const HeaderRecord& header) {
  return header.Level() >= 1 && header.Level() <= layout::kHighestLevel;
}

// A level-0 header read the installer's way: bytes the archive does not
// deliver keep what the record held before (the name area, the CRC at 101),
// as DOS left them; extra bytes after the CRC start from zeros.
void KeepRecordBytes(const HeaderRecord& header, std::uint8_t* bytes, std::size_t from,
                     std::size_t to) {
  const std::size_t name_end = layout::kName + header.NameLength();
  for (std::size_t i = from; i < to; ++i) {
    if (i < name_end) {
      bytes[i] = header.bytes[i];
    } else if (i < name_end + 2) {
      bytes[i] = header.bytes[HeaderRecord::kCrcOffset + (i - name_end)];
    } else {
      bytes[i] = 0;
    }
  }
}

}  // namespace

// Room for `needed` bytes of the header being read, the `held` bytes at
// `current` kept: the archive's own small block for level-0 headers, a
// block that grows for larger ones and serves every header after.
std::uint8_t* LzhArchive::HeaderBytes(std::size_t needed, std::uint8_t* current, std::size_t held) {
  if (needed <= small_header_.size()) return current;
  if (needed > large_capacity_) {
    const std::size_t capacity =
        std::min(std::max({needed, 2 * large_capacity_, kFirstLargeHeader}), kLongestHeader);
    auto* const grown = static_cast<std::uint8_t*>(platform::Allocate(capacity));
    if (grown == nullptr) return nullptr;
    std::copy_n(current, held, grown);
    platform::Release(large_header_);
    large_header_ = grown;
    large_capacity_ = capacity;
    return grown;
  }
  if (current != large_header_) std::copy_n(current, held, large_header_);
  return large_header_;
}

bool LzhArchive::ReadHeader(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header) {
  HeaderDetails details;
  return ReadHeader(pos, data_offset, header, details);
}

bool LzhArchive::ReadHeader(std::int64_t& pos, std::int64_t& data_offset, HeaderRecord& header,
                            HeaderDetails& details) {
  // A scan match at the archive's first two bytes gives a header before the
  // start of the file: no header can be there.
  if (pos < 0) {
    Status = kBadHeader;
    return false;
  }
  platform::File& archive = ArchiveHandle();
  platform::SeekFar(archive, pos);
  // This take also surfaces an error left pending by the previous header's
  // name or CRC read.
  Status = platform::TakeIoResult();
  if (Status != kOk) return false;

  // A short read is no error here: a lone 0 byte ends the archive, and bytes
  // not delivered keep what the record held before. A host tool reads as
  // much as any level-0 header holds at once: most headers are then read
  // whole in one read.
  const bool host_tool = methods_ == MethodSet::kEveryDescribed;
  std::uint8_t* bytes = small_header_.data();
  std::copy_n(header.bytes.data(), layout::kFixedPart, bytes);
  const auto asked =
      static_cast<std::uint32_t>(host_tool ? small_header_.size() : layout::kFixedPart);
  const std::uint32_t delivered = platform::ReadAtMost(archive, bytes, asked);
  Status = platform::TakeIoResult();
  if (Status != kOk) return false;  // the host's failure (a read fault), not damage
  std::copy_n(bytes, layout::kFixedPart, header.bytes.data());
  if (header.HeaderSize() == 0) return false;
  // The specified walk knows the 0 byte alone and reads on from what the
  // record held. A host tool also ends where the file ends right after a
  // member's data, as other LZH readers do, and takes anything shorter
  // than a header as an archive cut short.
  if (host_tool && delivered < layout::kFixedPart) {
    if (delivered > 0 || !EndsRightBefore(archive, pos)) Status = kShortRead;
    return false;
  }
  // A host tool reads the four levels there are; the specified walk reads
  // any other level byte in the level-0 layout.
  const bool known_level = header.Level() <= layout::kHighestLevel;
  if (header.bytes[layout::kMethod] != '-' || header.bytes[layout::kMethod + 4] != '-' ||
      (host_tool && !known_level)) {
    Status = kBadHeader;
    return false;
  }
  return ReadRestOfHeader(pos, data_offset, header, details, host_tool ? delivered : 0);
}

bool LzhArchive::ReadHeaderPastDamage(std::int64_t& pos, std::int64_t& data_offset,
                                      HeaderRecord& header, HeaderDetails& details) {
  std::int64_t start = pos;
  if (ReadHeader(pos, data_offset, header, details)) return true;
  // The installer keeps its stop at the first bad header.
  if (methods_ != MethodSet::kEveryDescribed) return false;
  while (Status == kBadHeader) {
    // A header whose checksum alone failed still says where the next one
    // is: taken first when a header passes there, so that an archive stored
    // in the damaged member's data is never read as members of this one.
    std::int64_t resume = -1;
    Status = kOk;
    if (pos > start && HeaderPassesAt(pos)) resume = pos;
    if (resume < 0 && Status == kOk) resume = NextValidHeader(start + 1);
    if (Status != kOk) return false;  // a read failure: the host's, not damage
    if (resume < 0) {
      Status = kBadHeader;
      pos = start;
      return false;
    }
    if (DamagedHeaders < kNotedDamage) NotedDamage[DamagedHeaders] = {start, resume};
    ++DamagedHeaders;
    BytesSkippedPastDamage += resume - start;
    header = HeaderRecord{};
    details = HeaderDetails{};
    start = resume;
    pos = resume;
    if (ReadHeader(pos, data_offset, header, details)) return true;
  }
  return false;
}

// The bytes after the fixed part, as many as the parser asks for. The
// installer's level-0 reads leave their results pending, as DOS did: a
// header cut short is still walked once, and the walk then stops with 100
// at the next header. A host tool's header cut short is cut short there,
// never completed from older bytes; the installer's leveled headers cut
// short are damaged.
bool LzhArchive::ReadRestOfHeader(std::int64_t& pos, std::int64_t& data_offset,
                                  HeaderRecord& header, HeaderDetails& details,
                                  std::size_t read_ahead) {
  platform::File& archive = ArchiveHandle();
  const bool host_tool = methods_ == MethodSet::kEveryDescribed;
  const bool leveled = IsLeveledHeader(header);
  const HeaderRules rules{host_tool, host_tool};
  ParsedHeader parsed{&header, &details, &whole_path_, &stored_path_};
  std::uint8_t* bytes = small_header_.data();
  std::size_t held = std::max(read_ahead, layout::kFixedPart);
  ParseOutcome outcome = ParseHeader({bytes, held}, rules, parsed);
  while (outcome.status == ParseOutcome::kNeedMore) {
    bytes = HeaderBytes(outcome.needed, bytes, held);
    if (bytes == nullptr) {
      Status = kOutOfMemory;
      return false;
    }
    if (!host_tool && !leveled) KeepRecordBytes(header, bytes, held, outcome.needed);
    platform::ReadExact(archive, bytes + held, static_cast<std::uint32_t>(outcome.needed - held));
    if (host_tool || leveled) {
      Status = platform::TakeIoResult();
      if (Status == kShortRead) Status = host_tool ? kShortRead : kBadHeader;
      if (Status != kOk) return false;
    }
    held = outcome.needed;
    outcome = ParseHeader({bytes, held}, rules, parsed);
  }
  if (parsed.placed) {
    // The installer's walk stays within DOS's 32-bit positions; a host
    // tool's goes as far as 64-bit sizes lead (ParsedHeader's are below
    // 2^63 each, so the sum cannot wrap).
    const std::uint64_t next = static_cast<std::uint64_t>(pos) + parsed.next;
    const std::uint64_t last = host_tool ? kLastHostPosition : kLastDosPosition;
    if (next > last) {
      Status = kBadHeader;
      return false;
    }
    // The installer's level-0 data starts where its reads ended, short or
    // not, as DOS had it; every other header's where the parser says.
    data_offset = leveled || host_tool ? pos + static_cast<std::int64_t>(parsed.data_at)
                                       : platform::Position(archive);
    pos = static_cast<std::int64_t>(next);
    if (host_tool && outcome.status == kOk) KeepLargeSizes(header, parsed, details);
  }
  Status = outcome.status;
  return Status == kOk;
}

}  // namespace lzh
