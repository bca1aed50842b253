#pragma once
// Host paths as this host spells them: where the tree starts, what stands
// between names, and whether names that differ only in the case of letters
// name different files, which the file system of each directory decides.
// Code that builds or takes apart a host path asks here instead of writing
// "/".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HostPathStyle {
  char separator;        // what the host writes between names
  char other_separator;  // what it also takes there (the same on POSIX)
  bool case_sensitive;   // the host's usual volumes, where a directory cannot tell
};

// The host's own (posix_host_path.cpp, win32_host_path.cpp).
extern const HostPathStyle kHostPathStyle;

// How long the root at the start of `path` is: "/" on POSIX; "C:\" or a
// share's "\\server\share\" on Windows. 0 for a relative path.
std::size_t HostRootLength(std::string_view path);
inline std::string_view HostRootOf(std::string_view path) {
  return path.substr(0, HostRootLength(path));
}
inline bool IsAbsoluteHostPath(std::string_view path) { return HostRootLength(path) != 0; }
inline bool IsHostSeparator(char c) {
  return c == kHostPathStyle.separator || c == kHostPathStyle.other_separator;
}
// Where the first or the last separator of `path` is; npos when none.
std::size_t FirstHostSeparator(std::string_view path);
std::size_t LastHostSeparator(std::string_view path);
// Whether the directory at `path` folds case: names there that differ only
// in the case of letters name one entry, as its file system (or the
// directory itself, where a file system decides per directory) says. Only
// a certain answer is "folds": a directory that cannot tell counts as the
// host's usual volumes, and one whose rule is unknown as case sensitive,
// which is never wrong there, only slower (posix_host_path.cpp,
// win32_host_path.cpp).
bool HostDirectoryFoldsCase(const char* path);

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
