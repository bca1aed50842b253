#pragma once
// What pauses and local times need of the host.

#include <cstdint>
#include <ctime>

namespace platform::host {

// Sleeps the whole time even when a signal interrupts the wait; a wait cut
// short by a return from a stop first puts the picture back.
void Sleep(std::uint32_t milliseconds);
// The local time of `moment`; false when the host cannot say.
bool LocalTime(std::time_t moment, std::tm& fields);

}  // namespace platform::host
