#include "installer/main_flow.h"

#include <getopt.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "envdetect/multitasker.h"
#include "installer/display_buffer.h"
#include "installer/dosbox_conf.h"
#include "installer/progress_hooks.h"
#include "installer/screen_image.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/status.h"
#include "util/cp437.h"
#include "util/dos_colours.h"
#include "util/text.h"

#ifndef KALVOSET_VERSION
#define KALVOSET_VERSION "unknown"
#endif

namespace installer {

namespace {

constexpr std::string_view kArchiveName = "KALVOR.CMP";
constexpr std::string_view kDirectorySuffix = ":\\KALVOR";
constexpr std::string_view kCompletionLine = "              Complete!                ";
// Same 39 cells as the completion line, so the picture keeps its shape; a
// failed installation must not announce success.
constexpr std::string_view kFailureLine = "    Installation failed - see below    ";
constexpr char kHorizontalLine = static_cast<char>(196);

namespace colour = util::colour;

constexpr std::uint32_t kUsagePause = 2000;
constexpr std::uint32_t kInstallPause = 500;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

util::String255 InstallDirectory(std::string_view drive) {
  util::String255 directory(drive);
  directory.Append(kDirectorySuffix);
  return directory;
}

void Say(std::uint8_t foreground, std::string_view text, bool line_end) {
  platform::SetForeground(foreground);
  platform::Write(text);
  if (line_end) platform::WriteLineEnd();
}

bool IsExistingDirectory(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kFollow) ==
         platform::DosPathKind::kDirectory;
}

// Directory creation and change show nothing: their errors are taken at once
// so that none stays pending for a later call, and go to the outcome. A
// directory that is already there is what the installation needs.
void MakeInstallDirectory(std::string_view path, InstallOutcome& outcome) {
  platform::MakeDirectory(path);
  const std::uint16_t code = platform::TakeIoResult();
  if (code == 0) return;
  if (code == platform::kAccessDenied && IsExistingDirectory(path)) return;
  outcome.NoteDirectoryFailed(path, code, platform::FailureReason(code));
}

// The member messages on the progress row can be longer than the failure
// line that takes the completion line's place, and wrap into the row below:
// what they left beyond the failure line, there and on that row, is given
// the picture's cells again (a screen's blank cells when no picture was
// shown). The success picture is not touched: its line is written alone.
void ClearBeyondFailureLine() {
  constexpr std::size_t kRowBytes = platform::kScreenColumns * 2;
  constexpr std::size_t kLineColumn = 22;  // from 0, where MoveCursor(23, ...) puts it
  constexpr std::size_t from =
      (kProgressRow - 1) * kRowBytes + (kLineColumn + kFailureLine.size()) * 2;
  constexpr std::size_t to = (kProgressRow + 1) * kRowBytes;
  static_assert(kFailureLine.size() == kCompletionLine.size());
  if (DisplayBuffer != nullptr) {
    platform::CopyToDisplay(from, DisplayBuffer + from, to - from);
    return;
  }
  constexpr std::uint8_t kBlankAttribute = colour::kLightGrey;  // light grey on black
  std::array<std::uint8_t, to - from> blanks{};
  for (std::size_t i = 0; i < blanks.size(); i += 2) {
    blanks[i] = ' ';
    blanks[i + 1] = kBlankAttribute;
  }
  platform::CopyToDisplay(from, blanks.data(), blanks.size());
}

void EnterInstallDirectory(std::string_view path, InstallOutcome& outcome) {
  platform::ChangeDirectory(path);
  const std::uint16_t code = platform::TakeIoResult();
  if (code != 0) outcome.NoteEnterFailed(path, code, platform::FailureReason(code));
}

constexpr std::string_view kHelpText =
    "Usage: kalvoset DRIVE:\n"
    "Install Kalvor from KALVOR.CMP in the current directory into DRIVE:\\KALVOR.\n"
    "\n"
    "Only the first character of DRIVE: counts. Without an argument the usage\n"
    "screen is shown for two seconds. Drive letters name host directories:\n"
    "KALVOSET_DRIVE_<LETTER>=DIR, drive C defaulting to your home directory.\n"
    "\n"
    "      --dosbox-conf FILE  take drives from the mount lines of a DOSBox\n"
    "                          configuration's [autoexec] section\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Environment: KALVOSET_DRIVE_<LETTER> (wins over a DOSBox mount),\n"
    "KALVOSET_DOSBOX_CONF (as --dosbox-conf), KALVOSET_CWD_FILE (the final directory\n"
    "is written there), KALVOSET_SCREEN_DUMP (the final screen's cells), NO_COLOR,\n"
    "COLORTERM, TERM.\n"
    "Exit status: 0 installed or usage shown, 1 the installation failed (the\n"
    "reason is on standard error), 2 a bad option or DOSBox configuration.\n"
    "See kalvoset(1).\n";

constexpr std::string_view kVersionText = "kalvoset " KALVOSET_VERSION "\n";

void WriteAll(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

enum class OptionAction { kRun, kHelp, kVersion, kBadOption };

// The option getopt_long refused, as typed: once it permutes, the word
// before `optind` is the one it read, unless it is inside a bundle.
std::string UnknownOption(char** argv, int before, int after) {
  if (optopt != 0 && optopt != '?') return std::string("-") + static_cast<char>(optopt);
  return argv[after > before ? after - 1 : before];
}

struct CommandLine {
  int first_operand = 1;    // the index of the first argument that is not an option
  std::string usage_error;  // for kBadOption, without the program's name
  std::string dosbox_conf;  // --dosbox-conf, else KALVOSET_DOSBOX_CONF, else empty
};

// Options stand before or after the drive, in GNU order: getopt_long moves
// the operands behind them, so "kalvoset C: --dosbox-conf FILE" takes the
// file. "--" ends the options. "/?" is DOS's way to ask for help.
OptionAction ReadOptions(int argc, char** argv, CommandLine& line) {
  line.first_operand = 1;
  if (const char* conf = platform::EnvironmentValue("KALVOSET_DOSBOX_CONF"))
    line.dosbox_conf = conf;
  if (argc < 2) return OptionAction::kRun;
  if (std::string_view(argv[1]) == "/?") return OptionAction::kHelp;
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"dosbox-conf", required_argument, nullptr, 'D'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  // ":" tells a missing value; "-" is an operand, as getopt has it.
  for (;;) {
    const int before = optind;
    const int option = ::getopt_long(argc, argv, ":h", kLongOptions, nullptr);
    switch (option) {
      case 'h':
        return OptionAction::kHelp;
      case 'V':
        return OptionAction::kVersion;
      case 'D':
        line.dosbox_conf = optarg;
        break;
      case -1:
        line.first_operand = optind;
        return OptionAction::kRun;
      case ':':
        line.usage_error = std::string(argv[optind - 1]) + " needs a value";
        return OptionAction::kBadOption;
      default:
        line.usage_error = "unknown option " + UnknownOption(argv, before, optind);
        return OptionAction::kBadOption;
    }
  }
}

// The configuration's mounts, for the letters no variable names, into
// `mappings`; false, with the line written, when the file cannot be read or
// the drive to install to is a mount that is no directory. A refused mount
// of another letter changes nothing: only the drive installed to matters.
bool UseDosboxDrives(const std::string& conf, std::optional<std::string_view> first,
                     std::vector<std::pair<char, std::string>>& mappings) {
  const char* home = platform::EnvironmentValue("HOME");
  DosboxDrives drives;
  std::string error;
  if (!ReadDosboxConf(conf, home == nullptr ? "" : home, drives, error)) {
    std::fprintf(stderr, "kalvoset: %s\n", error.c_str());
    return false;
  }
  for (std::size_t index = 0; index < drives.size(); ++index) {
    const char letter = static_cast<char>('A' + index);
    // An explicit variable, even an empty one, wins over the emulator's.
    if (!drives[index] || platform::EnvironmentValue(platform::DriveVariable(letter).c_str())) {
      continue;
    }
    const DosboxMount& mount = *drives[index];
    const bool target =
        first && !first->empty() && util::UpperString(first->substr(0, 1))[0] == letter;
    if (!mount.refusal.empty() && target) {
      std::fprintf(stderr,
                   "kalvoset: drive %c: (from '%.*s') cannot be used: line %u of %s is %s\n",
                   letter, static_cast<int>(first->size()), first->data(), mount.line, conf.c_str(),
                   mount.refusal.c_str());
      return false;
    }
    if (mount.refusal.empty()) {
      mappings.emplace_back(letter, mount.directory);
    }
  }
  return true;
}

// The warning for the arguments after the one that names the drive, which
// nothing reads: one line each, or nothing. Blank arguments are no words.
std::string IgnoredArguments(std::span<const char* const> arguments) {
  std::string warning;
  bool drive_seen = false;
  for (const char* argument : arguments) {
    const std::span<const char* const> one(&argument, 1);
    if (!FirstArgument(one)) continue;
    if (!drive_seen) {
      drive_seen = true;
      continue;
    }
    warning.append("kalvoset: warning: argument '").append(argument);
    warning.append("' ignored: only the drive, the first argument, counts\n");
  }
  return warning;
}

}  // namespace

std::optional<std::string_view> FirstArgument(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    std::string_view tail(argument == nullptr ? "" : argument);
    while (!tail.empty() && IsBlank(tail.front())) tail.remove_prefix(1);
    if (tail.empty()) continue;
    std::size_t length = 0;
    while (length < tail.size() && !IsBlank(tail[length])) ++length;
    return tail.substr(0, length);
  }
  return std::nullopt;
}

