// The host calls on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_calls.h"
#include "platform/host_handle_value.h"
#include "platform/posix_host_error.h"

namespace platform {
namespace {

// The umask decides the rest.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;
constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kOwnerOnlyDirectoryMode = 0700;

// Every handle opened through these flags closes on exec, so a started program does not inherit
// it.
int OpenFlags(const OpenIntent& intent) {
  int flags = O_CLOEXEC;
  switch (intent.access) {
    case OpenIntent::Access::kRead:
      flags |= O_RDONLY;
      break;
    case OpenIntent::Access::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenIntent::Access::kWrite:
      flags |= O_WRONLY;
      break;
  }
  switch (intent.creation) {
    case OpenIntent::Creation::kExisting:
      break;
    case OpenIntent::Creation::kCreateOrEmpty:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OpenIntent::Creation::kCreateExclusive:
      flags |= O_CREAT | O_EXCL;  // never follows a link at the name
      break;
  }
  if (intent.no_follow) flags |= O_NOFOLLOW;
  // A FIFO opened for reading then returns at once instead of waiting for a writer; MakeBlocking
  // takes the flag off again.
  if (intent.no_wait) flags |= O_NONBLOCK;
  return flags;
}

// A handle holds the descriptor itself.
int Descriptor(HostHandle handle) { return static_cast<int>(HostHandleValue::Of(handle)); }
HostHandle HandleOf(int descriptor) { return HostHandleValue::Make(descriptor); }
// The directory a call in a directory starts from.
int DirectoryDescriptor(HostHandle directory) {
  return HostHandleValue::IsCurrentDirectory(directory) ? AT_FDCWD : Descriptor(directory);
}
// The answer of a call that opens, which returns -1 and leaves the reason
// in errno.
HostOpened Opened(int descriptor) {
  if (descriptor < 0) return HostOpened::Failure(posix::HostErrorOfErrno(errno));
  return HostOpened{HandleOf(descriptor)};
}

EntryKind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  if (S_ISREG(mode)) return EntryKind::kFile;
  return EntryKind::kDevice;
}

// The cast comes first so that the product is 64 bits wide even where time_t is not. A stamp of 2
// s and 5 ns gives 2000000005; half a second before 1970 is -1 s plus 500000000 ns, so -500000000.
std::int64_t Nanoseconds(const timespec& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.kind = KindOf(info.st_mode);
  status.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                 static_cast<std::uint64_t>(info.st_ino)};
  status.size = static_cast<std::uint64_t>(info.st_size);
#ifdef __APPLE__  // Darwin names the stamps after their timespec
  const timespec& modified = info.st_mtimespec;
  const timespec& changed = info.st_ctimespec;
#else
  const timespec& modified = info.st_mtim;
  const timespec& changed = info.st_ctim;
#endif
  status.modified_seconds = static_cast<long long>(modified.tv_sec);
  status.modified_nanoseconds = Nanoseconds(modified);
  status.changed_nanoseconds = Nanoseconds(changed);
  status.links = static_cast<std::uint64_t>(info.st_nlink);
  status.writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  status.user = static_cast<std::uint32_t>(info.st_uid);
  status.group = static_cast<std::uint32_t>(info.st_gid);
  return status;
}

