/*
 * Runs work on a thread driven by two counters: Request advances one, which wakes Serve; Serve
 * does the work and stores the count it reached in the other, where Wait looks for it.
 */
#include "platform/worker_thread.h"

namespace platform {

RequestWorker::~RequestWorker() {
  if (!thread_.joinable()) return;
  // Set before Request, so that the woken thread returns without working again.
  stop_.store(true, std::memory_order_relaxed);
  Request();
  thread_.join();
}

bool RequestWorker::Start(void (*work)(void* context), void* context) {
  work_ = work;
  context_ = context;
  return StartWorkerThread(thread_, &Serve, this);
}

void RequestWorker::Request() {
  ++requests_;
  requested_.Advance();
}

void RequestWorker::Wait() {
  if (thread_.joinable()) finished_.WaitFor(requests_);
}

void RequestWorker::Serve(void* worker) {
  auto& self = *static_cast<RequestWorker*>(worker);
  for (std::uint32_t served = 0;;) {
    served = self.requested_.WaitPast(served);
    if (self.stop_.load(std::memory_order_relaxed)) return;
    self.work_(self.context_);
    self.finished_.Store(served);
  }
}

}  // namespace platform
