#pragma once
// What a tool restores on a directory that an archive's entry made, once
// the directory holds everything it will hold: written into later, it would
// take a new stamp, and without write permission it could not be filled.
// Only a directory that this run made takes what an archive stored: an
// archive must never loosen, retime or give away a directory it found.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host_calls.h"

namespace platform {

// While one is alive, every directory that MakeDirectory or
// MakeDirectoryBelow makes is noted by its identity, so that a directory
// made by this run is told from one that was there, whatever is renamed
// later. The note ends with the scope.
class DirectoriesMadeRecord {
 public:
  DirectoriesMadeRecord();
  ~DirectoriesMadeRecord();
  DirectoriesMadeRecord(const DirectoriesMadeRecord&) = delete;
  DirectoriesMadeRecord& operator=(const DirectoriesMadeRecord&) = delete;
};

// The identity of the directory at `dos_path` (the name itself, a link not
// followed) when a DirectoriesMadeRecord noted it made; nothing else.
std::optional<FileIdentity> DirectoryMadeThisRun(std::string_view dos_path);

// What an archive stored for a directory, each part when it is to be given.
struct StoredDirectoryMetadata {
  std::optional<long long> seconds;     // modification time, since 1970 (UTC)
  std::optional<unsigned> permissions;  // the host's permission bits
  struct Owner {
    std::uint32_t user;
    std::uint32_t group;
  };
  std::optional<Owner> owner;
};

enum class DirectoryRestore {
  kDone,
  // What stands at the name is no longer the directory made there (a link,
  // a file, another directory): nothing is given to it.
  kReplaced,
  // A call failed; its code and reason are in the pending-error slot.
  kFailed,
};

// Gives the directory at `dos_path`, which must still be the directory
// `made` (DirectoryMadeThisRun), `metadata` through a handle of its own, so
// that nothing put at its name meanwhile receives it. Below
// `base_dos_directory` the link rule of CreateBelow holds, and a link at the
// name itself is never followed.
DirectoryRestore RestoreDirectoryBelow(std::string_view dos_path,
                                       std::string_view base_dos_directory,
                                       const FileIdentity& made,
                                       const StoredDirectoryMetadata& metadata);

}  // namespace platform
