#include "support/scripted_interrupts.h"

#include <algorithm>

namespace test_support {

void ScriptedInterrupts::Answer(std::uint8_t vector, std::uint16_t ax,
                                const platform::Registers& out) {
  answers_[{vector, ax}] = out;
}

void ScriptedInterrupts::Memory(std::uint16_t segment, std::uint16_t offset,
                                std::string_view five_bytes) {
  std::vector<std::uint8_t> bytes(5, 0);
  std::copy_n(five_bytes.begin(), std::min<std::size_t>(five_bytes.size(), 5), bytes.begin());
  memory_[{segment, offset}] = bytes;
}

bool ScriptedInterrupts::Call(std::uint8_t vector, platform::Registers& registers) {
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
  if (found == memory_.end()) return false;
  std::copy(found->second.begin(), found->second.end(), bytes);
  return true;
}

}  // namespace test_support
