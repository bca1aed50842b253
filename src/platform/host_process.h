#pragma once
// What the start and end of the program (process.cpp) need of the host:
// the handlers of the signals or console events that end or stop it, the
// directory it started in, and who runs it.

#include <string>

#include "platform/host_handle.h"

namespace platform::host {

// An interrupt, a termination or a hang-up (a closed console) restores the
// terminal when the program drew on one, removes the unfinished file and
// ends the program as the host's default would; on a terminal, a stop
// hands the terminal back and a continue takes it again.
void InstallEndingHandlers(bool on_terminal);
void RestoreEndingHandlers();

void RememberStartDirectory();
void ForgetStartDirectory();
// Opens `path`, taken from the directory the program started in, for
// writing: made when missing, never emptied here. A handle of the host's
// calls, or the host's error.
HostOpened OpenInStartDirectory(const char* path);

bool RunsAsSuperuser();
// The permission bits the host takes away from what the program makes (the
// umask); reading it sets it for a moment.
unsigned CreationMask();
// The processors the process may run on (its affinity where the host has
// one); 0 when the host cannot tell.
unsigned ProcessorsToUse();

}  // namespace platform::host

namespace platform::host {

// Standard input, output and error closed by the parent are opened again
// (the wrong way round), so that nothing the program opens takes their
// numbers and output sent to them still fails.
void GuardStandardStreams();
// The host directory that drive `letter` names when nothing maps it, and
// what it comes from (as messages name it): on POSIX drive C is the home
// directory and no other letter is a drive; on Windows every letter is the
// Windows drive of that letter, where there is one.
bool DefaultDriveDirectory(char letter, std::string& directory, std::string& source);
// The working directory as the host spells it; false when it cannot say.
bool WorkingDirectory(std::string& directory);

}  // namespace platform::host