void ShowUsage() {
  using namespace colour;
  Say(kYellow, " Kalvor 1.02 Install", true);
  Say(kLightGreen, util::Replicate(kHorizontalLine, 78), true);
  Say(kLightGreen, "", true);
  Say(kLightCyan, " To install Kalvor simply type ", false);
  Say(kLightRed, "KALVOSET ", false);
  Say(kLightCyan, "followed by the ", false);
  Say(kLightRed, "DRIVE LETTER ", true);
  Say(kLightCyan, " you wish to Install to.", true);
  Say(kLightCyan, "", true);
  Say(kYellow, " Eg: ", false);
  Say(kWhite, "KALVOSET C:", true);
  Say(kWhite, "", true);
  platform::Pause(kUsagePause);
  platform::SetForeground(kLightGrey);
}

// The member about to be written is removed by a terminating signal, unless
// its name leads to the archive itself (whose create is refused anyway).
void TrackedNameHook(lzh::ArchiveEntry& entry, util::String79 name, lzh::LzhArchive& arc) {
  std::string host_path;
  platform::FileStatus status;
  const bool leave_alone = platform::ResolveDosPath(name.View(), host_path) != 0 ||
                           (platform::Host().Stat(host_path.c_str(), status) == 0 &&
                            platform::WasReadThisRun(status.identity));
  if (!leave_alone) platform::RemoveOnSignal(host_path, util::Cp437AsUtf8(ShownName(name).View()));
  InstallerNameHook(entry, name, arc);
}

