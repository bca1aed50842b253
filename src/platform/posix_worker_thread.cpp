/*
 * Starts a thread with all blockable signals masked, since it inherits its creator's mask; the
 * creator's own mask returns afterwards, even when creation throws.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/worker_thread.h"

namespace platform {

bool StartWorkerThread(std::thread& thread, void (*run)(void* context), void* context) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    thread = std::thread(run, context);
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace platform
