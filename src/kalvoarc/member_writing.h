#pragma once
// The content of a new archive: each planned member in turn, a host file
// packed (or a directory or link recorded) by the archive writer, or a
// member of the old archive copied as it is, then the end marker.

#include <cstdio>
#include <vector>

#include "kalvoarc/host_file_io.h"
#include "kalvoarc/input_collection.h"
#include "kalvoarc/old_archive.h"
#include "lzh/archive_writer.h"

namespace kalvoarc {

struct PlannedMember {
  const InputMember* input = nullptr;  // a member written from a host file, or
  const OldMember* old = nullptr;      // one copied from the old archive
};

struct WritePlan {
  std::vector<PlannedMember> members;
  OldArchive* old = nullptr;  // where the copies come from, with its prefix
  int level = 0;
  lzh::PackMethod method = lzh::PackMethod::kAuto;
  bool quiet = false;
  std::FILE* listing = stdout;  // a line per member written from a host file
};

// An ArchiveContent over a WritePlan.
bool WritePlannedMembers(void* plan, HostFile& archive);

}  // namespace kalvoarc
