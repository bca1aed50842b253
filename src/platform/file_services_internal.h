#pragma once
// Shared by the file and directory services of this folder only: the
// pending-error slot, the translation of host errors into DOS codes and the
// resolution of DOS paths into host paths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_error.h"
#include "platform/host_handle.h"

namespace platform::internal {

// The kind of call that failed; the same host error means different things
// to a read, a write and a lookup.
enum class HostOperation {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kDelete,
  kMakeDirectory,
  kChangeDirectory,
  kSetTime,
};

// `parent_exists` tells "file not found" from "path not found" for a
// missing name.
std::uint16_t DosErrorFor(HostError error, HostOperation operation, bool parent_exists = true);

// `code`, refused by the services themselves for `reason` (files.h), or a
// failure answered again with the reason it had; 0 changes nothing.
std::uint16_t Refusal(std::uint16_t code, int reason);
// The reason of `code` when DosErrorFor or Refusal made it since the last
// store, else 0: for a failure kept to be answered later.
int RecentReason(std::uint16_t code);

// Stores a failure in the pending-error slot, with its reason when the
// failure came from DosErrorFor or Refusal since the last store; 0 leaves
// the slot alone.
void StoreIoResult(std::uint16_t code);

// The index of one directory's names (name_index.cpp).
struct DirectoryIndex;
// The index that answered a lookup, for the calls on the same directory
// that follow (the create, the note of the name made): valid while no index
// has been made or dropped since, which `generation` tells.
struct IndexPlace {
  DirectoryIndex* index = nullptr;
  std::uint64_t generation = 0;
};

struct ResolvedPath {
  // The drive, whose host directory the components lie below. The drive
  // table is never built again while a resolution is in use (the one handed
  // on is dropped then), so the directory is not copied here.
  std::size_t drive = 0;
  // Host names below the drive's directory, as found on the medium.
  std::vector<std::string> components;
  std::string host;
  // The host directory that holds the last component (the drive's
  // directory when there is none).
  std::string parent;
  // Every directory above the last component exists.
  bool parent_exists = true;
  // The index of the last component's directory knows no such name: the
  // host need not be asked whether it exists.
  bool last_absent = false;
  // The folded hash of the last component when its lookup made one: noting
  // the name after a create need not hash it again.
  std::optional<std::uint32_t> last_folded_hash;
  // The index of the parent, when one answered for the last component.
  IndexPlace parent_index;
};

// Resolves a DOS path (cut at its first code 0) against the drive table:
// 0, 15 for a character that names no drive, or 152 when the drive's
// directory is not there.
std::uint16_t Resolve(std::string_view dos_path, ResolvedPath& resolved);
// As Resolve, for a create: the resolution a check of the same path handed
// on just before (KindOfDosPathBeforeCreate) is taken instead of a new one.
// `resolved` points at it until the next such check.
std::uint16_t ResolveForCreate(std::string_view dos_path, const ResolvedPath*& resolved);
// Forgets the handed-on resolution: names or drives changed.
void DropHandedOnResolution();
// Forgets the directory that a resolution in the same directory as the last
// one starts from: an index, the drives or the current directory changed.
void DropKnownDirectory();
// The program made or removed a name in `directory`: what was resolved
// through other directories' names is forgotten.
void NamesChangedIn(const std::string& directory);

inline const std::string& ParentHost(const ResolvedPath& resolved) { return resolved.parent; }
// How many leading components of `resolved` name `base_dos_directory` or a
// directory above it: 0 when the base is on another drive or not above it.
std::size_t DepthOfBase(const ResolvedPath& resolved, std::string_view base_dos_directory);
// 5 when a directory on the path at depth `from` or deeper (the last
// component excluded) is a symbolic link; 0 when none is, or where the walk
// reaches a directory that does not exist yet.
std::uint16_t RefuseLinkedDirectories(const ResolvedPath& resolved, std::size_t from);

// The directory at `host_path` was just made: noted while a
// DirectoriesMadeRecord is alive (directory_stamps.cpp).
void NoteDirectoryMade(const std::string& host_path);

// --- The index of folded names (name_index.cpp) -----------------------------

// What `directory` holds under `wanted`: the name itself (kExact), else the
// existing entry equal to it but for the case of ASCII letters (kFolded, the
// smallest such name in `found` when there are several), else nothing
// (kAbsent). kNotADirectory when `directory` is none; kUnlisted when its
// names cannot be read (a directory that may be passed but not listed);
// kHostFolds when its file system folds case, so that the host finds the
// name in any case by itself and nothing is listed. The index of a
// directory is built on its first lookup and built again when the
// directory's identity or its change stamps show that someone else changed
// it; its case rule is asked then too.
enum class NameLookup { kNotADirectory, kUnlisted, kExact, kFolded, kAbsent, kHostFolds };
// `wanted_hash` is util::FoldedHash(wanted), which the caller keeps;
// `hint` is where an earlier lookup found the index of `directory`, if it
// did; `place` is where the index that answered stands (none for
// kNotADirectory and kUnlisted).
NameLookup LookUpName(const std::string& directory, std::string_view wanted,
                      std::uint32_t wanted_hash, const IndexPlace& hint, std::string& found,
                      IndexPlace& place);
// The host's reason for the last kNotADirectory that LookUpName answered.
int NotADirectoryReason();
// Whether the last answer of LookUpName came from a steady index, without
// a look at the host.
bool LastLookUpSteady();
// The program's own creates and removals keep the index current without a
// new listing.
// The last component of `created`, in its parent.
void NoteNameCreated(const ResolvedPath& created);
void NoteNameRemoved(const std::string& directory, const std::string& name);
// Forgets every index (tests; memory).
void ForgetNameIndexes();
// Forgets the index of `directory`: it missed a change.
void ForgetIndex(const std::string& directory);

// Within a steady scope (SteadyDirectories): the parent of `resolved` when
// it is held open and its index trusted. A file made by name in it lands in
// the directory that the index describes.
struct HeldDirectory {
  HostHandle handle;  // no handle: not held
  // A file made there can wait for its close (HostCalls::ClosesQuietly,
  // asked once when the directory was held).
  bool closes_quietly = false;
};
HeldDirectory HeldParent(const ResolvedPath& resolved);
void BeginSteadyDirectories();
void EndSteadyDirectories();

}  // namespace platform::internal
