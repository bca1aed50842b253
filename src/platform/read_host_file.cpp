/*
 * Opens the path, checks its kind, then appends blocks until end of file, an error or the limit; a
 * failure midway leaves the earlier blocks in `contents`.
 */
#include "platform/read_host_file.h"

#include <array>

#include "platform/host_calls.h"

namespace platform {

int ReadHostFile(const std::string& path, std::string& contents, std::size_t limit,
                 EntryKind* found) {
  contents.clear();
  OpenIntent intent;
  intent.no_wait = true;
  const HostOpened opened = Host().Open(path.c_str(), intent);
  if (!opened.Succeeded()) return HostFailure(opened.error);
  const HostHandle handle = opened.handle;
  FileStatus status;
  // Asked of the open handle, not the path, so the kind checked belongs to the file read.
  int result = Host().HandleStatus(handle, status);
  if (result == 0 && status.kind != EntryKind::kFile) {
    if (found != nullptr) *found = status.kind;
    result = kNotARegularFile;
  }
  if (result != 0) {
    Host().Close(handle);
    return result;
  }
  // A regular file's reads never wait, whatever the open asked.
  std::array<char, 4096> block{};
  for (;;) {
    const long count = Host().Read(handle, block.data(), block.size());
    if (FailedWith(count, HostError::kInterrupted)) continue;
    if (count <= 0) {
      result = static_cast<int>(count);
      break;
    }
    // Tested before appending: with a limit of 5000, 4096 bytes and then 904 fit, but 905 fail.
    if (contents.size() + static_cast<std::size_t>(count) > limit) {
      result = HostFailure(HostError::kTooLarge);
      break;
    }
    contents.append(block.data(), static_cast<std::size_t>(count));
  }
  Host().Close(handle);
  return result;
}

}  // namespace platform
