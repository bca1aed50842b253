#pragma once
// Threads that work beside the program's own: a decode ahead, an encoder's
// match search.

#include <thread>

namespace platform {

// Starts `run(context)` on a new thread into `thread`. Signals keep going
// to the program's own thread, whose handlers expect them: the new one
// starts with every signal blocked. False when no thread can be had (the
// library reports that by throwing); the caller then does the work itself.
bool StartWorkerThread(std::thread& thread, void (*run)(void* context), void* context);

}  // namespace platform
