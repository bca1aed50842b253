#pragma once
// The program's life on the host: start-up (terminal, drives, signals) and
// the end (last frame, screen dump, the directory handed to the shell).
#include <cstdint>
#include <optional>

#include "platform/host_error.h"

namespace platform {

// The program's command-line arguments in UTF-8, which main hands on in
// place of its own.
struct ProgramArguments {
  int count = 0;
  char** values = nullptr;  // `count` of them, then null; null when there was no memory
};
// On POSIX main's own, bytes as they were given. On Windows read again from
// the wide command line: main's are in the ANSI code page, which loses every
// character outside it. They stay for the rest of the program's life; a
// second call replaces them (posix_process.cpp, win32_process.cpp).
ProgramArguments ReadProgramArguments(int argc, char** argv);

// Console output and the drive table become available; on a terminal the
// renderer takes over, SIGINT, SIGTERM and SIGHUP restore the terminal (its
// modes included) before the program ends, and Ctrl-Z restores it before the
// stop and draws the whole picture again on return.
void Startup();
// Draws the last frame, writes KALVOSET_SCREEN_DUMP and KALVOSET_CWD_FILE
// when they are set, restores the terminal and returns `exit_code` for main.
int Finish(int exit_code);

// The value of the environment variable `name` in UTF-8, or null when it is
// not set; valid until the environment changes (posix_process.cpp,
// win32_process.cpp).
const char* EnvironmentValue(const char* name);

// Whether the program runs with the superuser's rights, which alone may
// give a file another owner.
bool RunsAsSuperuser();
// The permission bits that the user's defaults (the umask) take from
// whatever the program makes: a mode an archive stored is masked with them,
// as the host's own tools mask it. Read once; asked first before a second
// thread runs, since reading it sets it for a moment.
unsigned CreationMask();

// Closes the C library's standard output (stdout), which writes out what it
// still holds. False when that failed, with the host's reason in `reason`
// when it gave one (posix_process.cpp, win32_process.cpp).
bool CloseStandardOutputStream(std::optional<HostError>& reason);

// The processors this process may run on (its affinity, where the host has
// one), at least 1.
unsigned ProcessorsToUse();

}  // namespace platform
