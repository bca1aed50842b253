#pragma once
// A counter that one thread advances and another waits on, the hand-off
// between a worker and the thread it serves. It is a mutex and a condition
// variable, which every host's thread library has: std::atomic::wait was
// used first and never woke its waiter under mingw-w64's libstdc++.
// Hand-offs here happen per chunk of work, never per byte, so the lock
// costs nothing measurable.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class EventCounter {
 public:
  // Adds one and wakes every waiter.
  void Advance() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++value_;
    }
    changed_.notify_all();
  }

  // Sets the count (never lower than a waiter has seen, by the caller's
  // protocol) and wakes every waiter.
  void Store(std::uint32_t value) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      value_ = value;
    }
    changed_.notify_all();
  }

  std::uint32_t Value() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

  // Blocks until the count differs from `seen` and answers it.
  std::uint32_t WaitPast(std::uint32_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return value_ != seen; });
    return value_;
  }

  // Blocks until the count equals `wanted`.
  void WaitFor(std::uint32_t wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return value_ == wanted; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t value_ = 0;
};

}  // namespace platform
