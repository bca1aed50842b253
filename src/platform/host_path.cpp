/*
 * Handles host paths purely as text, never asking the host what exists; both joins copy the
 * directory and leave the separators to AppendHostPath.
 */
#include "platform/host_path.h"

namespace platform {

bool IsAbsoluteHostPath(std::string_view path) {
  return path.substr(0, kHostPathStyle.root.size()) == kHostPathStyle.root;
}

void AppendHostPath(std::string& path, std::string_view name) {
  // An empty path gains a separator too: "" and "a" give "/a", just as "/" and "a" do.
  if (path.empty() || path.back() != kHostPathStyle.separator) path += kHostPathStyle.separator;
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
    const std::size_t separator = path.find(kHostPathStyle.separator);
    const std::string_view name = path.substr(0, separator);
    if (!name.empty()) names.emplace_back(name);
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return names;
}

}  // namespace platform
