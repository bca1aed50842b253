#pragma once
// The seam between the program and the host: every system call that the
// file and directory services and the tools make goes through HostCalls, so
// that tests can fail the n-th call of any kind (a full disk, a read error
// mid-member, a refused directory, a failed rename) instead of staging it
// with chmod. The seam names what the caller wants, not how one host spells
// it, so that another host's implementation can sit beside the POSIX one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host_error.h"
#include "platform/host_handle.h"
#include "platform/host_path.h"

namespace platform {

class HostCalls;
// The real host.
HostCalls& RealHostCalls();

// A file as the host knows it, whatever name it is reached by.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};
bool SameFile(const FileIdentity& a, const FileIdentity& b);

enum class EntryKind { kFile, kDirectory, kLink, kFifo, kSocket, kDevice };

struct FileStatus {
  EntryKind kind = EntryKind::kFile;
  FileIdentity identity;
  std::uint64_t size = 0;
  long long modified_seconds = 0;  // since 1970
  // Change stamps to the nanosecond: a directory whose stamps and identity
  // stand still holds the names it held.
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::uint64_t links = 1;
  bool writable = true;           // someone may write it: not DOS's read-only file
  std::uint32_t permissions = 0;  // the host's permission bits, to give a replacement
  std::uint32_t user = 0;         // the owner's ids, for an archive that stores them
  std::uint32_t group = 0;
};

// Who may use what a call makes.
enum class Sharing {
  kUserDefaults,  // as the user's defaults allow (the umask)
  kOwnerOnly,     // the user alone: a spool file of someone's data
};

// What an open is for.
struct OpenIntent {
  enum class Access { kRead, kReadWrite, kWrite };
  enum class Creation {
    kExisting,         // the file must be there
    kCreateOrEmpty,    // made when missing, emptied when there
    kCreateExclusive,  // made, and only when no name stands there
  };
  Access access = Access::kRead;
  Creation creation = Creation::kExisting;
  // A symbolic link at the name fails the open instead of being followed.
  bool no_follow = false;
  // Opening a FIFO does not wait for a writer; MakeBlocking afterwards.
  bool no_wait = false;
  Sharing sharing = Sharing::kUserDefaults;  // of a file it makes

