// Member headers: finding the first, telling a damaged one from leading
// data, checking one, and what a header says of its member.
#include "lzh/header.h"

#include <algorithm>

#include "lzh/codecs/method_table.h"
#include "lzh/format/header_layout.h"

namespace lzh {
namespace {

// The method field starts at header offset 2; a match there means the header
// begins two bytes earlier.
constexpr auto kMethodOffset = static_cast<std::int32_t>(layout::kMethod);

// A method field one byte away from an identifier that archivers write.
bool OneByteFromKnownMethod(std::span<const std::uint8_t> method) {
  const std::span<const MethodRow> rows = MethodTable();
  return std::any_of(rows.begin(), rows.end(), [&](const MethodRow& row) {
    int differences = 0;
    for (std::size_t i = 0; i < row.name.size(); ++i) {
      differences += method[i] != row.name[i] ? 1 : 0;
    }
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
  for (std::size_t p = 0; p < found && p + layout::kShapeBytes <= bytes.size(); ++p) {
    const std::span<const std::uint8_t> at = bytes.subspan(p, layout::kShapeBytes);
    if (at[layout::kLevel] > layout::kHighestLevel) continue;
    const bool chains = layout::NextHeaderDistance(at) == found - p;
    const bool damaged_start =
        p == 0 && OneByteFromKnownMethod(at.subspan(layout::kMethod, layout::kMethodLength));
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
  const std::span<const std::uint8_t> record(header.bytes);
  const std::uint8_t crc_sum = layout::Checksum(record.subspan(HeaderRecord::kCrcOffset, 2));
  if (end <= layout::kMethod) return crc_sum;
  return layout::Checksum(record.subspan(layout::kMethod, end - layout::kMethod), crc_sum);
}

bool IsDirectoryEntry(const HeaderRecord& header) {
  const MethodRow* const row = FindMethod(header.Method());
  if (row != nullptr && row->kind == MethodKind::kDirectory) return true;
  const std::string_view name = header.Name();
  return header.OriginalSize() == 0 && !name.empty() && (name.back() == '\\' || name.back() == '/');
}

}  // namespace lzh
