#include "installer/progress_hooks.h"

#include <cmath>
#include <string_view>

#include "platform/console.h"
#include "util/dos_colours.h"
#include "util/text.h"

namespace installer {

namespace {

constexpr char kFullBlock = static_cast<char>(219);

// The bare file name: everything after the first ":" and then after the last
// "\" goes.
util::String79 BareName(util::String79 name) {
  const std::size_t colon = name.View().find(':');
  if (colon != std::string_view::npos) name.Erase(0, colon + 1);
  const std::uint16_t backslash = util::LastPos('\\', name);
  if (backslash > 0) name.Erase(0, backslash);
  return name;
}

}  // namespace

util::String79 ShownName(std::string_view output_path) {
  return util::String79(util::UpperString(BareName(util::String79(output_path))));
}

void InstallerStartHook(lzh::LzhArchive& /*arc*/) {}

void InstallerNameHook(lzh::ArchiveEntry& /*entry*/, util::String79 name,
                       lzh::LzhArchive& /*arc*/) {
  platform::MoveCursor(kNameColumn, kProgressRow);
  platform::Write(util::UpperString(util::PadRight(BareName(name), 14)));
}

std::uint16_t ProgressCells(std::int32_t written, std::int32_t total) {
  // No size to divide by: the engine reports 0 of 0 for the final flush of
  // an empty member. Nothing is drawn then, as for an empty stored member
  // (which gets no progress call at all): with no count shown the bar would
  // start at the count's column. Bytes written beyond a size of 0 or below
  // are more than the total, which shows as a full bar.
  if (total <= 0) return written > 0 ? kBarCells : 0;
  // Divide, then multiply by ten, each rounded to the 64-bit mantissa of the
  // x87 extended format, then round halves to even (the default mode).
  const long double quotient = static_cast<long double>(written) / static_cast<long double>(total);
  const long double cells = std::nearbyint(quotient * 10.0L);
  // Limited before the conversion: a count far beyond the total must not
  // wrap around in 16 bits, and a negative one shows an empty bar.
  if (!(cells > 0.0L)) return 0;
  if (cells > kBarCells) return kBarCells;
  return static_cast<std::uint16_t>(cells);
}

bool InstallerProgressHook(lzh::LzhArchive& /*arc*/, std::int32_t written, std::int32_t total) {
  platform::MoveCursor(kCountColumn, kProgressRow);
  const std::uint16_t cells = ProgressCells(written, total);
  platform::SetForeground(util::colour::kWhite);
  if (written > 0) {
    platform::Write(util::LongToStr(written, 8));
    platform::Write(" ");
  }
  platform::SetForeground(util::colour::kRed);
  if (cells > 0) platform::Write(util::Replicate(kFullBlock, cells));
  platform::SetForeground(util::colour::kDarkGrey);
  if (cells > 0 && cells < kBarCells) {
    platform::Write(util::Replicate(kFullBlock, static_cast<std::uint16_t>(kBarCells - cells)));
  }
  return true;
}

}  // namespace installer
