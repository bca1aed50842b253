#pragma once
// kalvoarc a: writes a new archive from host files and directories, the form
// the installer reads (level-0 headers, "-lh1-" or "-lh0-" members).

#include <string>
#include <vector>

#include "lzh/archive_writer.h"

namespace kalvoarc {

struct AddOptions {
  std::string archive;  // host path of the archive to write; "-" standard output
  lzh::PackMethod method = lzh::PackMethod::kAuto;
  bool force = false;               // replace an existing archive
  bool junk_paths = false;          // store bare names
  bool quiet = false;               // no line per member, no progress
  std::vector<std::string> inputs;  // host files and directories
};

// Answers 0 when the archive was written, 1 when it was not (nothing is
// left behind then), 2 for a usage error.
int Add(const AddOptions& options);

}  // namespace kalvoarc
