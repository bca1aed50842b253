// Pauses: the terminal is brought up to date first, so that the user sees
// what the program shows while it waits.
#include "platform/clock.h"

#include "platform/host_clock.h"
#include "platform/terminal.h"

namespace platform {

namespace {

SleepFunction installed_sleep = nullptr;

}  // namespace

void Pause(std::uint32_t milliseconds) {
  PresentProgramTerminal();
  (installed_sleep != nullptr ? installed_sleep : host::Sleep)(milliseconds);
}

void SetSleepFunction(SleepFunction sleep) { installed_sleep = sleep; }

bool LocalTime(std::time_t moment, std::tm& fields) { return host::LocalTime(moment, fields); }

}  // namespace platform
