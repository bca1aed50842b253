#pragma once
// The installer's driver: start-up, the command line, and either the usage
// text or the installation of KALVOR.CMP into <drive>:\KALVOR. Nothing asks
// the user anything; the only waits are fixed pauses, and the exit code is 0
// on every path.

#include <optional>
#include <span>
#include <string_view>

#include "platform/interrupts.h"
#include "util/short_string.h"

namespace installer {

// The first character of the first argument, exactly as typed.
extern util::ShortString<12> TargetDrive;

// The whole program for main: the platform's start-up, the flow, the
// platform's end. Answers the exit code.
int RunProgram(int argc, char** argv);

// Everything after the platform's start-up. `arguments` are the host's
// arguments without the program name. Answers the exit code, always 0.
int RunInstaller(std::span<const char* const> arguments,
                 platform::InterruptService& services = platform::HostInterrupts());

// The first argument as DOS would see it: the command tail is split at
// blanks, so a blank or empty host argument is no argument.
std::optional<std::string_view> FirstArgument(std::span<const char* const> arguments);

void ShowUsage();
void Install(std::string_view first_argument);
// Unpacks every member of the archive into the directory with the display
// hooks installed; silent when the archive cannot be opened.
void ExtractArchive(std::string_view archive_name, std::string_view destination_directory);

}  // namespace installer
