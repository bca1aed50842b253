/*
 * Backs the console tests with a fixture and cell-level screen comparison. SetUp attaches the
 * fixture's own screen and a recording sleep function to the platform layer, and TearDown detaches
 * both. Expected screens are built as arrays of character and attribute byte pairs, then compared
 * with the actual cells by Differences.
 */
#include "screen_check.h"

#include <algorithm>
#include <cstdio>

#include "installer/display_buffer.h"
#include "installer/screen_image.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace installer_test {

namespace {

// Lives outside the fixture because RecordPause is a free function with no test object to reach.
// SetUp empties it, so pauses do not carry over between tests.
std::vector<std::uint32_t> recorded_pauses;

void RecordPause(std::uint32_t milliseconds) { recorded_pauses.push_back(milliseconds); }

// Column and row count from 1 and each cell takes two bytes: column 3 of row 1 gives 4.
std::size_t Offset(int column, int row) {
  return static_cast<std::size_t>(((row - 1) * platform::kScreenColumns + column - 1) * 2);
}

}  // namespace

Cells FilledCells(std::uint8_t character, std::uint8_t attribute) {
  Cells cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = character;
    cells[i + 1] = attribute;
  }
  return cells;
}

void Paint(Cells& cells, int column, int row, std::string_view text, std::uint8_t attribute) {
  std::size_t at = Offset(column, row);
  for (const char c : text) {
    cells[at] = static_cast<std::uint8_t>(c);
    cells[at + 1] = attribute;
    at += 2;
  }
}

Cells PictureCells() {
  Cells cells{};
  std::copy_n(installer::ScreenImageCells(), cells.size(), cells.begin());
  return cells;
}

std::string Differences(const Cells& actual, const Cells& expected) {
  std::string report;
  int shown = 0;
  for (std::size_t cell = 0; cell < actual.size() / 2; ++cell) {
    const std::size_t at = cell * 2;
    if (actual[at] == expected[at] && actual[at + 1] == expected[at + 1]) continue;
    // The 26th difference adds only the dots and ends the scan. An empty report means equal
    // screens.
    if (++shown > 25) {
      report += "...\n";
      break;
    }
    char line[96];
    std::snprintf(line, sizeof line, "column %zu row %zu: %02X/%02X, expected %02X/%02X\n",
                  cell % 80 + 1, cell / 80 + 1, actual[at], actual[at + 1], expected[at],
                  expected[at + 1]);
    report += line;
  }
  return report;
}

void ConsoleTest::SetUp() {
  recorded_pauses.clear();
  platform::SetConsole(&screen_);
  platform::SetSleepFunction(RecordPause);
  platform::UseNullOnAllocationFailure();
  platform::FailAllocationAfter(0);
}

void ConsoleTest::TearDown() {
  platform::FailAllocationAfter(0);
  ReleaseDisplayBuffer();
  platform::SetSleepFunction(nullptr);
  // The console pointer refers to a member of this fixture, so it must be cleared before the
  // fixture is destroyed.
  platform::SetConsole(nullptr);
}

const std::vector<std::uint32_t>& ConsoleTest::Pauses() { return recorded_pauses; }

void ConsoleTest::ReleaseDisplayBuffer() { installer::ReleaseDisplayBuffer(); }

}  // namespace installer_test
