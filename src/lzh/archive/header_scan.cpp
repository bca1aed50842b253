// The host tool's search for the first member header: self-extracting
// archives put an extractor of any size in front, whose code holds method
// strings of its own, so every offset of a wide window is tried and each
// candidate must prove itself a header by its level's own check.
#include <algorithm>
#include <array>
#include <cstring>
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
// The first header is looked for as far as 32-bit positions reach; the
// walk's search past damage as far as 64-bit ones do: the whole file.
constexpr std::int64_t kLastPosition = 0x7FFFFFFF;
constexpr std::int64_t kLastHostPosition = 0x7FFFFFFFFFFFFFFF;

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

// Whether the candidate whose bytes start `at` passes its check, when they
// hold all that the check reads: a level-0/1 header whole, a level-3
// header's fixed part. Nothing when the check needs more.
std::optional<bool> ProvesInBlock(std::span<const std::uint8_t> at) {
  using namespace layout;
  if (at.size() <= kLevel) return std::nullopt;
  switch (at[kLevel]) {
    case 0:
    case 1:
      if (kBytesBeforeCounted + std::size_t{at[kHeaderSize]} > at.size()) return std::nullopt;
      return ProvesHeaderStart(at);
    case 3:
      if (at.size() < kShapeBytes) return std::nullopt;
      return ProvesHeaderStart(at);
    default:
      return std::nullopt;
  }
}

}  // namespace

bool IsValidHeaderStart(std::span<const std::uint8_t> at) {
  return HasHeaderSignature(at) && ProvesHeaderStart(at);
}

bool LzhArchive::CandidatePasses(std::int64_t at, std::span<const std::uint8_t> in_block,
                                 std::uint8_t* candidate) {
  if (const std::optional<bool> proved = ProvesInBlock(in_block)) return *proved;
  platform::SeekFar(ArchiveHandle(), at);
  const std::uint32_t held = platform::ReadAtMost(ArchiveHandle(), candidate, kLongestCandidate);
  if ((Status = platform::TakeIoResult()) != kOk) return false;
  return IsValidHeaderStart({candidate, held});
}

// Scans the window from `from` in blocks, each searched with memchr for the
// "-" a method starts with; each signature is checked on the block's bytes
// where they hold its whole check, else on the bytes read from its own
// position, so that one near a block's end sees its whole header.
std::int64_t LzhArchive::ScanForHeader(std::int64_t from, std::int64_t limit, std::uint8_t* block,
                                       std::uint8_t* candidate, ScanNotes& notes) {
  platform::File& archive = ArchiveHandle();
  for (std::int64_t start = from; start < limit; start += kScanBlock) {
    // The archive was just opened: its start needs no seek, which a FIFO
    // would refuse before it could show that it holds nothing.
    if (start != 0) platform::SeekFar(archive, start);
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
    // Candidate i has its first "-" at i + 2: searched up to the last
    // position's, within the bytes read.
    const std::size_t dashes_end = std::min<std::size_t>(positions + layout::kMethod, got);
    std::size_t i = 0;
    while (i + layout::kMethod < dashes_end) {
      const void* const dash =
          std::memchr(block + i + layout::kMethod, '-', dashes_end - (i + layout::kMethod));
      if (dash == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - block) -
          layout::kMethod;
      const std::span<const std::uint8_t> here = bytes.subspan(i);
      const std::int64_t at = start + static_cast<std::int64_t>(i);
      if (HasHeaderSignature(here) && CandidatePasses(at, here, candidate)) {
        notes.amiga_text = notes.amiga_text || text_before(i);
        return at;
      }
      if (Status != kOk) return kNoPosition;
      ++i;
    }
    notes.amiga_text = notes.amiga_text || text_before(kScanBlock + kAmigaExtractorText.size() - 1);
    if (got <= kScanBlock) break;  // the file ends in this block
  }
  return kNoPosition;
}

// The scan's two blocks, made for one scan and released after it.
struct LzhArchive::ScanBlocks {
  ScanBlocks()
      : block(static_cast<std::uint8_t*>(platform::Allocate(kScanBlock + kBlockOverlap))),
        candidate(static_cast<std::uint8_t*>(platform::Allocate(kLongestCandidate))) {}
  ~ScanBlocks() {
    platform::Release(candidate);
    platform::Release(block);
  }
  ScanBlocks(const ScanBlocks&) = delete;
  ScanBlocks& operator=(const ScanBlocks&) = delete;
  bool Made() const { return block != nullptr && candidate != nullptr; }

  std::uint8_t* block;
  std::uint8_t* candidate;
};

std::int64_t LzhArchive::NextValidHeader(std::int64_t from) {
  const ScanBlocks blocks;
  if (!blocks.Made()) {
    Status = kOutOfMemory;
    return kNoPosition;
  }
  Status = kOk;
  ScanNotes ignored;
  return ScanForHeader(from, kLastHostPosition, blocks.block, blocks.candidate, ignored);
}

bool LzhArchive::HeaderPassesAt(std::int64_t at) {
  const ScanBlocks blocks;
  if (!blocks.Made()) {
    Status = kOutOfMemory;
    return false;
  }
  Status = kOk;
  return CandidatePasses(at, {}, blocks.candidate) && Status == kOk;
}

bool LzhArchive::FindFirstValidHeader(std::int64_t limit) {
  const ScanBlocks blocks;
  if (!blocks.Made()) {
    ArcError = kOutOfMemory;
    return false;
  }
  std::uint8_t* const block = blocks.block;
  std::uint8_t* const candidate = blocks.candidate;
  Status = kOk;
  ScanNotes notes;
  // The first header's position is DOS's 32 bits, as the installer's.
  auto first = static_cast<std::int32_t>(ScanForHeader(0, limit, block, candidate, notes));
  if (first != kNoPosition && notes.amiga_text) {
    // The extractor's usage text: the archive starts after its data.
    platform::Seek(ArchiveHandle(), first);
    const std::uint32_t held =
        platform::ReadAtMost(ArchiveHandle(), candidate, layout::kShapeBytes);
    const auto span = layout::NextHeaderDistance({candidate, held});
    if ((Status = platform::TakeIoResult()) == kOk && span &&
        *span <= static_cast<std::uint64_t>(kLastPosition)) {
      const std::int64_t resume = std::int64_t{first} + *span;
      ScanNotes ignored;
      first = static_cast<std::int32_t>(
          ScanForHeader(resume, std::min<std::int64_t>(resume + limit, kLastPosition), block,
                        candidate, ignored));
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
  ArcError = Status != kOk ? Status : first == kNoPosition ? kNoHeader : kOk;
  Status = kOk;
  if (ArcError != kOk) return false;
  FirstHeaderOffset = first;
  return true;
}

}  // namespace lzh
