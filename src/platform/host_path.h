#pragma once
// Host paths as this host spells them: where the tree starts, what stands
// between names, and whether names that differ only in the case of letters
// name different files. Code that builds or takes apart a host path asks
// here instead of writing "/".

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HostPathStyle {
  std::string_view root;  // the top of the tree
  char separator;
  bool case_sensitive;
};

inline constexpr HostPathStyle kHostPathStyle{"/", '/', true};

bool IsAbsoluteHostPath(std::string_view path);
// `directory` and `name` with one separator between them.
std::string JoinHostPath(std::string_view directory, std::string_view name);
// The same in place: `name` appended to the path `path` holds, keeping the
// string's room.
void AppendHostPath(std::string& path, std::string_view name);
// `directory` and each of `names` in turn.
std::string JoinHostPath(std::string_view directory, const std::vector<std::string>& names);
// The names between separators; empty ones (a doubled or final separator)
// are dropped.
std::vector<std::string> SplitHostPath(std::string_view path);

}  // namespace platform
