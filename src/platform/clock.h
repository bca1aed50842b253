#pragma once
// Pauses. The screen is brought up to date before every pause; tests replace
// the sleep so that they do not wait.
#include <cstdint>

namespace platform {

void Pause(std::uint32_t milliseconds);

using SleepFunction = void (*)(std::uint32_t milliseconds);
void SetSleepFunction(SleepFunction sleep);  // nullptr restores the real sleep

}  // namespace platform
