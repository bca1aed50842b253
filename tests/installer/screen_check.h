#pragma once
// Shared by the installer's tests: a fresh console and a recording pause for
// each test, and whole-screen comparisons that name the cells that differ.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace installer_test {

using Cells = std::array<std::uint8_t, platform::kDisplayBytes>;

// Every cell `character` in `attribute`.
Cells FilledCells(std::uint8_t character, std::uint8_t attribute);
// Writes `text` from column, row (from 1) without wrapping.
void Paint(Cells& cells, int column, int row, std::string_view text, std::uint8_t attribute);
// The title picture's cells, as stored in the program.
Cells PictureCells();
// A readable list of the cells that differ (at most a screenful of lines).
std::string Differences(const Cells& actual, const Cells& expected);

// A fresh console, pauses recorded instead of slept, no allocation failure
// armed, and the display buffer given back afterwards.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Cells ScreenCells() const { return screen_.Cells(); }
  static const std::vector<std::uint32_t>& Pauses();
  // The program keeps its one display buffer to the end; a test that runs
  // the flow again gives the last one back first.
  static void ReleaseDisplayBuffer();

  platform::Screen screen_;
};

}  // namespace installer_test
