#pragma once
// Classifies the multitasking environment once at start-up. Nothing in the
// program reads the result; the detection is kept because it is part of the
// system's start-up.

#include <cstdint>

#include "platform/interrupts.h"

namespace envdetect {

// 0 when no probe succeeded, else the code of the first probe that did.
extern std::uint8_t MultitaskerKind;

// Runs the ten probes in order; the first that holds decides.
void DetectMultitasker(platform::InterruptService& services = platform::HostInterrupts());

}  // namespace envdetect