class PosixHost final : public HostCalls {
 public:
  HostOpened Open(const char* path, OpenIntent intent) override {
    const mode_t mode = intent.sharing == Sharing::kOwnerOnly ? kOwnerOnlyFileMode : kNewFileMode;
    return Opened(::open(path, OpenFlags(intent), mode));
  }
  HostOpened OpenDirectory(const char* path) override {
#ifdef O_PATH  // a handle that only names the directory
    return Opened(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
#else
    return Opened(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#endif
  }
  HostOpened OpenIn(HostHandle directory, const char* name, OpenIntent intent) override {
    const mode_t mode = intent.sharing == Sharing::kOwnerOnly ? kOwnerOnlyFileMode : kNewFileMode;
    return Opened(::openat(DirectoryDescriptor(directory), name, OpenFlags(intent), mode));
  }
  long Read(HostHandle handle, void* buffer, std::size_t count) override {
    return Answer(::read(Descriptor(handle), buffer, count));
  }
  long ReadAt(HostHandle handle, void* buffer, std::size_t count, long long offset) override {
    return Answer(::pread(Descriptor(handle), buffer, count, static_cast<off_t>(offset)));
  }
  long Write(HostHandle handle, const void* buffer, std::size_t count) override {
    // Signal handlers write through here (WriteAll), and the code they
    // interrupted may be reading errno: it is left as it was found.
    const int saved_errno = errno;
    const long result = Answer(::write(Descriptor(handle), buffer, count));
    errno = saved_errno;
    return result;
  }
  long long Seek(HostHandle handle, long long offset, SeekOrigin origin) override {
    const int whence = origin == SeekOrigin::kStart ? SEEK_SET : SEEK_CUR;
    return Answer(
        static_cast<long long>(::lseek(Descriptor(handle), static_cast<off_t>(offset), whence)));
  }
  HostOpened Reopen(HostHandle handle) override {
    const int descriptor = Descriptor(handle);
    // Linux shows each open file as a name that opens it afresh; elsewhere
    // a duplicate shares its position, which a caller that only reads
    // through the new handle does not notice.
#ifdef F_GETPATH  // Darwin: the file's path, opened afresh
    char path[PATH_MAX];
    if (::fcntl(descriptor, F_GETPATH, path) == 0) {
      const int reopened = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (reopened >= 0) return Opened(reopened);
    }
#else
    const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
    const int reopened = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (reopened >= 0 || errno != ENOENT) return Opened(reopened);
#endif
    return Opened(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  }
  int Close(HostHandle handle) override { return Answer(::close(Descriptor(handle))); }
  bool ClosesQuietly(HostHandle directory) override {
    // The file systems whose close has no flush to fail: their close only
    // lets the file go.
#ifdef __linux__
    constexpr long kExt = 0xEF53;
    constexpr long kXfs = 0x58465342;
    constexpr long kTmpfs = 0x01021994;
    struct statfs file_system {};
    if (::fstatfs(Descriptor(directory), &file_system) != 0) return false;
    const long type = static_cast<long>(file_system.f_type);
    return type == kExt || type == kXfs || type == kTmpfs;
#else
    (void)directory;
    return false;  // nothing known of the other hosts' file systems
#endif
  }
  void CloseAll(std::span<const HostHandle> handles) override {
    // Descriptors made one after another are mostly consecutive numbers:
    // sorted, each run of them goes in one call.
    std::array<int, 64> descriptors{};
    while (!handles.empty()) {
      const std::size_t count = std::min(handles.size(), descriptors.size());
      std::transform(handles.begin(), handles.begin() + static_cast<std::ptrdiff_t>(count),
                     descriptors.begin(), Descriptor);
      std::sort(descriptors.begin(), descriptors.begin() + static_cast<std::ptrdiff_t>(count));
      std::size_t run_start = 0;
      for (std::size_t i = 1; i <= count; ++i) {
        if (i == count || descriptors[i] != descriptors[i - 1] + 1) {
          CloseRun(descriptors[run_start], descriptors[i - 1]);
          run_start = i;
        }
      }
      handles = handles.subspan(count);
    }
  }
  int Unlink(const char* path) override { return Answer(::unlink(path)); }
  int MakeDirectory(const char* path, Sharing sharing) override {
    return Answer(::mkdir(
        path, sharing == Sharing::kOwnerOnly ? kOwnerOnlyDirectoryMode : kNewDirectoryMode));
  }
  int MakeSymbolicLinkIn(HostHandle directory, const char* name, const char* target) override {
    return Answer(::symlinkat(target, DirectoryDescriptor(directory), name));
  }
  int RemoveDirectory(const char* path) override { return Answer(::rmdir(path)); }
  int ChangeDirectory(const char* path) override { return Answer(::chdir(path)); }
  int SetFileTime(HostHandle handle, long long seconds) override {
    const timespec stamp{static_cast<time_t>(seconds), 0};
    const timespec both[2] = {stamp, stamp};
    return Answer(::futimens(Descriptor(handle), both));
  }
  int Stat(const char* path, FileStatus& out) override {
    struct stat info {};
    return Fill(::stat(path, &info), info, out);
  }
  int LinkStatus(const char* path, FileStatus& out) override {
    struct stat info {};
    return Fill(::lstat(path, &info), info, out);
  }
  int HandleStatus(HostHandle handle, FileStatus& out) override {
    struct stat info {};
    return Fill(::fstat(Descriptor(handle), &info), info, out);
  }
  int MakeBlocking(HostHandle handle) override {
    const int descriptor = Descriptor(handle);
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) return posix::FailureOfErrno(errno);
    return Answer(::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK));
  }
  int ListDirectory(const char* path, std::vector<std::string>& names) override {
    names.clear();
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return posix::FailureOfErrno(errno);
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    const int error = errno;
    ::closedir(directory);
    return error == 0 ? 0 : posix::FailureOfErrno(error);
  }
  int Rename(const char* from, const char* to) override { return Answer(::rename(from, to)); }
  int RenameNoReplace(const char* from, const char* to) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return posix::FailureOfErrno(errno);
#elif defined(RENAME_EXCL)  // Darwin's spelling
    if (::renamex_np(from, to, RENAME_EXCL) == 0) return 0;
    if (errno != ENOTSUP) return posix::FailureOfErrno(errno);
#endif
    // A file system without the flag: a link fails on an existing name too.
    if (::link(from, to) < 0) return posix::FailureOfErrno(errno);
    ::unlink(from);
    return 0;
  }
  HostOpened OpenUnlinkedTemporary(const char* directory) override {
#ifdef O_TMPFILE
    const int unnamed = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnlyFileMode);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return Opened(unnamed);
#endif
    // A file system without unnamed files: a private name, removed at once.
    std::string name = std::string(directory) + "/.kalvoset.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return Opened(named);
    ::unlink(name.c_str());
    return Opened(named);
  }
  int SetPermissions(HostHandle handle, std::uint32_t permissions) override {
    return Answer(::fchmod(Descriptor(handle), static_cast<mode_t>(permissions)));
  }
  int SetOwner(HostHandle handle, std::uint32_t user, std::uint32_t group) override {
    return Answer(
        ::fchown(Descriptor(handle), static_cast<uid_t>(user), static_cast<gid_t>(group)));
  }
  int RealPath(const char* path, std::string& out) override {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return posix::FailureOfErrno(errno);
    out = resolved;
    std::free(resolved);
    return 0;
  }
  int Sync(HostHandle handle) override { return Answer(::fsync(Descriptor(handle))); }
  int ReadLink(const char* path, std::string& out) override {
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path, target.data(), target.size());
    if (length < 0) return posix::FailureOfErrno(errno);
    // A target that fills the buffer may have been cut: no path is that long.
    if (static_cast<std::size_t>(length) == target.size())
      return HostFailure(HostError::kNameTooLong);
    out.assign(target.data(), static_cast<std::size_t>(length));
    return 0;
  }
  int Truncate(HostHandle handle, long long size) override {
    return Answer(::ftruncate(Descriptor(handle), static_cast<off_t>(size)));
  }

 private:
  // Closes the descriptors from `first` to `last`.
  static void CloseRun(int first, int last) {
#ifdef __linux__
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
#endif
    // A kernel without close_range.
    for (int descriptor = first; descriptor <= last; ++descriptor) ::close(descriptor);
  }
  // The system calls answer -1 and leave the reason in errno; the seam
  // carries the reason in the result itself.
  template <typename T>
  static T Answer(T result) {
    return result < 0 ? static_cast<T>(posix::FailureOfErrno(errno)) : result;
  }
  static int Fill(int result, const struct stat& info, FileStatus& out) {
    if (result < 0) return posix::FailureOfErrno(errno);
    out = StatusOf(info);
    return 0;
  }
};

// Without state, so built before any code runs: no guard on each use.
constinit PosixHost real_host;

}  // namespace

// Defined beside the real host so that it can point there from the start.
constinit HostCalls* internal::installed_host_calls = &real_host;

HostCalls& RealHostCalls() { return real_host; }

HostHandle StandardInput() { return HandleOf(STDIN_FILENO); }
HostHandle StandardOutput() { return HandleOf(STDOUT_FILENO); }
HostHandle StandardError() { return HandleOf(STDERR_FILENO); }

}  // namespace platform