bool InstallerErrorHook(lzh::ArchiveEntry& entry, util::String79 name, lzh::LzhArchive& arc) {
  platform::KeepOnSignal();
  // Read before the reporter takes and clears it. The hook is installed on
  // InstallerArchive objects only.
  const lzh::ArchiveEntry* const earlier =
      arc.GetStatus() == lzh::kSameFileAsEarlier ? arc.SameFileAs : nullptr;
  static_cast<InstallerArchive&>(arc).Notes().NoteMember(
      ShownName(name), arc.GetStatus(), arc.GetStatusReason(),
      earlier == nullptr ? "" : earlier->Header.Name(), entry.Header.Method());
  return lzh::StandardErrorReporter(entry, name, arc);
}

void ExtractArchive(std::string_view archive_name, std::string_view destination_directory,
                    InstallOutcome& outcome) {
  lzh::FileSpecList* specs = lzh::FileSpecList::Init();
  // Without memory for the (empty) filter there is nothing to extract with.
  if (specs == nullptr) {
    outcome.NoteArchiveFailed(archive_name, platform::kOutOfMemory);
    return;
  }
  InstallerArchive* archive = lzh::LzhArchive::Init<InstallerArchive>(archive_name, outcome);
  if (archive == nullptr) {
    outcome.NoteArchiveFailed(archive_name, lzh::ArcError, platform::FailureReason(lzh::ArcError));
    platform::Delete(specs);
    return;
  }
  platform::SetBackground(colour::kLightGrey);
  archive->SetStartHook(InstallerStartHook);
  archive->SetNameHook(TrackedNameHook);
  archive->SetErrorHook(InstallerErrorHook);
  archive->SetProgressHook(InstallerProgressHook);
  archive->SetDestDir(destination_directory);
  archive->Extract(*specs);
  outcome.NoteExtractEnd(archive_name, archive->GetStatus(),
                         platform::FailureReason(archive->GetStatus()));
  platform::Delete(specs);
  platform::Delete(archive);
}

