#pragma once
// What the console event's handler (win32_process.cpp) needs of the
// console's drawing (win32_terminal.cpp).

namespace platform::win32 {

// The console as the shell should get it back when an event ends the
// program: colours and cursor as they were, the prompt on a fresh line below
// the picture, whichever way it was drawn. Safe on the handler's thread.
void RestoreConsoleForEnding();

}  // namespace platform::win32
