#include "kalvoarc/progress_line.h"

#include <cstdio>

#include "platform/terminal.h"
#include "platform/write_all.h"

namespace kalvoarc {
namespace {

// Erases from the cursor to the end of the line.
constexpr std::string_view kEraseToEnd = "\x1b[K";

void WriteStandardError(std::string_view text) {
  // Whatever stdio holds for standard error goes first.
  std::fflush(stderr);
  platform::WriteAll(platform::StandardError(), text);
}

ProgressLine::Clock::time_point SteadyNow() { return ProgressLine::Clock::now(); }

int StandardErrorColumns() { return platform::TerminalColumns(platform::StandardError()); }

}  // namespace

ProgressLine::ProgressLine()
    : ProgressLine(&WriteStandardError, &SteadyNow, &StandardErrorColumns) {}

ProgressLine::ProgressLine(Writer write, Now now, Columns columns)
    : write_(write), now_(now), columns_(columns) {}

bool ProgressLine::Wanted(bool quiet) {
  return !quiet && platform::IsTerminal(platform::StandardError());
}

void ProgressLine::Start(bool shown, unsigned members, std::uint64_t total_bytes) {
  shown_ = shown;
  members_ = members;
  member_ = 0;
  total_ = total_bytes;
  drawn_ = false;
  if (!shown_) return;
  start_ = now_();
  last_draw_ = start_;  // a run shorter than one interval shows nothing
}

void ProgressLine::Update(std::uint64_t done) {
  if (!shown_) return;
  const Clock::time_point now = now_();
  if (now - last_draw_ < kInterval) return;
  last_draw_ = now;
  drawn_ = true;
  // Built by appending, which spares GCC 12 a false -Wrestrict alarm.
  std::string line = "\r";
  line += Text(done, now);
  // A line as wide as the terminal or wider would wrap, and a \r could not
  // take back the rows it wrapped into: it is cut to one column less.
  const int columns = columns_ == nullptr ? 0 : columns_();
  if (columns > 1 && line.size() > static_cast<std::size_t>(columns)) line.resize(columns);
  line += kEraseToEnd;
  write_(line);
}

void ProgressLine::Erase() {
  // Makes repeated calls harmless, the destructor's included.
  if (!drawn_) return;
  drawn_ = false;
  std::string line = "\r";
  line += kEraseToEnd;
  write_(line);
}

std::string ProgressLine::Text(std::uint64_t done, Clock::time_point now) const {
  if (done > total_) done = total_;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // An empty run counts as complete, which avoids dividing by zero.
  const double percent =
      total_ == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total_);
  // Average since Start, not momentary speed: 5,000,000 bytes after 2 seconds give 2.5.
  const double megabytes_per_second = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0;
  char text[128];
  std::snprintf(text, sizeof text, "kalvoarc: member %u of %u, %.1f of %.1f MB (%.0f%%), %.1f MB/s",
                member_, members_, static_cast<double>(done) / 1e6,
                static_cast<double>(total_) / 1e6, percent, megabytes_per_second);
  return text;
}

}  // namespace kalvoarc
