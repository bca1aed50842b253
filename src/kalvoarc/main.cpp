// kalvoarc: the command line. Usage errors answer 2 before any command runs.
#include <cstdio>
#include <string>
#include <string_view>

#include "kalvoarc/add.h"
#include "kalvoarc/commands.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

constexpr std::string_view kVersion = "kalvoarc 1.0";

constexpr std::string_view kUsage =
    "usage: kalvoarc l ARCHIVE [PATTERN...]            list the members\n"
    "       kalvoarc t ARCHIVE [PATTERN...]            decode every member and check its CRC,\n"
    "                                                  writing nothing\n"
    "       kalvoarc x ARCHIVE [-d DIR] [-k] [PATTERN...]\n"
    "                                                  extract into DIR (default .);\n"
    "                                                  -k keeps the members' directories\n"
    "       kalvoarc a [-m auto|lh1|lh0] [-f] [-j] ARCHIVE FILE|DIR...\n"
    "                                                  write a new archive; -m auto (default)\n"
    "                                                  stores a file that does not pack smaller,\n"
    "                                                  -f replaces ARCHIVE, -j stores bare names\n"
    "       kalvoarc --help | --version\n"
    "PATTERN is a DOS file specification such as *.TXT or DOCS\\READ??.*\n"
    "Exit codes: 0 every selected member fine, 1 a member failed,\n"
    "2 a usage error or an archive that cannot be opened;\n"
    "for a: 0 the archive was written, 1 it was not (nothing is left behind).\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "kalvoarc: %s\n%s", why.c_str(), kUsage.data());
  return kalvoarc::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::UseNullOnAllocationFailure();
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage.data(), stdout);
    return kalvoarc::kExitOk;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s\n", kVersion.data());
    return kalvoarc::kExitOk;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "a") {
    return kalvoarc::AddCommand(argc - 1, argv + 1);
  }
  if (argc < 3) return UsageError("a command and an archive are needed");

  const std::string_view command = argv[1];
  if (command != "l" && command != "t" && command != "x") {
    return UsageError("unknown command '" + std::string(command) + "'");
  }
  kalvoarc::Options options;
  options.archive = argv[2];
  bool options_end = false;
  for (int i = 3; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_end || argument.empty() || argument.front() != '-') {
      options.patterns.emplace_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "-k" && command == "x") {
      options.keep_dirs = true;
    } else if (argument == "-d" && command == "x") {
      if (++i == argc) return UsageError("-d needs a directory");
      options.destination = argv[i];
    } else {
      return UsageError("unknown option '" + std::string(argument) + "' for " + std::string(command));
    }
  }

  if (command == "l") return kalvoarc::List(options);
  if (command == "t") return kalvoarc::Test(options);
  return kalvoarc::Extract(options);
}
