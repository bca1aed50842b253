#pragma once
// The installer's hooks on the extraction engine: they show the member being
// unpacked, its running byte count and a ten-cell bar on row 11 of the title
// picture's panel. Member failures are reported on the same row by the
// engine's StandardErrorReporter.

#include <cstdint>
#include <string_view>

#include "lzh/archive.h"
#include "util/short_string.h"

namespace installer {

inline constexpr int kProgressRow = 11;
inline constexpr int kNameColumn = 24;
inline constexpr int kCountColumn = 36;
inline constexpr std::uint16_t kBarCells = 10;

void InstallerStartHook(lzh::LzhArchive& arc);
// Shows the bare file name of the output path, upper case, padded to 14, from
// column 24 in the current colours.
void InstallerNameHook(lzh::ArchiveEntry& entry, util::String79 name, lzh::LzhArchive& arc);
// Shows the count (when above 0) and the bar; always answers true.
bool InstallerProgressHook(lzh::LzhArchive& arc, std::int32_t written, std::int32_t total);

// The member's name as the name hook shows it: the bare file name of the
// output path, upper case, unpadded.
util::String79 ShownName(std::string_view output_path);

// Full bar cells for written of total: written / total * 10 rounded to the
// nearest whole number, halves to even, limited to 0 to 10. With a total of
// 0 or below: 10 when bytes were written, else 0 (an empty member).
std::uint16_t ProgressCells(std::int32_t written, std::int32_t total);

}  // namespace installer
