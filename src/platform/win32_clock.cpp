#include <windows.h>

#include <ctime>

#include "platform/host_clock.h"

namespace platform::host {

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

bool LocalTime(std::time_t moment, std::tm& fields) { return ::localtime_s(&fields, &moment) == 0; }

}  // namespace platform::host
