/*
 * Checks that the host's interrupt object refuses the calls and the memory read it is given here,
 * and leaves the caller's registers and buffer as they were.
 */
#include "platform/interrupts.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HostInterruptsTest, NoCallCanBeCarriedOutAndNothingChanges) {
  Registers registers{0x1600, 2, 3, 4, 5, 6};
  for (const int vector : {0x15, 0x21, 0x2F}) {
    EXPECT_FALSE(HostInterrupts().Call(static_cast<std::uint8_t>(vector), registers));
  }
  EXPECT_EQ(registers.ax, 0x1600);
  EXPECT_EQ(registers.bx, 2);
  EXPECT_EQ(registers.es, 6);
  std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(HostInterrupts().ReadMemory(0xF000, 0xFFF5, bytes));
  EXPECT_EQ(bytes[0], 1);
}

}  // namespace
}  // namespace platform
