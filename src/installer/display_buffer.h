#pragma once
// The off-screen copy of the text screen and its copy to the display's cell
// memory. Pictures go to the display by block moves, never through the
// console, so they show at once and leave the cursor and the console colours
// as they were.

#include <cstdint>

namespace installer {

// How the buffer reaches the display. The program uses the defaults; tests
// try the others.
struct DisplaySettings {
  // ShowScreenImage also copies to the display when this is exactly 1.
  std::uint8_t AutoShow = 1;
  // Non-zero: the window's cells on the display are left untouched.
  std::uint8_t ProtectWindow = 0;
  std::uint16_t WindowLeft = 3;     // cells copied at the left end of a window row
  std::uint16_t WindowTop = 2;      // first window row, from 0
  std::uint16_t WindowRight = 77;   // column (from 0) where the copied right end starts
  std::uint16_t WindowBottom = 20;  // last window row, from 0
};

// 4000 bytes in the display's cell layout, or null when the memory could not
// be had; then nothing is shown through it. Kept until the end of the run.
extern std::uint8_t* DisplayBuffer;

// A buffer obtained earlier is given back first, so a second call leaks
// nothing.
void AllocateDisplayBuffer();
// Gives the buffer back (the end of the run); null afterwards.
void ReleaseDisplayBuffer();
// Copies 4000 cell bytes into the buffer, then to the display if AutoShow.
void ShowScreenImage(const std::uint8_t* cells, const DisplaySettings& settings = {});
void CopyBufferToScreen(const DisplaySettings& settings = {});

}  // namespace installer
