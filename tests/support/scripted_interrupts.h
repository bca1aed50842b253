#pragma once
// A scripted stand-in for the DOS, BIOS and multiplex services: each
// (vector, AX going in) gets the registers that come back, memory reads get
// scripted bytes, and every call is recorded with the registers it was given.
// A call or read that was not scripted cannot be carried out (answers false),
// as on a host without these services, unless echoing is switched on.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/interrupts.h"

namespace test_support {

class ScriptedInterrupts : public platform::InterruptService {
 public:
  struct CallRecord {
    std::uint8_t vector;
    platform::Registers in;
  };
  struct ReadRecord {
    std::uint16_t segment;
    std::uint16_t offset;
  };

  // The registers the service hands back for `vector` called with `ax`.
  void Answer(std::uint8_t vector, std::uint16_t ax, const platform::Registers& out);
  // Five bytes at segment:offset (exactly that address, no aliasing).
  void Memory(std::uint16_t segment, std::uint16_t offset, std::string_view five_bytes);
  // Unscripted calls are carried out and leave the registers unchanged, as a
  // service that does not know the function would.
  void EchoUnscripted(bool echo) { echo_ = echo; }

  bool Call(std::uint8_t vector, platform::Registers& registers) override;
  bool ReadMemory(std::uint16_t segment, std::uint16_t offset, std::uint8_t (&bytes)[5]) override;

  const std::vector<CallRecord>& Calls() const { return calls_; }
  const std::vector<ReadRecord>& Reads() const { return reads_; }

 private:
  std::map<std::pair<std::uint8_t, std::uint16_t>, platform::Registers> answers_;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::array<std::uint8_t, 5>> memory_;
  std::vector<CallRecord> calls_;
  std::vector<ReadRecord> reads_;
  bool echo_ = false;
};

}  // namespace test_support
