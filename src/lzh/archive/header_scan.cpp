// The host tool's search for the first member header: self-extracting
// archives put an extractor of any size in front, whose code holds method
// strings of its own, so every offset of a wide window is tried and each
// candidate must prove itself a header by its level's own check.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "lzh/archive.h"
#include "lzh/archive/header_parse.h"
#include "lzh/codecs/method_table.h"
#include "lzh/format/header_layout.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace lzh {
namespace {

// The window is read in blocks this large, each with the bytes a candidate
// near its end needs for the signature and level.
constexpr std::size_t kScanBlock = 64 * 1024;
constexpr std::size_t kBlockOverlap = layout::kShapeBytes;
// The most a candidate's check reads: a level-2 header of the largest total
// size, with the two bytes one writer's chain runs past it.
constexpr std::size_t kLongestCandidate = 65535 + 2;
// The Amiga self-extractor's own usage text is a member of its own in front
// of the archive; this text before it tells it apart.
constexpr std::string_view kAmigaExtractorText = "LhASFX V1.2,";
constexpr std::int32_t kNoPosition = -1;

// "-lh?-", "-lz?-" or "-pm?-" at offset 2 and a level byte of 0 to 3.
bool HasHeaderSignature(std::span<const std::uint8_t> at) {
  using namespace layout;
  if (at.size() <= kLevel) return false;
  if (at[kMethod] != '-' || at[kMethod + 4] != '-' || at[kLevel] > kHighestLevel) return false;
  const std::uint8_t family = at[kMethod + 1];
  const std::uint8_t kind = at[kMethod + 2];
  const bool lzh = family == 'l' && (kind == 'h' || kind == 'z');
  return lzh || (family == 'p' && kind == 'm');
}

// A method that the method table names, at offset 2.
bool HasKnownMethod(std::span<const std::uint8_t> at) {
  if (at.size() <= layout::kLevel) return false;
  const std::string_view method(reinterpret_cast<const char*>(&at[layout::kMethod]),
                                layout::kMethodLength);
  return FindMethod(method) != nullptr;
}

}  // namespace

bool IsValidHeaderStart(std::span<const std::uint8_t> at) {
  return HasHeaderSignature(at) && ProvesHeaderStart(at);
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
    if (start == 0) {
      notes.signature_at_start = HasHeaderSignature(bytes);
      notes.method_at_start = HasKnownMethod(bytes);
      notes.method_shaped_at_start = bytes.size() > layout::kLevel &&
                                     bytes[layout::kMethod] == '-' &&
                                     bytes[layout::kMethod + 4] == '-';
      notes.unknown_level_at_start =
          notes.method_at_start && bytes[layout::kLevel] > layout::kHighestLevel;
    }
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
      const std::uint32_t held = platform::ReadAtMost(archive, candidate, kLongestCandidate);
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
  auto* const candidate = static_cast<std::uint8_t*>(platform::Allocate(kLongestCandidate));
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
    const std::uint32_t held =
        platform::ReadAtMost(ArchiveHandle(), candidate, layout::kShapeBytes);
    const auto span = layout::NextHeaderDistance({candidate, held});
    constexpr std::uint64_t kLastPosition = 0x7FFFFFFF;
    if ((Status = platform::TakeIoResult()) == kOk && span && *span <= kLastPosition) {
      const std::int64_t resume = std::int64_t{first} + *span;
      ScanNotes ignored;
      first = ScanForHeader(resume, std::min<std::int64_t>(resume + limit, kLastPosition), block,
                            candidate, ignored);
    } else {
      first = kNoPosition;
    }
  } else if (notes.unknown_level_at_start) {
    // A method archivers write at offset 2 makes the start a header, whatever
    // its level byte says: the archive starts there, damaged, rather than
    // losing its first member to the scan.
    first = 0;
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
  // Bytes passed over at a start shaped like a header ("-" at offsets 2 and
  // 6) are no extractor's: the caller says how many, since a member may
  // have been among them.
  SkippedAtStart = first > 0 && notes.method_shaped_at_start ? first : 0;
  release();
  ArcError = Status != kOk ? Status : first == kNoPosition ? kNoHeader : kOk;
  Status = kOk;
  if (ArcError != kOk) return false;
  FirstHeaderOffset = first;
  return true;
}

}  // namespace lzh
