#include "installer/display_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"

namespace installer {

std::uint8_t* DisplayBuffer = nullptr;

namespace {

constexpr std::size_t kRowBytes = platform::kScreenColumns * 2;
constexpr std::size_t kColumns = platform::kScreenColumns;

void CopyPiece(std::size_t offset, std::size_t count) {
  platform::CopyToDisplay(offset, DisplayBuffer + offset, count);
}

// Whole rows outside the window; inside it only the two ends of each row, so
// that whatever the display shows in the window survives.
void CopyAroundWindow(const DisplaySettings& settings) {
  // Kept within a row whatever the settings say, so no piece reads past it.
  const std::size_t left = std::min<std::size_t>(settings.WindowLeft, kColumns);
  const std::size_t right = std::min<std::size_t>(settings.WindowRight, kColumns);
  for (std::size_t row = 0; row < platform::kScreenRows; ++row) {
    const std::size_t row_start = row * kRowBytes;
    if (row < settings.WindowTop || row > settings.WindowBottom) {
      CopyPiece(row_start, kRowBytes);
    } else {
      CopyPiece(row_start, 2 * left);
      CopyPiece(row_start + 2 * right, 2 * (kColumns - right));
    }
  }
}

}  // namespace

void AllocateDisplayBuffer() {
  ReleaseDisplayBuffer();
  DisplayBuffer = static_cast<std::uint8_t*>(platform::Allocate(platform::kDisplayBytes));
}

void ReleaseDisplayBuffer() {
  platform::Release(DisplayBuffer);
  DisplayBuffer = nullptr;
}

void ShowScreenImage(const std::uint8_t* cells, const DisplaySettings& settings) {
  if (DisplayBuffer == nullptr) return;
  std::memcpy(DisplayBuffer, cells, platform::kDisplayBytes);
  if (settings.AutoShow == 1) CopyBufferToScreen(settings);
}

void CopyBufferToScreen(const DisplaySettings& settings) {
  if (DisplayBuffer == nullptr) return;
  if (settings.ProtectWindow == 0) {
    CopyPiece(0, platform::kDisplayBytes);
  } else {
    CopyAroundWindow(settings);
  }
}

}  // namespace installer
