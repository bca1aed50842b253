#pragma once
// How c, a, u and d put an archive in place: written whole into a
// temporary file beside it, on the disk, then renamed over it in one step.
// Whatever fails, and whatever signal comes, the archive's name holds the
// old archive byte for byte or the whole new one, and no temporary file
// is left. The new archive keeps the old one's mode.

#include <string>

#include "kalvoarc/host_file_io.h"
#include "platform/host_calls.h"

namespace kalvoarc {

// Writes the archive into the open temporary file; false after an error,
// already reported.
using ArchiveContent = bool (*)(void* context, HostFile& archive);

struct Replacement {
  std::string archive;  // host path
  // The archive there now (its mode is kept), or null when none is: the
  // rename then takes only a free name, so that an archive another
  // program made meanwhile is kept.
  const platform::FileStatus* existing = nullptr;
  bool create_only = false;  // c without -f: refuse an archive that appeared
  bool replace_any = false;  // c -f: whatever stands at the name is replaced
  // Closes what is held open on the archive, called once the new archive
  // is written and before the rename (Windows replaces no open file), or
  // null when nothing is.
  void (*release)(void* context) = nullptr;
  void* release_context = nullptr;
};

// Answers true when the new archive stands at its name.
bool ReplaceArchive(const Replacement& replacement, ArchiveContent content, void* context);

// c -: the archive is made in a private temporary file, since the writer
// seeks back to each header, and then copied to standard output.
bool WriteToStandardOutput(ArchiveContent content, void* context);

}  // namespace kalvoarc
