#include "platform/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

class RealHost final : public HostCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return Answer(::open(path, flags, mode));
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    return Answer(::read(fd, buffer, count));
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    return Answer(::write(fd, buffer, count));
  }
  long long Seek(int fd, long long offset, int whence) override {
    return Answer(static_cast<long long>(::lseek(fd, static_cast<off_t>(offset), whence)));
  }
  int Close(int fd) override { return Answer(::close(fd)); }
  int Unlink(const char* path) override { return Answer(::unlink(path)); }
  int MakeDirectory(const char* path, mode_t mode) override { return Answer(::mkdir(path, mode)); }
  int ChangeDirectory(const char* path) override { return Answer(::chdir(path)); }
  int SetFileTime(int fd, long long seconds) override {
    const timespec stamp{static_cast<time_t>(seconds), 0};
    const timespec both[2] = {stamp, stamp};
    return Answer(::futimens(fd, both));
  }
  int Stat(const char* path, struct stat* out) override { return Answer(::stat(path, out)); }
  int LinkStatus(const char* path, struct stat* out) override { return Answer(::lstat(path, out)); }
  int HandleStatus(int fd, struct stat* out) override { return Answer(::fstat(fd, out)); }
  int MakeBlocking(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    return Answer(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
  }
  int ListDirectory(const char* path, std::vector<std::string>& names) override {
    names.clear();
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return -errno;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    const int error = errno;
    ::closedir(directory);
    return error == 0 ? 0 : -error;
  }

 private:
  // The system calls answer -1 and leave the reason in errno; the seam
  // carries the reason in the result itself.
  template <typename T>
  static T Answer(T result) {
    return result < 0 ? static_cast<T>(-errno) : result;
  }
};

HostCalls* installed_calls = nullptr;

}  // namespace

HostCalls& RealHostCalls() {
  static RealHost host;
  return host;
}

HostCalls& Host() { return installed_calls != nullptr ? *installed_calls : RealHostCalls(); }

void SetHostCalls(HostCalls* calls) { installed_calls = calls; }

}  // namespace platform