void Install(std::string_view first_argument, InstallOutcome& outcome) {
  using namespace colour;
  outcome.NoteDriveArgument(first_argument);
  const util::String255 directory = InstallDirectory(first_argument.substr(0, 1));
  platform::SetForeground(kLightCyan);
  platform::SetBackground(kBlack);
  AllocateDisplayBuffer();
  ShowScreenImage(ScreenImageCells());
  platform::Pause(kInstallPause);
  MakeInstallDirectory(directory, outcome);
  ExtractArchive(kArchiveName, directory, outcome);
  platform::Pause(kInstallPause);
  platform::SetBackground(kLightGrey);
  platform::SetForeground(kRed);
  platform::MoveCursor(23, kProgressRow);
  platform::Write(outcome.Failed() ? kFailureLine : kCompletionLine);
  platform::WriteLineEnd();
  if (outcome.Failed()) ClearBeyondFailureLine();
  EnterInstallDirectory(directory, outcome);
  platform::SetForeground(kLightGrey);
  platform::SetBackground(kBlack);
  platform::MoveCursor(1, 20);
  platform::WriteLineEnd();
  ReleaseDisplayBuffer();
}

int RunInstaller(std::span<const char* const> arguments, InstallOutcome& outcome,
                 platform::InterruptService& services) {
  platform::UseNullOnAllocationFailure();
  envdetect::DetectMultitasker(services);
  platform::SetForeground(colour::kLightGrey);
  platform::SetBackground(colour::kBlack);
  platform::ClearScreen();
  outcome.Reset();
  const std::optional<std::string_view> first = FirstArgument(arguments);
  if (!first.has_value()) {
    ShowUsage();
    return kExitSuccess;
  }
  Install(*first, outcome);
  return outcome.Failed() ? kExitFailure : kExitSuccess;
}

int RunProgram(int argc, char** argv) {
  CommandLine command_line;
  switch (ReadOptions(argc, argv, command_line)) {
    case OptionAction::kHelp:
      WriteAll(stdout, kHelpText);
      return kExitSuccess;
    case OptionAction::kVersion:
      WriteAll(stdout, kVersionText);
      return kExitSuccess;
    case OptionAction::kBadOption:
      std::fprintf(stderr, "kalvoset: %s (kalvoset --help shows the usage)\n",
                   command_line.usage_error.c_str());
      return kExitUsage;
    case OptionAction::kRun:
      break;
  }
  const int first_operand = command_line.first_operand;
  const int operands = argc > first_operand ? argc - first_operand : 0;
  const std::span<const char* const> arguments(argv + (operands > 0 ? first_operand : 0),
                                               static_cast<std::size_t>(operands));
  // The configuration is read only for a drive: the usage screen needs
  // none, and a file that cannot be read must not keep it from showing.
  const std::optional<std::string_view> drive = FirstArgument(arguments);
  std::vector<std::pair<char, std::string>> dosbox_mappings;
  if (drive && !command_line.dosbox_conf.empty() &&
      !UseDosboxDrives(command_line.dosbox_conf, drive, dosbox_mappings)) {
    return kExitUsage;
  }
  const std::string ignored = IgnoredArguments(arguments);
  platform::Startup();
  // Start-up reads the drives from the environment; the emulator's mounts
  // go on top of it, for the letters no variable names.
  for (const auto& [letter, directory] : dosbox_mappings) {
    platform::MapDrive(letter, directory, "the mount in " + command_line.dosbox_conf);
  }
  InstallOutcome outcome;
  const int exit_code = platform::Finish(RunInstaller(arguments, outcome));
  // Only now that the terminal is the shell's again: plain lines below the
  // picture, never drawn into it.
  if (!ignored.empty()) WriteAll(stderr, ignored);
  if (exit_code != kExitSuccess) {
    std::string line(outcome.Line());
    line += '\n';
    WriteAll(stderr, line);
  }
  return exit_code;
}

}  // namespace installer
