#include "platform/host_path.h"

namespace platform {

// NTFS and FAT take names in any case as the same name.
constexpr HostPathStyle kHostPathStyle{'\\', '/', false};

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the next name from `from`, at a separator or the end.
std::size_t EndOfName(std::string_view path, std::size_t from) {
  while (from < path.size() && !IsHostSeparator(path[from])) ++from;
  return from;
}

}  // namespace

// "C:\", "\\server\share\" (the share is part of the root, as a drive
// is) and the long-path forms "\\?\C:\" and "\\?\UNC\server\share\".
std::size_t HostRootLength(std::string_view path) {
  std::size_t start = 0;
  if (path.substr(0, 4) == "\\\\?\\") {
    start = 4;
    if (path.substr(4, 4) == "UNC\\") {
      const std::size_t server = EndOfName(path, 8);
      const std::size_t share = EndOfName(path, server + 1);
      return share < path.size() ? share + 1 : share;
    }
  } else if (path.size() >= 2 && IsHostSeparator(path[0]) && IsHostSeparator(path[1])) {
    const std::size_t server = EndOfName(path, 2);
    if (server >= path.size()) return 0;
    const std::size_t share = EndOfName(path, server + 1);
    return share < path.size() ? share + 1 : share;
  }
  if (path.size() >= start + 3 && IsLetter(path[start]) && path[start + 1] == ':' &&
      IsHostSeparator(path[start + 2])) {
    return start + 3;
  }
  return 0;
}

}  // namespace platform
