/*
 * Serves interrupt calls and five-byte memory reads from tables that the test fills beforehand,
 * and logs each request before looking it up, so unanswered ones are logged too.
 */
#include "support/scripted_interrupts.h"

#include <algorithm>

namespace test_support {

void ScriptedInterrupts::Answer(std::uint8_t vector, std::uint16_t ax,
                                const platform::Registers& out) {
  answers_[{vector, ax}] = out;
}

void ScriptedInterrupts::Memory(std::uint16_t segment, std::uint16_t offset,
                                std::string_view five_bytes) {
  // Shorter input is filled up with zeros, longer input is cut after five bytes.
  std::array<std::uint8_t, 5> bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < five_bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(five_bytes[i]);
  }
  memory_[{segment, offset}] = bytes;
}

bool ScriptedInterrupts::Call(std::uint8_t vector, platform::Registers& registers) {
  // Logged before the answer overwrites registers, so the record keeps the values that came in.
  calls_.push_back({vector, registers});
  const auto answer = answers_.find({vector, registers.ax});
  if (answer == answers_.end()) return echo_;
  registers = answer->second;
  return true;
}

bool ScriptedInterrupts::ReadMemory(std::uint16_t segment, std::uint16_t offset,
                                    std::uint8_t (&bytes)[5]) {
  reads_.push_back({segment, offset});
  const auto found = memory_.find({segment, offset});
  // The caller's buffer stays untouched when the address was not scripted.
  if (found == memory_.end()) return false;
  std::copy(found->second.begin(), found->second.end(), bytes);
  return true;
}

}  // namespace test_support
