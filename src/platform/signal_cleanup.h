#pragma once
// What a signal must not leave behind: the one file that a program is
// writing and that is worth nothing unfinished (a temporary archive, a
// member being extracted). A terminating signal removes it, says so on
// standard error and then ends the program as that signal would have.

#include <signal.h>

#include <string_view>

namespace platform {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and makes a write
// past the file-size limit fail with EFBIG (a write error the program
// reports) instead of killing it unannounced. `program` prefixes the words.
void InstallSignalCleanup(std::string_view program);
// From now on a terminating signal removes `host_path`; `shown` is how the
// message names it (already made visible).
void RemoveOnSignal(std::string_view host_path, std::string_view shown);
// The file is finished, or removed already: a signal leaves it alone.
void KeepOnSignal();
// Holds back SIGINT, SIGTERM and SIGHUP while it lives; one that arrives
// meanwhile is delivered when it ends. Around a create and the
// RemoveOnSignal of what it made, so that no signal can fall between the
// two and leave the new file behind.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
// For another signal handler (the installer's): removes the file named by
// RemoveOnSignal, if any, and says so as `program`. Async-signal-safe.
void RemoveUnfinishedFile(const char* program);

}  // namespace platform
