#pragma once
// The installer's driver: start-up, the command line, and either the usage
// text or the installation of KALVOR.CMP into <drive>:\KALVOR. Nothing asks
// the user anything and the only waits are fixed pauses. The picture ends
// with "Complete!" only when the installation worked, and with a failure line
// in the same place otherwise; the exit code and one line on standard error
// say what went wrong.

#include <optional>
#include <span>
#include <string_view>

#include "installer/outcome.h"
#include "lzh/archive.h"
#include "platform/interrupts.h"
#include "util/short_string.h"

namespace installer {

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;  // installed, or the usage text shown
inline constexpr int kExitFailure = 1;  // the installation failed (see the outcome's line)
inline constexpr int kExitUsage = 2;    // an option the program does not know

// The whole program for main: --help and --version, the platform's start-up,
// the flow, the platform's end, and the outcome's line on standard error
// once the terminal is restored. Answers the exit code.
int RunProgram(int argc, char** argv);

// Everything after the platform's start-up. `arguments` are the host's
// arguments without the program name; the install path notes its results in
// `outcome` (reset first). Answers kExitSuccess, or kExitFailure when the
// install path failed (`outcome` says why).
int RunInstaller(std::span<const char* const> arguments, InstallOutcome& outcome,
                 platform::InterruptService& services = platform::HostInterrupts());

// The first argument as DOS would see it: the command tail is split at
// blanks, so a blank or empty host argument is no argument.
std::optional<std::string_view> FirstArgument(std::span<const char* const> arguments);

// The engine's archive carrying the outcome that its members are noted in,
// so that the hooks reach it through the archive they are handed.
class InstallerArchive final : public lzh::LzhArchive {
 public:
  InstallOutcome& Notes() { return notes_; }

 private:
  friend class lzh::LzhArchive;  // Init<InstallerArchive> constructs it
  explicit InstallerArchive(InstallOutcome& notes) : notes_(notes) {}

  InstallOutcome& notes_;
};

// The installer's error hook, for an InstallerArchive: notes the member's
// result in the archive's outcome, then lets the engine's
// StandardErrorReporter show it and decide.
bool InstallerErrorHook(lzh::ArchiveEntry& entry, util::String79 name, lzh::LzhArchive& arc);

void ShowUsage();
// Installs into the drive named by the first character of `first_argument`;
// the picture's last line says whether that worked.
void Install(std::string_view first_argument, InstallOutcome& outcome);
// Unpacks every member of the archive into the directory with the display
// hooks installed; silent on the screen when the archive cannot be opened.
// Notes the archive's and every member's result in `outcome`.
void ExtractArchive(std::string_view archive_name, std::string_view destination_directory,
                    InstallOutcome& outcome);

}  // namespace installer
