#pragma once
// Pauses, and local time. The screen is brought up to date before every
// pause; tests replace the sleep so that they do not wait.
#include <cstdint>
#include <ctime>

namespace platform {

void Pause(std::uint32_t milliseconds);

using SleepFunction = void (*)(std::uint32_t milliseconds);
void SetSleepFunction(SleepFunction sleep);  // nullptr restores the real sleep

// The local time of `moment`; false when the host cannot place it.
bool LocalTime(std::time_t moment, std::tm& fields);

}  // namespace platform
