/*
 * Waits out a delay despite signals, and splits a time into local fields.
 */
#include <time.h>

#include <cerrno>

#include "platform/host_clock.h"
#include "platform/terminal.h"

namespace platform::host {

void Sleep(std::uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000L};
  timespec remaining{};
  // Interrupted 1000 ms into 2500, it redraws if needed, then sleeps the 1500 left.
  while (::nanosleep(&wait, &remaining) != 0 && errno == EINTR) {
    RedrawIfResumed();
    wait = remaining;
  }
}

// False if the year overflows `fields`.
bool LocalTime(std::time_t moment, std::tm& fields) {
  return ::localtime_r(&moment, &fields) != nullptr;
}

}  // namespace platform::host