  bool Creates() const { return creation != Creation::kExisting; }
};

enum class SeekOrigin { kStart, kCurrent };

// Results follow the system calls: a value below 0 is minus a HostError
// (HostFailure, HostErrorOf), the vocabulary in which the file services
// translate host errors into DOS codes. A call that opens answers a
// HostOpened: the handle (host_handle.h), which only the host interprets,
// or the error.
class HostCalls {
 public:
  virtual ~HostCalls() = default;
  virtual HostOpened Open(const char* path, OpenIntent intent) = 0;
  // Opens the directory at `path` as a handle that names it, whatever is
  // renamed or put at `path` later; nothing is read or written through it.
  virtual HostOpened OpenDirectory(const char* path) = 0;
  // As Open, for the entry `name` of the directory open as `directory`.
  virtual HostOpened OpenIn(HostHandle directory, const char* name, OpenIntent intent) = 0;
  virtual long Read(HostHandle handle, void* buffer, std::size_t count) = 0;
  virtual long Write(HostHandle handle, const void* buffer, std::size_t count) = 0;
  // Reads at `offset` without moving the handle's position, beside any
  // other call on another thread. A host without it answers kNotSupported, and
  // its callers do without (a test's host: its failures stay where its
  // tests put them).
  virtual long ReadAt(HostHandle handle, void* buffer, std::size_t count, long long offset) {
    (void)handle, (void)buffer, (void)count, (void)offset;
    return HostFailure(HostError::kNotSupported);
  }
  virtual long long Seek(HostHandle handle, long long offset, SeekOrigin origin) = 0;
  // A new handle for reading the file open as `handle`, with a position of
  // its own where the host can give one (a pipe has one position only).
  // A test's host reaches the real one unless it says otherwise.
  virtual HostOpened Reopen(HostHandle handle) { return RealHostCalls().Reopen(handle); }
  virtual int Close(HostHandle handle) = 0;
  // True when a close of a file made in the directory `directory` has
  // nothing to report: its file system confirms no write-back at a close
  // (ext4, XFS, tmpfs), so closes there can wait and go together.
  virtual bool ClosesQuietly(HostHandle directory) {
    (void)directory;
    return false;
  }
  // Whether names in the directory at `path` fold case
  // (HostDirectoryFoldsCase). A test's host reaches the real one unless it
  // says otherwise.
  virtual bool FoldsCase(const char* path) { return HostDirectoryFoldsCase(path); }
  // Closes every handle of the list, results unseen: one call for many
  // where the host has one.
  virtual void CloseAll(std::span<const HostHandle> handles) {
    for (const HostHandle handle : handles) Close(handle);
  }
  virtual int Unlink(const char* path) = 0;
  virtual int MakeDirectory(const char* path, Sharing sharing) = 0;
  // Makes a symbolic link holding `target` at `name` in the directory open
  // as `directory` (HostHandle::CurrentDirectory(): `name` is a path). A
  // host without links answers kNotSupported.
  virtual int MakeSymbolicLinkIn(HostHandle directory, const char* name, const char* target) {
    (void)directory, (void)name, (void)target;
    return HostFailure(HostError::kNotSupported);
  }
  // Removes an empty directory.
  virtual int RemoveDirectory(const char* path) = 0;
  virtual int ChangeDirectory(const char* path) = 0;
  // Sets access and modification time of an open file (seconds since 1970).
  virtual int SetFileTime(HostHandle handle, long long seconds) = 0;
  // The status of what `path` names, links followed.
  virtual int Stat(const char* path, FileStatus& out) = 0;
  // Names in a directory, without "." and "..".
  virtual int ListDirectory(const char* path, std::vector<std::string>& names) = 0;
  // The name itself: a symbolic link is not followed.
  virtual int LinkStatus(const char* path, FileStatus& out) = 0;
  virtual int HandleStatus(HostHandle handle, FileStatus& out) = 0;
  // Undoes OpenIntent::no_wait, set only so that opening a FIFO cannot wait
  // for a writer.
  virtual int MakeBlocking(HostHandle handle) = 0;
  // Puts `from` at `to`, replacing what stood there, in one step.
  virtual int Rename(const char* from, const char* to) = 0;
  // Puts `from` at `to` only when no name stands at `to` (kExists else), so
  // that a file that appeared meanwhile is never replaced.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  // Opens for reading and writing a new file in `directory` that has no
  // name at all, for the user alone: nothing is left behind, however the
  // program ends.
  virtual HostOpened OpenUnlinkedTemporary(const char* directory) = 0;
  // Gives the open file `permissions` (FileStatus::permissions).
  virtual int SetPermissions(HostHandle handle, std::uint32_t permissions) = 0;
  // Gives the open file this user and group: the file itself, so that no
  // link put on its path meanwhile is followed.
  virtual int SetOwner(HostHandle handle, std::uint32_t user, std::uint32_t group) = 0;
  // The target that the symbolic link at `path` holds, unresolved. A host
  // without links answers kNotSupported.
  virtual int ReadLink(const char* path, std::string& out) {
    (void)path, (void)out;
    return HostFailure(HostError::kNotSupported);
  }
  // The absolute path of `path` with every link and "." or ".." resolved.
  virtual int RealPath(const char* path, std::string& out) = 0;
  // Returns once what was written through `handle` is on the medium.
  virtual int Sync(HostHandle handle) = 0;
  // Cuts or extends the open file to `size` bytes.
  virtual int Truncate(HostHandle handle, long long size) = 0;
};

// The standard streams as handles of the host calls. Safe in signal
// handlers.
HostHandle StandardInput();
HostHandle StandardOutput();
HostHandle StandardError();

namespace internal {
// Never null: it points at the real host from the program's first
// instruction (it is constant-initialised), and at a test's calls while
// one is installed.
extern HostCalls* installed_host_calls;
}  // namespace internal

// The calls in use; tests install their own and put back nullptr. Asked a
// few times for every member extracted, so it is one load.
inline HostCalls& Host() { return *internal::installed_host_calls; }
void SetHostCalls(HostCalls* calls);

}  // namespace platform
