#pragma once
// kalvoarc: the extraction engine as a command, for the people who prepare
// and check distribution media. Each command answers the program's exit
// code: 0 when every selected member is fine and every pattern matched, 1
// when a member failed or a pattern matched nothing, 2 when the archive
// cannot be opened (usage errors are found before a command runs, and a
// failed write to standard output or standard error turns any answer into
// 2 when the program ends).

#include <string>
#include <vector>

namespace kalvoarc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitMemberFailed = 1;
inline constexpr int kExitUsage = 2;  // also: archive not opened, output error

struct Options {
  std::string archive;                // host path; "-" reads standard input
  std::string destination = ".";      // host directory for x
  bool junk_paths = false;            // x: members under their bare names
  bool force = false;                 // x: overwrite existing files
  bool keep_existing = false;         // x: skip the members whose files exist
  bool same_owner = false;            // x: the stored owner, when run by the superuser
  bool quiet = false;                 // print errors only
  bool verbose = false;               // l: packing ratio and attribute byte
  std::string method;                 // c, a, u: the packing method (parsed, not used here)
  std::string header_level;           // c, a, u: --header-level, as given
  std::string names = "auto";         // l, t, x, p: the names' encoding, or "auto"
  bool json = false;                  // l: one JSON object per member
  bool mac_forks = false;             // x: Mac resource forks as AppleDouble files
  std::vector<std::string> patterns;  // shell-style patterns; none selects all
};

int List(const Options& options);
int Test(const Options& options);
int Extract(const Options& options);
// Writes the selected members' bytes to standard output.
int Print(const Options& options);

}  // namespace kalvoarc
