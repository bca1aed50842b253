#pragma once
// The bytes of a member header at levels 0, 1 and 2, as LZH-FORMATS
// sections 3 and 4 lay them out. A header's length depends on the member's
// name, kind and level alone (and, at level 2, on whether its sizes need
// the 64-bit record), so the writer leaves room for it before the data and
// fills it in once the sizes and CRC are known.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lzh/archive_writer.h"
#include "lzh/format/header_layout.h"

namespace lzh::write {

// Room for the longest header built: a path and a link target of
// kLongestLeveledPath bytes each, and every record beside them.
inline constexpr std::size_t kLargestHeader = 2 * kLongestLeveledPath + 256;

// A level-1 base header holds a name of up to this many bytes (its size
// byte counts 25 bytes around the name); a longer one goes to a record.
inline constexpr std::size_t kLongestLevel1BaseName = 255 - layout::kLevel1AroundName;

struct HeaderBytes {
  std::array<std::uint8_t, kLargestHeader> bytes{};
  std::size_t length = 0;
};

// Fills `out` with the header of `info` carrying `written`'s method, sizes
// and CRC. `info` has passed CheckMember.
void BuildHeader(const MemberInfo& info, const WrittenMember& written, HeaderBytes& out);

// Whether the level-2 header of a member of `original_size` carries the
// 64-bit size record: its sizes do not fit the 32-bit fields.
constexpr bool NeedsLargeSizes(std::uint64_t original_size) { return original_size > 0xFFFFFFFFu; }

}  // namespace lzh::write
