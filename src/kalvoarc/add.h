#pragma once
// kalvoarc a: writes a new archive from host files and directories, the form
// the installer reads (level-0 headers, "-lh1-" or "-lh0-" members).

#include <string>
#include <string_view>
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

// The member name `a` stores for the host file at `host_path`, in code
// page 437: its components joined with "\" (the last alone with
// `junk_paths`), without the root and ".". Empty with `why` set when the
// name is refused: a ".." component, a "\" or ":" in a host name, a
// character with no code page 437 form or stored as a control byte, or a
// name that is not 1 to 79 bytes.
std::string StoredNameOf(std::string_view host_path, bool junk_paths, std::string& why);

// Answers 0 when the archive was written, 1 when it was not (nothing is
// left behind then), 2 for a usage error.
int Add(const AddOptions& options);

}  // namespace kalvoarc
