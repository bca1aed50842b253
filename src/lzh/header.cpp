// Level-0 member headers: finding the first, checking one, and what a
// header says of its member.
#include "lzh/header.h"

#include <algorithm>

namespace lzh {
namespace {

// The method field starts at header offset 2; a match there means the header
// begins two bytes earlier.
constexpr std::int32_t kMethodOffset = 2;

}  // namespace

std::optional<std::int32_t> FindFirstHeader(std::span<const std::uint8_t> bytes) {
  // Candidates stop five bytes before the end, so that "-l??-" fits and a
  // buffer of five bytes or fewer holds none at all.
  for (std::size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] == '-' && bytes[i + 1] == 'l' && bytes[i + 4] == '-') {
      return static_cast<std::int32_t>(i) - kMethodOffset;
    }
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
