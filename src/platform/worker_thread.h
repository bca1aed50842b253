#pragma once
// Threads that work beside the program's own: a decode ahead, an encoder's
// match search.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/event_counter.h"

namespace platform {

// Starts `run(context)` on a new thread into `thread`. Signals keep going
// to the program's own thread, whose handlers expect them: the new one
// starts with every signal blocked. False when no thread can be had (the
// library reports that by throwing); the caller then does the work itself.
bool StartWorkerThread(std::thread& thread, void (*run)(void* context), void* context);

// A thread that does one piece of work per request, beside the thread that
// asks: the asker writes the work's inputs, calls Request(), goes on with
// its own, and calls Wait() before it reads the outputs or changes the
// inputs. The counters' locks order the two. Without a thread (Start
// answered false) the asker does the work itself.
class RequestWorker {
 public:
  RequestWorker() = default;
  ~RequestWorker();
  RequestWorker(const RequestWorker&) = delete;
  RequestWorker& operator=(const RequestWorker&) = delete;

  // Starts the thread that runs `work(context)` once per request.
  bool Start(void (*work)(void* context), void* context);
  bool Running() const { return thread_.joinable(); }
  void Request();
  // Until every request so far is done.
  void Wait();

 private:
  static void Serve(void* worker);

  void (*work_)(void*) = nullptr;
  void* context_ = nullptr;
  EventCounter requested_;
  EventCounter finished_;
  std::uint32_t requests_ = 0;  // the asker's own count
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform
