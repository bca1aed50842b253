// Member headers: finding the first, telling a damaged one from leading
// data, checking one, and what a header says of its member.
#include "lzh/header.h"

#include <algorithm>
#include <array>

namespace lzh {
namespace {

// The method field starts at header offset 2; a match there means the header
// begins two bytes earlier.
constexpr std::int32_t kMethodOffset = 2;
constexpr std::size_t kLevelOffset = 20;
constexpr std::size_t kShapeBytes = 32;  // enough for the base fields of every level
constexpr std::uint8_t kHighestLevel = 3;

// The identifiers an archiver writes, as the format lists them.
constexpr std::array<std::string_view, 16> kKnownMethods = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-", "-lh7-",
    "-lhx-", "-lhd-", "-lzs-", "-lz4-", "-lz5-", "-pm0-", "-pm1-", "-pm2-"};

std::uint32_t Little(std::span<const std::uint8_t> at, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | at[offset + i];
  return value;
}

// Where the member whose header starts `at` says the next header starts,
// relative to `at`; 0 when its fields give no header shape. Level 1 counts
// its extended headers in the packed size, so one rule serves levels 0 and 1.
std::uint64_t NextHeaderDistance(std::span<const std::uint8_t> at) {
  const std::uint8_t level = at[kLevelOffset];
  const std::uint64_t packed = Little(at, 7, 4);
  switch (level) {
    case 0:
    case 1:
      return at[0] < HeaderRecord::kFixedPart ? 0 : 2 + at[0] + packed;
    case 2: {
      const std::uint32_t total = Little(at, 0, 2);
      return total < 26 ? 0 : total + packed;
    }
    default: {
      const std::uint32_t total = Little(at, 24, 4);
      return Little(at, 0, 2) != 4 || total < kShapeBytes ? 0 : std::uint64_t{total} + packed;
    }
  }
}

// A method field one byte away from an identifier that archivers write.
bool OneByteFromKnownMethod(std::span<const std::uint8_t> method) {
  return std::any_of(kKnownMethods.begin(), kKnownMethods.end(), [&](std::string_view known) {
    int differences = 0;
    for (std::size_t i = 0; i < known.size(); ++i) differences += method[i] != known[i] ? 1 : 0;
    return differences <= 1;
  });
}

}  // namespace

// The scan takes the first "-l??-" as the first header, and the bytes before
// it are leading data: a self-extractor's code, a text, padding. They are a
// damaged member header instead when either
//   - some offset p before the found header holds a level byte of 0 to 3
//     and size fields that lead exactly to the found header (H + 2 + packed
//     size at levels 0 and 1, T + packed size at levels 2 and 3): a member
//     whose method bytes were damaged, followed by the next sound one; or
//   - the file starts with a level byte of 0 to 3 and a method field one
//     byte away from an identifier archivers write: a first header damaged
//     in its signature, whatever its size fields say.
// Executable stubs start with their own magic ("MZ", a hunk word, a jump)
// and an exact 32-bit chain does not arise from code by chance, so every
// prefix that a sound self-extracting archive has is still leading data.
bool PrefixHoldsDamagedHeader(std::span<const std::uint8_t> bytes, std::int32_t first,
                              std::int32_t& damaged) {
  if (first <= 0) return false;
  const auto found = static_cast<std::size_t>(first);
  for (std::size_t p = 0; p < found && p + kShapeBytes <= bytes.size(); ++p) {
    const std::span<const std::uint8_t> at = bytes.subspan(p, kShapeBytes);
    if (at[kLevelOffset] > kHighestLevel) continue;
    const bool chains = NextHeaderDistance(at) == found - p;
    const bool damaged_start = p == 0 && OneByteFromKnownMethod(at.subspan(kMethodOffset, 5));
    if (chains || damaged_start) {
      damaged = static_cast<std::int32_t>(p);
      return true;
    }
  }
  return false;
}

std::optional<std::int32_t> FindFirstHeader(std::span<const std::uint8_t> bytes,
                                            MethodSet methods) {
  const bool pmarc_too = methods == MethodSet::kEveryDescribed;
  // Candidates stop five bytes before the end, so that "-l??-" fits and a
  // buffer of five bytes or fewer holds none at all.
  for (std::size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] != '-' || bytes[i + 4] != '-') continue;
    const bool lzh = bytes[i + 1] == 'l';
    const bool pmarc = pmarc_too && bytes[i + 1] == 'p' && bytes[i + 2] == 'm';
    if (lzh || pmarc) return static_cast<std::int32_t>(i) - kMethodOffset;
  }
  return std::nullopt;
}

std::uint8_t HeaderChecksum(const HeaderRecord& header) {
  // The reader refuses H above the record's size; the clamp keeps a record
  // made elsewhere inside its bytes all the same.
  const std::size_t end = std::min<std::size_t>(header.HeaderSize(), HeaderRecord::kSize);
  unsigned sum =
      header.bytes[HeaderRecord::kCrcOffset] + header.bytes[HeaderRecord::kCrcOffset + 1];
  for (std::size_t i = 2; i < end; ++i) sum += header.bytes[i];
  return static_cast<std::uint8_t>(sum);
}

bool IsDirectoryEntry(const HeaderRecord& header) {
  if (header.Method() == "-lhd-") return true;
  const std::string_view name = header.Name();
  return header.OriginalSize() == 0 && !name.empty() && (name.back() == '\\' || name.back() == '/');
}

}  // namespace lzh
