#include "lzh/codecs/sliding_window.h"

#include <algorithm>

#include "platform/memory.h"

namespace lzh {
namespace {

// Each slide moves a window of bytes, so a chunk of at least a window keeps
// that cost below one copy per output byte; 64 KiB keeps flushes few for
// the small windows.
constexpr std::uint32_t kSmallestChunk = 64 * 1024;

}  // namespace

SlidingWindow::~SlidingWindow() { platform::Release(block_); }

bool SlidingWindow::Open(std::uint32_t window, std::uint64_t original_size) {
  window_ = window;
  chunk_ = std::max(window, kSmallestChunk);
  block_ = static_cast<std::uint8_t*>(platform::Allocate(std::size_t{window_} + chunk_ + kSlack));
  if (block_ == nullptr) return false;
  out_ = block_ + window_;
  remaining_ = original_size;
  SetStop();
  return true;
}

void SlidingWindow::SetStop() {
  stop_ =
      block_ + window_ + static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk_, remaining_));
}

std::uint16_t SlidingWindow::Drain(const CodecIo& io) {
  std::uint8_t* const chunk = block_ + window_;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(out_ - chunk, remaining_));
  if (count == 0) return 0;
  remaining_ -= count;
  const std::uint16_t status = io.Flush(io.Context, chunk, count);
  if (status != 0 || remaining_ == 0) return status;
  std::memmove(block_, out_ - window_, window_);
  out_ = chunk;
  SetStop();
  return 0;
}

}  // namespace lzh
