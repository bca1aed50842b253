#include "platform/posix_host_path.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

#include "platform/host_path.h"

namespace platform {

constexpr HostPathStyle kHostPathStyle{'/', '/', true};

std::size_t HostRootLength(std::string_view path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

namespace posix {

// vfat and msdos (one magic for both) and exFAT find names in any case.
// ntfs3 does only when mounted with "nocase", which statfs does not tell,
// so it counts as case sensitive: on a folding directory that only costs a
// listing.
bool LinuxDirectoryFoldsCase(std::int64_t file_system_type, bool casefold_attribute) {
  constexpr std::int64_t kMsdosMagic = 0x4d44;
  constexpr std::int64_t kExfatMagic = 0x2011BAB0;
  if (casefold_attribute) return true;
  return file_system_type == kMsdosMagic || file_system_type == kExfatMagic;
}

}  // namespace posix

#if defined(__linux__)

namespace {

// Older kernel headers lack the casefold flag (Linux 5.4).
#ifndef FS_CASEFOLD_FL
constexpr unsigned long kCasefoldFlag = 0x40000000;
#else
constexpr unsigned long kCasefoldFlag = FS_CASEFOLD_FL;
#endif

bool HasCasefoldAttribute(const char* path) {
  const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (directory < 0) return false;
  // FS_IOC_GETFLAGS writes an int, whatever its declared type says.
  int flags = 0;
  const bool known = ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(directory);
  return known && (static_cast<unsigned long>(flags) & kCasefoldFlag) != 0;
}

}  // namespace

bool HostDirectoryFoldsCase(const char* path) {
  struct statfs file_system {};
  if (::statfs(path, &file_system) != 0) return !kHostPathStyle.case_sensitive;
  const auto type = static_cast<std::int64_t>(file_system.f_type);
  return posix::LinuxDirectoryFoldsCase(type, HasCasefoldAttribute(path));
}

#elif defined(_PC_CASE_SENSITIVE)

// APFS and HFS+ say so per volume: 0 when they fold case.
bool HostDirectoryFoldsCase(const char* path) { return ::pathconf(path, _PC_CASE_SENSITIVE) == 0; }

#else

bool HostDirectoryFoldsCase(const char* /*path*/) { return !kHostPathStyle.case_sensitive; }

#endif

}  // namespace platform
