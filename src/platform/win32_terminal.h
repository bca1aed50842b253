#pragma once
// What the console event's handler (win32_process.cpp) and the ends of the
// program need of the console (win32_terminal.cpp).

namespace platform::win32 {

// The console as the shell should get it back when an event ends the
// program: colours and cursor as they were, the prompt on a fresh line below
// the picture, whichever way it was drawn. Safe on the handler's thread.
void RestoreConsoleForEnding();

// The program's output is UTF-8 bytes: where standard output or error is a
// console, its output code page becomes UTF-8 until the program ends, so
// that a name printed reads as it was given. At start-up, before the console
// events' handler.
void ConsoleOutputInUtf8();
// The console's output code page as it was before ConsoleOutputInUtf8, at
// every end: the end of main, a console event, no memory. Safe on the
// handler's thread, and more than once.
void GiveConsoleCodePageBack();

}  // namespace platform::win32
