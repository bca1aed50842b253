#pragma once
// The seam between the DOS services and the host: every system call that the
// file and directory services make goes through HostCalls, so that tests can
// fail the n-th call of any kind (a full disk, a read error mid-member, a
// refused directory) instead of staging it with chmod.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Results follow the system calls: a value below 0 is minus errno.
class HostCalls {
 public:
  virtual ~HostCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual long Read(int fd, void* buffer, std::size_t count) = 0;
  virtual long Write(int fd, const void* buffer, std::size_t count) = 0;
  virtual long long Seek(int fd, long long offset, int whence) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int MakeDirectory(const char* path, mode_t mode) = 0;
  virtual int ChangeDirectory(const char* path) = 0;
  // Sets access and modification time of an open file (seconds since 1970).
  virtual int SetFileTime(int fd, long long seconds) = 0;
  virtual int Stat(const char* path, struct stat* out) = 0;
  // Names in a directory, without "." and "..".
  virtual int ListDirectory(const char* path, std::vector<std::string>& names) = 0;
  // lstat: the name itself, a symbolic link not followed.
  virtual int LinkStatus(const char* path, struct stat* out) = 0;
  // fstat of an open descriptor.
  virtual int HandleStatus(int fd, struct stat* out) = 0;
  // Clears O_NONBLOCK, set only so that opening a FIFO cannot wait for a writer.
  virtual int MakeBlocking(int fd) = 0;
};

// The real host.
HostCalls& RealHostCalls();
// The calls in use; tests install their own and put back nullptr.
HostCalls& Host();
void SetHostCalls(HostCalls* calls);

}  // namespace platform
