// Pauses: the terminal is brought up to date first, so that the user sees
// what the program shows while it waits.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/terminal.h"

namespace platform {

namespace {

// Sleeps the whole time even when a signal interrupts the wait; a wait cut
// short by a return from Ctrl-Z first puts the picture back.
void SleepOnHost(std::uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000L};
  timespec remaining{};
  while (::nanosleep(&wait, &remaining) != 0 && errno == EINTR) {
    RedrawIfResumed();
    wait = remaining;
  }
}

SleepFunction installed_sleep = nullptr;

}  // namespace

void Pause(std::uint32_t milliseconds) {
  PresentProgramTerminal();
  (installed_sleep != nullptr ? installed_sleep : SleepOnHost)(milliseconds);
}

void SetSleepFunction(SleepFunction sleep) { installed_sleep = sleep; }

}  // namespace platform
