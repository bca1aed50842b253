#include "platform/worker_thread.h"

namespace platform {

// Console events come on a thread of their own: there is nothing to block.
bool StartWorkerThread(std::thread& thread, void (*run)(void* context), void* context) {
  try {
    thread = std::thread(run, context);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace platform
