#pragma once
// What a signal must not leave behind: the one file that a program is
// writing and that is worth nothing unfinished (a temporary archive, a
// member being extracted). A terminating signal removes it, says so on
// standard error and then ends the program as that signal would have.

#include <string_view>

namespace platform {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and makes a write
// past the file-size limit fail with kTooLarge (a write error the program
// reports) instead of killing it unannounced. `program` prefixes the words.
void InstallSignalCleanup(std::string_view program);
// From now on a terminating signal removes `host_path`; `shown` is how the
// message names it (already made visible).
void RemoveOnSignal(std::string_view host_path, std::string_view shown);
// The file is finished, or removed already: a signal leaves it alone.
void KeepOnSignal();
// Holds back the handlers of InstallSignalCleanup while it lives: a
// signal that arrives meanwhile is only noted, and acted on when it ends.
// Around a create and the RemoveOnSignal of what it made, so that no signal
// can fall between the two and leave the new file behind. A flag, not the
// signal mask: it is set and cleared for every member extracted, and costs
// no system call.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};
// For another signal handler (the installer's): removes the file named by
// RemoveOnSignal, if any, and says so as `program`. Async-signal-safe.
void RemoveUnfinishedFile(const char* program);

}  // namespace platform
