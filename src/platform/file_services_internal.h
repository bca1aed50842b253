#pragma once
// Shared by the file and directory services of this folder only: the
// pending-error slot, the translation of host errors into DOS codes and the
// resolution of DOS paths into host paths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

// The kind of call that failed; the same errno means different things to a
// read, a write and a lookup.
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

// `error` is a positive errno. `parent_exists` tells "file not found" from
// "path not found" for a missing name.
std::uint16_t DosErrorFor(int error, HostOperation operation, bool parent_exists = true);

// Stores a failure in the pending-error slot; 0 leaves the slot alone.
void StoreIoResult(std::uint16_t code);

struct ResolvedPath {
  std::size_t drive = 0;
  // Host names below the drive's directory, as found on the medium.
  std::vector<std::string> components;
  std::string host;
  // Every directory above the last component exists.
  bool parent_exists = true;
};

// Resolves a DOS path (cut at its first code 0) against the drive table:
// 0, 15 for a character that names no drive, or 152 when the drive's
// directory is not there.
std::uint16_t Resolve(std::string_view dos_path, ResolvedPath& resolved);

}  // namespace platform::internal
