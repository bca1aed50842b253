#include "platform/interrupts.h"

namespace platform {
namespace {

// No DOS, BIOS or multiplex handler exists on this host, so every call is one
// that cannot be carried out and the registers stay as they were.
class NoInterrupts final : public InterruptService {
 public:
  bool Call(std::uint8_t, Registers&) override { return false; }
  bool ReadMemory(std::uint16_t, std::uint16_t, std::uint8_t (&)[5]) override { return false; }
};

}  // namespace

InterruptService& HostInterrupts() {
  static NoInterrupts service;
  return service;
}

}  // namespace platform
