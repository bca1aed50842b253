/*
 * Remembers which directories were created while a record is alive, and later gives such a
 * directory its stored time, owner and permissions. NoteDirectoryMade fills a process-wide set of
 * file identities, and DirectoryMadeThisRun looks a path up in it. The identity that returns is
 * then passed to RestoreDirectoryBelow, which opens the path and compares the opened object with
 * it before changing anything. The lookup has to happen while the record lives, but the restore
 * does not consult the set and needs only the identity.
 */
#include "platform/directory_stamps.h"

#include <cstddef>
#include <unordered_set>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/status.h"

namespace platform {
namespace {

using internal::DosErrorFor;
using internal::HostOperation;

// Identities that SameFile calls equal must hash alike, so this may use no field that SameFile
// ignores.
struct IdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return std::hash<std::uint64_t>()(identity.file * 0x9E3779B97F4A7C15u ^ identity.device);
  }
};
struct IdentityEqual {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const { return SameFile(a, b); }
};

// The directories made while a record is alive, looked up once per
// directory entry, whatever their number; `recording` tells whether one is.
struct MadeDirectories {
  bool recording = false;
  std::unordered_set<FileIdentity, IdentityHash, IdentityEqual> identities;
};
// The one instance shared by the record, the noting and the lookup, constructed on first use.
MadeDirectories& Made() {
  static MadeDirectories made;
  return made;
}

bool WasMade(const FileIdentity& identity) { return Made().identities.count(identity) != 0; }

// Owner before permissions: a change of owner may clear mode bits.
std::uint16_t GiveOpened(HostHandle handle, const StoredDirectoryMetadata& metadata) {
  // Absent parts are skipped, and the first failure ends the work without undoing earlier steps:
  // if the owner is refused, the new time stays and the permissions are not touched. Zero means
  // that every part present was applied.
  if (metadata.seconds) {
    if (const int result = Host().SetFileTime(handle, *metadata.seconds); result < 0) {
      return DosErrorFor(HostErrorOf(result), HostOperation::kSetTime);
    }
  }
  if (metadata.owner) {
    const int result = Host().SetOwner(handle, metadata.owner->user, metadata.owner->group);
    if (result < 0) return DosErrorFor(HostErrorOf(result), HostOperation::kSetTime);
  }
  if (!metadata.permissions) return 0;
  const int result = Host().SetPermissions(handle, *metadata.permissions);
  return result < 0 ? DosErrorFor(HostErrorOf(result), HostOperation::kSetTime) : 0;
}

}  // namespace

namespace internal {

void NoteDirectoryMade(const std::string& host_path) {
  MadeDirectories& made = Made();
  if (!made.recording) return;
  FileStatus status;
  // A failure here is not reported; the directory just stays unnoted, so DirectoryMadeThisRun
  // later returns nothing for it.
  if (Host().LinkStatus(host_path.c_str(), status) < 0) return;
  if (status.kind == EntryKind::kDirectory) made.identities.insert(status.identity);
}

}  // namespace internal

DirectoriesMadeRecord::DirectoriesMadeRecord() {
  // Records must not overlap: a second one would empty the set of the first, and its end would
  // stop the noting for both.
  Made().recording = true;
  Made().identities.clear();
}

DirectoriesMadeRecord::~DirectoriesMadeRecord() {
  Made().recording = false;
  Made().identities = {};
}

std::optional<FileIdentity> DirectoryMadeThisRun(std::string_view dos_path) {
  internal::ResolvedPath resolved;
  if (internal::Resolve(dos_path, resolved) != 0) return std::nullopt;
  FileStatus status;
  if (Host().LinkStatus(resolved.host.c_str(), status) < 0) return std::nullopt;
  // A directory that was already there is answered like a missing one, so the caller gets no
  // identity to restore with.
  if (status.kind != EntryKind::kDirectory || !WasMade(status.identity)) return std::nullopt;
  return status.identity;
}

DirectoryRestore RestoreDirectoryBelow(std::string_view dos_path,
                                       std::string_view base_dos_directory,
                                       const FileIdentity& made,
                                       const StoredDirectoryMetadata& metadata) {
  // Every kFailed result passes through here, so its code is in the pending-error slot before the
  // caller sees it.
  const auto failed = [](std::uint16_t code) {
    internal::StoreIoResult(code);
    return DirectoryRestore::kFailed;
  };
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(dos_path, resolved)) return failed(code);
  const std::size_t depth = internal::DepthOfBase(resolved, base_dos_directory);
  if (const std::uint16_t code = internal::RefuseLinkedDirectories(resolved, depth)) {
    return failed(code);
  }
  // Never waits on a FIFO put at the name; a link there fails the open.
  OpenIntent intent;
  intent.no_follow = true;
  intent.no_wait = true;
  const HostOpened opened = Host().Open(resolved.host.c_str(), intent);
  // A link at the name or nothing there means the directory was replaced or removed, which is an
  // outcome of its own and stores no error.
  if (FailedWith(opened, HostError::kLinkLoop) || FailedWith(opened, HostError::kNotFound))
    return DirectoryRestore::kReplaced;
  if (!opened.Succeeded()) return failed(DosErrorFor(opened.error, HostOperation::kOpen));
  const HostHandle handle = opened.handle;
  FileStatus status;
  DirectoryRestore outcome = DirectoryRestore::kDone;
  // The status comes from the open handle, not from the path, so the object compared with `made`
  // is the same one that GiveOpened changes, even if the name is reassigned in between.
  if (const int result = Host().HandleStatus(handle, status); result < 0) {
    outcome = failed(DosErrorFor(HostErrorOf(result), HostOperation::kSetTime));
  } else if (status.kind != EntryKind::kDirectory || !SameFile(status.identity, made)) {
    outcome = DirectoryRestore::kReplaced;
  } else if (const std::uint16_t code = GiveOpened(handle, metadata)) {
    outcome = failed(code);
  }
  // From the successful open on, the branches set outcome instead of returning, so that each of
  // them reaches this close.
  Host().Close(handle);
  return outcome;
}

}  // namespace platform
