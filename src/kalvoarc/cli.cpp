// kalvoarc: the command line. Options are parsed with getopt_long, so they
// may come before or after the command and the archive, bundle ("-fjd
// DIR") and end at "--". Usage errors answer 2 before any command runs; a
// failed write to standard output or standard error answers 2 at the end.
#include "kalvoarc/cli.h"

#include <getopt.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalvoarc/add.h"
#include "kalvoarc/commands.h"
#include "platform/host_error.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/name_encoding.h"

namespace kalvoarc {
namespace {

// Turns argv into an Options record and hands it to the function of one command. Parse collects
// flags, option letters and operands without knowing the command; RunCommandLine then finds the
// command in kCommands and checks the letters against those it takes. The commands that write
// members go through RunAddCommand, which converts the text options into AddOptions before it
// calls Add, and d gets checks of its own before Delete. Parsing works through getopt's global
// variables, so two runs in one process must follow each other and not overlap. FinishOutput
// stands apart: it closes standard output, so it has to come after everything that prints there.
constexpr std::string_view kVersion = "kalvoarc " KALVOSET_VERSION;

// Every line within 80 columns.
constexpr std::string_view kUsage =
    "usage: kalvoarc l [-qv] [--json] ARCHIVE [PATTERN...]\n"
    "                                                 list the members\n"
    "       kalvoarc t [-q] ARCHIVE [PATTERN...]      check every member's CRC,\n"
    "                                                 writing nothing\n"
    "       kalvoarc x [-fjnq] [-d DIR] [--same-owner] [--mac-forks] ARCHIVE\n"
    "                  [PATTERN...]\n"
    "                                                 extract into DIR (default .)\n"
    "       kalvoarc p [-q] ARCHIVE [PATTERN...]      write the members' bytes to\n"
    "                                                 standard output\n"
    "       kalvoarc c [-fjq] [-m METHOD] [--header-level=N] [--names=ENCODING]\n"
    "                  ARCHIVE FILE|DIR...\n"
    "                                                 write a new archive of the\n"
    "                                                 FILEs and all below each DIR\n"
    "       kalvoarc a [-jq] [-m METHOD] [--header-level=N] [--names=ENCODING]\n"
    "                  ARCHIVE FILE|DIR...\n"
    "                                                 add the FILEs, replacing the\n"
    "                                                 members of the same paths\n"
    "                                                 (ARCHIVE is made if missing)\n"
    "       kalvoarc u [-jq] [-m METHOD] [--header-level=N] [--names=ENCODING]\n"
    "                  ARCHIVE FILE|DIR...\n"
    "                                                 as a, for the FILEs that are\n"
    "                                                 new or newer than their members\n"
    "       kalvoarc d [-q] ARCHIVE PATTERN...        delete the selected members\n"
    "       kalvoarc --help | --version\n"
    "Options may come before or after the archive name; -- ends them.\n"
    "  -d, --directory=DIR  x: extract into DIR (given once)\n"
    "  -f, --force          x: overwrite existing files (without -f or -n the\n"
    "                       member fails and the file is left untouched);\n"
    "                       c: replace ARCHIVE\n"
    "      --json           l: one JSON object per member, one per line\n"
    "  -j, --junk-paths     x: drop the members' directories (kept by default,\n"
    "                       always inside DIR); c, a, u: store bare names\n"
    "  -m, --method=METHOD  c, a, u: how files are packed:\n"
    "                         auto  (default) -lh1-, or -lh0- for a file that\n"
    "                               does not pack smaller: the installer's media\n"
    "                         lh1   -lh1- always;  lh0  stored, never packed\n"
    "                         lh5   -lh5-, 8 KiB window: the method every LHA\n"
    "                               reader takes, old DOS ones too\n"
    "                         lh6   -lh6-, 32 KiB window: smaller, for newer\n"
    "                               readers\n"
    "                         lh7   -lh7-, 64 KiB window: the smallest; lhasa,\n"
    "                               jlha, 7-Zip, bsdtar and unar read it\n"
    "                       lh5, lh6 and lh7 store a file as -lh0- when packing\n"
    "                       gains nothing\n"
    "      --mac-forks      x: also write a Mac member's resource fork, as the\n"
    "                       AppleDouble file ._NAME beside it\n"
    "      --header-level=N c, a, u: member headers of level 0, 1 or 2 (default\n"
    "                       0 for auto, lh1 and lh0: the installer reads only\n"
    "                       level 0; 2 for lh5, lh6, lh7). Level 0 stores files\n"
    "                       with code page 437 names; levels 1 and 2 also store\n"
    "                       directories, symbolic links, Unix modes, owners and\n"
    "                       times, with UTF-8 names (or --names); files of 4 GiB\n"
    "                       or more need level 2\n"
    "  -n, --keep-existing  x: skip the members whose files exist (not a failure)\n"
    "      --names=ENCODING l, t, x, p, d: read the stored names as auto (default),\n"
    "                       cp437, shift-jis, euc-jp, latin-1, mac-roman or utf-8;\n"
    "                       c, a, u: write the names of levels 1 and 2 in it\n"
    "                       (auto: UTF-8, or for a and u the encoding of the\n"
    "                       archive's names; level 0 takes cp437 and auto only)\n"
    "                       and refuse a name it cannot hold\n"
    "  -q, --quiet          print errors only, and no progress line\n"
    "      --same-owner     x, run as root: give each file the user and group\n"
    "                       its header stores (else files are the runner's)\n"
    "  -v, --verbose        l: add the packing ratio and the attribute byte\n"
    "  -h, --help           print this help\n"
    "      --version        print the version\n"
    "ARCHIVE - reads the archive from standard input; for c, it writes the\n"
    "archive to standard output (which must not be a terminal).\n"
    "PATTERN is matched against the whole stored path, as tar does: '*' is any\n"
    "run of characters, '/' included, '?' one character, [...] one of a set\n"
    "([!...] none of it); '/' and '\\' both separate directories, case does not\n"
    "matter, and a directory selects everything under it. Without patterns\n"
    "every member is selected.\n"
    "a, u and d write the new archive beside ARCHIVE and rename it over it:\n"
    "ARCHIVE is the old archive or the whole new one, whatever happens; the\n"
    "members kept are copied as they are, never packed again.\n"
    "On a terminal, c, a, u, x, t and p keep a progress line on standard error.\n"
    "Exit codes: 0 every selected member fine, 1 a member failed or a pattern\n"
    "matched nothing, 2 a usage error, an archive that cannot be opened or a\n"
    "failed write to standard output or standard error; for c, a, u and d: 0\n"
    "the archive was written (u: or was up to date), 1 it was not (ARCHIVE is\n"
    "as it was and nothing is left behind; d deletes nothing when a pattern\n"
    "matches no member), 2 a usage error or an archive that cannot be opened.\n";

// Above every char value, so it cannot collide with a letter. Cast to char it would become 0,
// which is one reason Parse keeps it out of `used`.
constexpr int kVersionOption = 256;
// Long only: its letter is no short option, only how the command table
// names it.
constexpr int kSameOwnerOption = 'O';
// Like the other upper-case values, this letter must differ from the rest and stay out of
// kShortOptions: OptionName would otherwise show a short form that getopt does not accept.
constexpr int kHeaderLevelOption = 'L';
constexpr int kNamesOption = 'N';
constexpr int kJsonOption = 'J';
constexpr int kMacForksOption = 'M';

// With a null flag pointer getopt_long returns the last field, so -d and --directory reach the
// same case in Parse. The all-zero entry ends the table for getopt_long and must stay last.
constexpr option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'd'},
    {"force", no_argument, nullptr, 'f'},
    {"junk-paths", no_argument, nullptr, 'j'},
    {"method", required_argument, nullptr, 'm'},
    {"keep-existing", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"same-owner", no_argument, nullptr, kSameOwnerOption},
    {"header-level", required_argument, nullptr, kHeaderLevelOption},
    {"names", required_argument, nullptr, kNamesOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"mac-forks", no_argument, nullptr, kMacForksOption},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' reports a missing argument apart from an unknown option;
// -k is known only to be refused with a pointer to the new default.
constexpr const char* kShortOptions = ":d:fjkm:nqvh";

int UsageError(const std::string& why);

// Matches the exact lower-case word, so "LH5" is refused. An empty name, meaning that no -m was
// given, selects auto. On false `method` is left as it was.
bool ParseMethod(const std::string& name, lzh::PackMethod& method) {
  static constexpr std::pair<std::string_view, lzh::PackMethod> kMethods[] = {
      {"auto", lzh::PackMethod::kAuto}, {"lh1", lzh::PackMethod::kLh1},
      {"lh0", lzh::PackMethod::kLh0},   {"lh5", lzh::PackMethod::kLh5},
      {"lh6", lzh::PackMethod::kLh6},   {"lh7", lzh::PackMethod::kLh7},
  };
  for (const auto& [known, value] : kMethods) {
    // The test for an empty name looks at the row's value, not its position, so the table can be
    // reordered without changing the default.
    if (name == known || (name.empty() && value == lzh::PackMethod::kAuto)) {
      method = value;
      return true;
    }
  }
  return false;
}

// c, a and u take their files where the other commands take patterns.
int RunAddCommand(const kalvoarc::Options& options, kalvoarc::AddCommand command,
                  std::string_view name) {
  // Every check below returns before Add is called, so a usage error leaves the archive alone.
  // `name` is the command's letter and serves the messages only.
  kalvoarc::AddOptions add;
  add.command = command;
  if (!ParseMethod(options.method, add.method)) {
    return UsageError("-m/--method takes auto, lh1, lh0, lh5, lh6 or lh7");
  }
  // An empty text counts as no level given, and add.header_level then keeps its initial value.
  // Testing the length first makes the single character the whole text: "10" is refused, not read
  // as level 1.
  if (!options.header_level.empty()) {
    if (options.header_level.size() != 1 || options.header_level[0] < '0' ||
        options.header_level[0] > '2') {
      return UsageError("--header-level takes 0, 1 or 2");
    }
    add.header_level = options.header_level[0] - '0';
  }
  // The level that will apply is needed here just to judge --names. A negative header_level means
  // that none was chosen, and the default then depends on the method, so ParseMethod has to run
  // first.
  const int level =
      add.header_level >= 0 ? add.header_level : kalvoarc::DefaultHeaderLevel(add.method);
  // auto writes UTF-8 at levels 1 and 2; level 0 is the installer's code
  // page 437 whatever is asked, so asking for another is an error.
  add.names_option = options.names;
  // Parse has already refused unknown encodings, so no misspelled name gets this far. By the
  // defaults in the usage text, --names=shift-jis alone meets level 0 and is refused, while with
  // -m lh5 the level is 2 and it passes.
  if (const std::optional<util::NameEncoding> named = util::NameEncodingNamed(options.names)) {
    if (level == 0 && *named != util::NameEncoding::kCp437) {
      return UsageError("--names=" + options.names +
                        ": header level 0 stores code page 437 names only (--header-level=1 or 2 "
                        "writes other encodings)");
    }
    add.names = *named;
  }
  // For these commands `patterns` holds the input paths: RunCommandLine puts every operand after
  // the archive there, whatever the command.
  if (options.patterns.empty()) {
    return UsageError(std::string(name) + " needs at least one file or directory");
  }
  if (options.archive == "-" && command != kalvoarc::AddCommand::kCreate) {
    return UsageError(std::string(name) +
                      " changes an archive in place: it cannot be standard input or output (c - "
                      "writes a new archive there)");
  }
  // As bsdtar -cf -: an archive is no text for a terminal.
  if (options.archive == "-" && platform::IsTerminal(platform::StandardOutput())) {
    // Of the three commands only c can get here with "-", since a and u were turned away just
    // above; that is why the message can name c outright.
    return UsageError("c - writes the archive to standard output, which is a terminal");
  }
  add.archive = options.archive;
  add.inputs = options.patterns;
  add.force = options.force;
  add.junk_paths = options.junk_paths;
  add.quiet = options.quiet;
  return kalvoarc::Add(add);
}

// This and the next two wrappers bind the command and its letter, so that each fits the
// one-argument `run` pointer of the table.
int RunCreate(const kalvoarc::Options& options) {
  return RunAddCommand(options, kalvoarc::AddCommand::kCreate, "c");
}
int RunAdd(const kalvoarc::Options& options) {
  return RunAddCommand(options, kalvoarc::AddCommand::kAdd, "a");
}
int RunUpdate(const kalvoarc::Options& options) {
  return RunAddCommand(options, kalvoarc::AddCommand::kUpdate, "u");
}
// An empty pattern list selects every member in the commands that read, so d has to refuse it here
// instead of passing it on to Delete.
int RunDelete(const kalvoarc::Options& options) {
  if (options.patterns.empty()) return UsageError("d needs at least one pattern");
  if (options.archive == "-") {
    return UsageError("d changes an archive in place: it cannot be standard input");
  }
  return kalvoarc::Delete(options);
}

// The commands and the option letters each takes.
struct Command {
  std::string_view name;
  // The letters as Parse records them in `used`: lower case for options with a short form, upper
  // case for the long-only ones. An option whose letter is absent here is refused for this
  // command.
  std::string_view options;
  // Called once all checks of RunCommandLine have passed; its result becomes the exit code
  // unchanged.
  int (*run)(const kalvoarc::Options&);
};
// A new option needs its letter here as well as an entry in kLongOptions and a case in Parse. For
// example "qvNJ" lets l take -q, -v, --names and --json, so l -d DIR is a usage error.
constexpr Command kCommands[] = {
    {"l", "qvNJ", kalvoarc::List},
    {"t", "qN", kalvoarc::Test},
    {"x", "dfjnqONM", kalvoarc::Extract},
    {"p", "qN", kalvoarc::Print},
    {"c", "fjmqLN", RunCreate},
    {"a", "jmqLN", RunAdd},
    {"u", "jmqLN", RunUpdate},
    {"d", "qN", RunDelete},
};

// The pointer refers to the constant table and stays valid for the whole run; null means that no
// command has exactly this name.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// "-x"; built by appending, which spares GCC 12 a false -Wrestrict alarm
// that "-" + std::string raises once inlined.
std::string ShortOption(int letter) {
  std::string name = "-";
  name += static_cast<char>(letter);
  return name;
}

// Spells an option as the user may type it, from the value getopt uses for it: 'd' gives
// "-d/--directory", 'N' gives "--names", and 'k', which has no long form, gives "-k".
std::string OptionName(int letter) {
  const bool has_short =
      std::string_view(kShortOptions).find(static_cast<char>(letter)) != std::string_view::npos;
  std::string name = has_short ? ShortOption(letter) : "";
  for (const option& long_option : kLongOptions) {
    if (long_option.name != nullptr && long_option.val == letter) {
      name += has_short ? "/--" : "--";
      name += long_option.name;
    }
  }
  return name;
}

// Returns the exit code as well as printing, so that a caller can report and leave in one return
// statement.
int UsageError(const std::string& why) {
  std::fprintf(
      stderr,
      "kalvoarc: %s\nusage: kalvoarc l|t|x|p|c|a|u|d [OPTION...] ARCHIVE [PATTERN|FILE...]\n"
      "Try 'kalvoarc --help' for more information.\n",
      why.c_str());
  return kalvoarc::kExitUsage;
}

// What the command line asked for.
struct CommandLine {
  kalvoarc::Options options;
  // A repeated option appears here each time it was given. Help and version are left out.
  std::string used;  // the option letters given, in order
  // Merely noted while parsing, so a bad option after --help is still a usage error.
  bool help = false;
  bool version = false;
  std::vector<std::string> operands;  // command, archive, patterns
};

// Parses argv into `line`; answers -1 when it parsed, else the exit code of
// the usage error it printed.
int Parse(int argc, char** argv, CommandLine& line) {
  // Silences getopt's own messages; the ':' and default cases below report through UsageError
  // instead.
  opterr = 0;
  bool directory_given = false;
  for (;;) {
    const int letter = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (letter == -1) break;
    switch (letter) {
      case 'd':
        // Only the directory is refused when repeated. For -m, --header-level and --names the last
        // one given wins.
        if (directory_given) return UsageError("-d/--directory given twice");
        directory_given = true;
        line.options.destination = optarg;
        break;
      case 'f':
        line.options.force = true;
        break;
      case 'j':
        line.options.junk_paths = true;
        break;
      case 'k':
        return UsageError(
            "-k is gone: x keeps the members' directories by default now; "
            "-j (--junk-paths) drops them");
      case 'm':
        // Kept as text and checked later in RunAddCommand. A command that takes no -m thus
        // complains about the option itself, not about its value.
        line.options.method = optarg;
        break;
      case 'n':
        line.options.keep_existing = true;
        break;
      case 'q':
        line.options.quiet = true;
        break;
      case 'v':
        line.options.verbose = true;
        break;
      case 'h':
        line.help = true;
        break;
      case kVersionOption:
        line.version = true;
        break;
      case kSameOwnerOption:
        line.options.same_owner = true;
        break;
      case kHeaderLevelOption:
        line.options.header_level = optarg;
        break;
      case kNamesOption:
        // Checked here and not in RunAddCommand, because commands that do not pass through it take
        // --names too.
        if (std::string_view(optarg) != "auto" && !util::NameEncodingNamed(optarg)) {
          return UsageError(
              "--names takes auto, cp437, shift-jis, euc-jp, latin-1, mac-roman or utf-8");
        }
        line.options.names = optarg;
        break;
      case kJsonOption:
        line.options.json = true;
        break;
      case kMacForksOption:
        line.options.mac_forks = true;
        break;
      case ':':
        // optopt holds the value of the option that lacks its argument, for long options as well,
        // so OptionName can give both spellings.
        return UsageError(OptionName(optopt) + " needs an argument");
      default:
        // A long option has no letter; getopt has just passed its word.
        return UsageError("unknown option '" +
                          (optopt != 0 ? ShortOption(optopt) : std::string(argv[optind - 1])) +
                          "'");
    }
    if (letter != 'h' && letter != kVersionOption) line.used += static_cast<char>(letter);
  }
  // getopt_long has moved the operands behind the options by now, and optind is the first of them:
  // "x -q a.lzh b" leaves x, a.lzh and b.
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  // No exit code is negative, so -1 cannot be mistaken for one.
  return -1;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  optind = 0;  // getopt starts afresh, also on a second run in one process
  CommandLine line;
  // From here on the order matters: help and version come before the operand count, so they work
  // without a command, and help wins when both are given. No archive is opened until `run` is
  // called at the end.
  if (const int code = Parse(argc, argv, line); code >= 0) return code;
  if (line.help) {
    std::fputs(kUsage.data(), stdout);
    return kalvoarc::kExitOk;
  }
  if (line.version) {
    std::printf("%s\n", kVersion.data());
    return kalvoarc::kExitOk;
  }
  // Guarantees the two operands indexed below and the begin() + 2 that follows; the pattern list
  // may still be empty.
  if (line.operands.size() < 2) return UsageError("a command and an archive are needed");
  const Command* command = FindCommand(line.operands[0]);
  if (command == nullptr) return UsageError("unknown command '" + line.operands[0] + "'");
  // Letters are checked in the order given, so the first one that does not fit is the one
  // reported.
  for (const char letter : line.used) {
    // a once wrote a new archive, and -f replaced an old one: say what does now.
    if (letter == 'f' && (command->name == "a" || command->name == "u")) {
      return UsageError("-f/--force is not an option of " + std::string(command->name) +
                        ", which changes ARCHIVE in place; c -f writes a new archive over it");
    }
    if (command->options.find(letter) == std::string_view::npos) {
      return UsageError(OptionName(letter) + " is not an option of " + std::string(command->name));
    }
  }
  // Only x takes both letters; for any other command the loop above has already refused one of
  // them.
  if (line.options.force && line.options.keep_existing) {
    return UsageError("-f/--force and -n/--keep-existing exclude each other");
  }
  line.options.archive = line.operands[1];
  line.options.patterns.assign(line.operands.begin() + 2, line.operands.end());
  return command->run(line.options);
}

int FinishOutput(int code) {
  // Read before the stream is closed, since its error flag cannot be asked for afterwards.
  const bool earlier_failure = std::ferror(stdout) != 0;
  std::optional<platform::HostError> reason;
  const bool close_failed = !platform::CloseStandardOutputStream(reason);
  // The close may succeed although an earlier write was lost, so either sign counts. Only a failed
  // close can supply a reason; an earlier failure is reported without one.
  if (close_failed || earlier_failure) {
    if (close_failed && reason) {
      std::fprintf(stderr, "kalvoarc: write error on standard output: %s\n",
                   platform::HostErrorText(*reason).c_str());
    } else {
      std::fprintf(stderr, "kalvoarc: write error on standard output\n");
    }
    // Replaces whatever the command answered, so even a 1 for a failed member becomes 2 when the
    // output was lost.
    code = kalvoarc::kExitUsage;
  }
  // Comes last because the messages above also go to standard error. A failure here has nowhere
  // left to be printed and shows in the exit code alone.
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) code = kalvoarc::kExitUsage;
  return code;
}

}  // namespace kalvoarc
