// The host tool's search for the first member header: self-extracting
// archives put an extractor of any size in front, whose code holds method
// strings of its own, so every offset of a wide window is tried and each
// candidate must prove itself a header by its level's own check.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "lzh/archive.h"
#include "lzh/format/crc16.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace lzh {
namespace {

constexpr std::size_t kLevelOffset = 20;
constexpr std::size_t kShapeBytes = 32;  // as in header.cpp: the base fields of every level
// The window is read in blocks this large, each with the bytes a candidate
// near its end needs for the signature and level.
constexpr std::size_t kScanBlock = 64 * 1024;
constexpr std::size_t kBlockOverlap = kShapeBytes;
// The most a candidate's check reads: a level-2 header of the largest total
// size, with the two bytes one writer's chain runs past it.
constexpr std::size_t kLongestHeader = 65535 + 2;
// The Amiga self-extractor's own usage text is a member of its own in front
// of the archive; this text before it tells it apart.
constexpr std::string_view kAmigaExtractorText = "LhASFX V1.2,";
constexpr std::int32_t kNoPosition = -1;

std::uint32_t Little(std::span<const std::uint8_t> at, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | at[offset + i];
  return value;
}

// "-lh?-", "-lz?-" or "-pm?-" at offset 2 and a level byte of 0 to 3.
bool HasHeaderSignature(std::span<const std::uint8_t> at) {
  if (at.size() <= kLevelOffset) return false;
  if (at[2] != '-' || at[6] != '-' || at[kLevelOffset] > 3) return false;
  const bool lzh = at[3] == 'l' && (at[4] == 'h' || at[4] == 'z');
  return lzh || (at[3] == 'p' && at[4] == 'm');
}

bool Level01ChecksumMatches(std::span<const std::uint8_t> at) {
  const std::size_t end = 2 + std::size_t{at[0]};
  if (at[0] < HeaderRecord::kFixedPart || end > at.size()) return false;
  unsigned sum = 0;
  for (std::size_t i = 2; i < end; ++i) sum += at[i];
  return static_cast<std::uint8_t>(sum) == at[1];
}

// The CRC of the header's first `length` bytes, the CRC record's own two
// bytes (at `crc_at`) taken as zeros.
std::uint16_t HeaderCrc(std::span<const std::uint8_t> at, std::size_t crc_at, std::size_t length) {
  const std::array<std::uint8_t, 2> zeros{};
  std::uint16_t crc = Crc16(0, at.first(crc_at));
  UpdateCrc16(crc, zeros);
  UpdateCrc16(crc, at.subspan(crc_at + 2, length - crc_at - 2));
  return crc;
}

// A total size of at least 26 and, when the chain holds a header-CRC
// record, that CRC: over the total size, or over the whole chain where it
// runs past it (one writer stores a total 2 too small), as the walk takes
// it. A chain that leaves the bytes held proves nothing either way; the
// walk judges it.
bool Level2HeaderChecks(std::span<const std::uint8_t> at) {
  constexpr std::size_t kBase = 26;
  const std::size_t total = Little(at, 0, 2);
  if (total < kBase || total > at.size()) return false;
  std::size_t crc_at = 0;  // 0: no CRC record
  std::size_t record = kBase;
  std::size_t size = Little(at, kBase - 2, 2);
  while (size >= 3 && record + size <= at.size()) {
    if (at[record] == 0x00 && size >= 5 && crc_at == 0) crc_at = record + 1;
    record += size;
    size = Little(at, record - 2, 2);
  }
  if (crc_at == 0 || crc_at + 2 > total) return true;
  const auto stored = static_cast<std::uint16_t>(Little(at, crc_at, 2));
  return stored == HeaderCrc(at, crc_at, total) ||
         (record > total && stored == HeaderCrc(at, crc_at, record));
}

// How far the next header is from the start of the header at `at`: the
// header's own size and its packed size, at every level.
std::optional<std::uint32_t> MemberSpan(std::span<const std::uint8_t> at) {
  if (at.size() < kShapeBytes) return std::nullopt;
  const std::uint64_t packed = Little(at, 7, 4);
  std::uint64_t header = 0;
  switch (at[kLevelOffset]) {
    case 0:
    case 1:
      header = 2 + std::uint64_t{at[0]};
      break;
    case 2:
      header = Little(at, 0, 2);
      break;
    default:
      header = Little(at, 24, 4);
      break;
  }
  const std::uint64_t span = header + packed;
  if (span > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(span);
}

}  // namespace

bool IsValidHeaderStart(std::span<const std::uint8_t> at) {
  if (!HasHeaderSignature(at)) return false;
  switch (at[kLevelOffset]) {
    case 0:
    case 1:
      return Level01ChecksumMatches(at);
    case 2:
      return Level2HeaderChecks(at);
    default:
      return at.size() >= kShapeBytes && Little(at, 0, 2) == 4;
  }
}

// Scans the window from `from` in blocks; each candidate is checked on the
// bytes read from its own position, so that one near a block's end sees
// its whole header.
std::int32_t LzhArchive::ScanForHeader(std::int64_t from, std::int64_t limit, std::uint8_t* block,
                                       std::uint8_t* candidate, ScanNotes& notes) {
  platform::File& archive = ArchiveHandle();
  for (std::int64_t start = from; start < limit; start += kScanBlock) {
    // The archive was just opened: its start needs no seek, which a FIFO
    // would refuse before it could show that it holds nothing.
    if (start != 0) platform::Seek(archive, static_cast<std::int32_t>(start));
    const std::uint32_t got = platform::ReadAtMost(archive, block, kScanBlock + kBlockOverlap);
    if ((Status = platform::TakeIoResult()) != kOk) return kNoPosition;
    const std::span<const std::uint8_t> bytes(block, got);
    if (start == 0) notes.signature_at_start = HasHeaderSignature(bytes);
    const auto text_before = [&](std::size_t end) {
      const std::string_view seen(reinterpret_cast<const char*>(block),
                                  std::min<std::size_t>(end, got));
      return seen.find(kAmigaExtractorText) != std::string_view::npos;
    };
    const std::size_t positions =
        std::min<std::size_t>({got, kScanBlock, static_cast<std::size_t>(limit - start)});
    for (std::size_t i = 0; i < positions; ++i) {
      if (!HasHeaderSignature(bytes.subspan(i))) continue;
      const std::int64_t at = start + static_cast<std::int64_t>(i);
      platform::Seek(archive, static_cast<std::int32_t>(at));
      const std::uint32_t held = platform::ReadAtMost(archive, candidate, kLongestHeader);
      if ((Status = platform::TakeIoResult()) != kOk) return kNoPosition;
      if (!IsValidHeaderStart({candidate, held})) continue;
      notes.amiga_text = notes.amiga_text || text_before(i);
      return static_cast<std::int32_t>(at);
    }
    notes.amiga_text = notes.amiga_text || text_before(kScanBlock + kAmigaExtractorText.size() - 1);
    if (got <= kScanBlock) break;  // the file ends in this block
  }
  return kNoPosition;
}

bool LzhArchive::FindFirstValidHeader(std::int64_t limit) {
  auto* const block = static_cast<std::uint8_t*>(platform::Allocate(kScanBlock + kBlockOverlap));
  auto* const candidate = static_cast<std::uint8_t*>(platform::Allocate(kLongestHeader));
  const auto release = [&] {
    platform::Release(candidate);
    platform::Release(block);
  };
  if (block == nullptr || candidate == nullptr) {
    release();
    ArcError = kOutOfMemory;
    return false;
  }
  Status = kOk;
  ScanNotes notes;
  std::int32_t first = ScanForHeader(0, limit, block, candidate, notes);
  if (first != kNoPosition && notes.amiga_text) {
    // The extractor's usage text: the archive starts after its data.
    platform::Seek(ArchiveHandle(), first);
    const std::uint32_t held = platform::ReadAtMost(ArchiveHandle(), candidate, kShapeBytes);
    const auto span = MemberSpan({candidate, held});
    if ((Status = platform::TakeIoResult()) == kOk && span) {
      const std::int64_t resume = std::int64_t{first} + *span;
      ScanNotes ignored;
      constexpr std::int64_t kLastPosition = 0x7FFFFFFF;
      first =
          ScanForHeader(resume, std::min(resume + limit, kLastPosition), block, candidate, ignored);
    } else {
      first = kNoPosition;
    }
  } else if (first == kNoPosition && notes.signature_at_start) {
    // A file that starts with a member header which fails its check is a
    // damaged archive, not some other file: the walk starts there, so that
    // it fails as a bad header.
    first = 0;
  } else if (first > 0) {
    // A damaged member header in front of the one found is no leading data:
    // the walk starts at it, so that it fails instead of going missing.
    platform::Seek(ArchiveHandle(), 0);
    const std::uint32_t got = platform::ReadAtMost(ArchiveHandle(), block, kScanBlock);
    std::int32_t damaged = 0;
    if ((Status = platform::TakeIoResult()) == kOk &&
        PrefixHoldsDamagedHeader({block, got}, first, damaged)) {
      first = damaged;
    }
  }
  release();
  ArcError = Status != kOk ? Status : first == kNoPosition ? kNoHeader : kOk;
  Status = kOk;
  if (ArcError != kOk) return false;
  FirstHeaderOffset = first;
  return true;
}

}  // namespace lzh
