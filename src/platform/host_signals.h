#pragma once
// What the removal of an unfinished file on a signal (signal_cleanup.cpp)
// needs of the host. On POSIX the handler runs on the interrupted thread;
// on Windows a console event's handler runs on a thread of its own, so
// what it shares with the program is atomic, never a plain flag.

namespace platform::host {

using EndingHandler = void (*)(int ending);

// Calls `handler` on an interrupt, a termination or a hang-up (a closed
// console), unless the program's parent ignores that event (nohup), and
// makes a write past the file-size limit fail instead of killing the
// program.
void InstallEndingHandler(EndingHandler handler);
// Ends the program as `ending` would have without the handler, so that the
// parent sees which one. Async-signal-safe.
[[noreturn]] void EndAs(int ending);
// Async-signal-safe: removes the file at `path`; true when it was removed.
bool RemoveNow(const char* path);
// Async-signal-safe: writes `text` to standard error.
void SayOnStandardError(const char* text);

}  // namespace platform::host
