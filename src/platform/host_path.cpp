/*
 * Builds host paths and takes them apart by looking at separator characters alone, so a root gets
 * no special treatment here.
 */
#include "platform/host_path.h"

namespace platform {

std::size_t FirstHostSeparator(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsHostSeparator(path[i])) return i;
  }
  return std::string_view::npos;
}

std::size_t LastHostSeparator(std::string_view path) {
  // `i` stays one past the character looked at, so the unsigned count can stop at 0 instead of
  // wrapping.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsHostSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

void AppendHostPath(std::string& path, std::string_view name) {
  // An empty path gets the separator too: appending "a" to it gives "/a" on POSIX, an absolute
  // path.
  if (path.empty() || !IsHostSeparator(path.back())) path += kHostPathStyle.separator;
  path += name;
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  AppendHostPath(joined, name);
  return joined;
}

std::string JoinHostPath(std::string_view directory, const std::vector<std::string>& names) {
  std::string joined(directory);
  for (const std::string& name : names) AppendHostPath(joined, name);
  return joined;
}

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t separator = FirstHostSeparator(path);
    const std::string_view name = path.substr(0, separator);
    if (!name.empty()) names.emplace_back(name);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the last name
    // would be added without end.
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return names;
}

}  // namespace platform
