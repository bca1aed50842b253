#pragma once
// Software interrupts at register level, and the read of a few bytes of
// real-mode memory. This host has no DOS, BIOS or multiplex services, so the
// host backend carries out no call; tests script a fake.
#include <cstdint>

namespace platform {

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t di = 0;
  std::uint16_t es = 0;
};

class InterruptService {
 public:
  virtual ~InterruptService() = default;
  // Answers false when the call cannot be carried out; `registers` then
  // stays as it was.
  virtual bool Call(std::uint8_t vector, Registers& registers) = 0;
  // Reads five bytes at segment:offset; false when it cannot.
  virtual bool ReadMemory(std::uint16_t segment, std::uint16_t offset,
                          std::uint8_t (&bytes)[5]) = 0;
};

InterruptService& HostInterrupts();

}  // namespace platform
