#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "platform/host_signals.h"

namespace platform::host {

void InstallEndingHandler(EndingHandler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller's parent ignores (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void EndAs(int ending) {
  ::signal(ending, SIG_DFL);
  ::raise(ending);
  ::_exit(128 + ending);  // only if the signal is blocked
}

bool RemoveNow(const char* path) { return ::unlink(path) == 0; }

void SayOnStandardError(const char* text) {
  const std::size_t length = std::strlen(text);
  if (::write(STDERR_FILENO, text, length) < 0) return;  // nothing left to tell
}

}  // namespace platform::host
