#pragma once
// kalvoarc: the extraction engine as a command, for the people who prepare
// and check distribution media. Each command answers the program's exit
// code: 0 when every selected member is fine, 1 when any failed, 2 when the
// archive cannot be opened (usage errors are found before a command runs).

#include <string>
#include <vector>

namespace kalvoarc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitMemberFailed = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  std::string archive;             // host path
  std::string destination = ".";   // host directory for x
  bool keep_dirs = false;          // x: the engine's KeepDirs
  std::vector<std::string> patterns;  // DOS file specifications; none selects all
};

int List(const Options& options);
int Test(const Options& options);
int Extract(const Options& options);

}  // namespace kalvoarc
