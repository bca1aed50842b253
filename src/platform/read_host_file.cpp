/*
 * Reads a file block by block through Host(), repeating interrupted reads and closing the handle
 * however the loop ends.
 */
#include "platform/read_host_file.h"

#include <array>
#include <cerrno>

#include "platform/host_calls.h"

namespace platform {

int ReadHostFile(const std::string& path, std::string& contents, std::size_t limit) {
  contents.clear();
  const int handle = Host().Open(path.c_str(), OpenIntent{});
  if (handle < 0) return handle;
  std::array<char, 4096> block{};
  int result = 0;
  for (;;) {
    const long count = Host().Read(handle, block.data(), block.size());
    if (count == -EINTR) continue;
    if (count <= 0) {
      result = static_cast<int>(count);
      break;
    }
    // Checked before the append, so `contents` never exceeds `limit`; a file of exactly `limit`
    // bytes passes.
    if (contents.size() + static_cast<std::size_t>(count) > limit) {
      result = -EFBIG;
      break;
    }
    contents.append(block.data(), static_cast<std::size_t>(count));
  }
  Host().Close(handle);
  return result;
}

}  // namespace platform
