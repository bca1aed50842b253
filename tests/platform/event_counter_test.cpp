#include "platform/event_counter.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

// The hand-off the encoder's match finder makes once per chunk, many times
// over: with a waiter that is never woken this blocks at round 0.
TEST(EventCounterTest, PingPongBetweenTwoThreadsFinishesEveryRound) {
  constexpr std::uint32_t kRounds = 20000;
  EventCounter requested;
  EventCounter finished;
  std::uint32_t served_rounds = 0;
  std::thread server([&] {
    for (std::uint32_t seen = 0; seen < kRounds;) {
      seen = requested.WaitPast(seen);
      ++served_rounds;  // published to the client by the lock in Store
      finished.Store(seen);
    }
  });
  for (std::uint32_t round = 1; round <= kRounds; ++round) {
    requested.Advance();
    finished.WaitFor(round);
  }
  server.join();
  EXPECT_EQ(served_rounds, kRounds);
  EXPECT_EQ(finished.Value(), kRounds);
}

TEST(EventCounterTest, WaitPastAnswersAtOnceWhenTheCountHasMoved) {
  EventCounter counter;
  counter.Advance();
  counter.Advance();
  EXPECT_EQ(counter.WaitPast(0), 2u);
  counter.WaitFor(2);
}

}  // namespace
}  // namespace platform
