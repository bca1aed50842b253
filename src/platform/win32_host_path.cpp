#include <windows.h>

#include "platform/host_path.h"
#include "platform/win32_text.h"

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

namespace {

// The rule of a directory open as `directory`: NTFS keeps a flag per
// directory (set for the directories that Linux tools share since Windows
// 10 1803), else the volume says whether it searches names by case. NTFS
// says it can search by case, yet the Win32 calls fold it unless the
// directory's flag is set; so a volume that answers only through its
// volume flag folds for certain only without that one.
bool FoldsCase(HANDLE directory) {
  FILE_CASE_SENSITIVE_INFO per_directory{};
  if (::GetFileInformationByHandleEx(directory, FileCaseSensitiveInfo, &per_directory,
                                     sizeof per_directory)) {
    constexpr ULONG kCaseSensitiveDirectory = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
    return (per_directory.Flags & kCaseSensitiveDirectory) == 0;
  }
  DWORD volume_flags = 0;
  if (!::GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, &volume_flags,
                                       nullptr, 0)) {
    return !kHostPathStyle.case_sensitive;
  }
  return (volume_flags & FILE_CASE_SENSITIVE_SEARCH) == 0;
}

}  // namespace

bool HostDirectoryFoldsCase(const char* path) {
  HANDLE directory = ::CreateFileW(win32::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return !kHostPathStyle.case_sensitive;
  const bool folds = FoldsCase(directory);
  ::CloseHandle(directory);
  return folds;
}

}  // namespace platform
