#pragma once
// What the program's terminal (terminal.cpp) needs of the host: whether a
// handle is a terminal that takes the escape sequences the drawing uses,
// its size, the modes the program types in, and a monotonic clock. The
// mode calls are made from signal handlers too: async-signal-safe.

#include "platform/console_cells.h"
#include "platform/terminal.h"

namespace platform::host {

bool IsTerminal(HostHandle handle);
// Whether two handles, both terminals, are the one terminal.
bool SameTerminal(HostHandle first, HostHandle second);
// The width of the terminal on `handle`; 0 when unknown.
int TerminalColumns(HostHandle handle);
// Standard output is a terminal that the drawing's escape sequences
// (colours, cursor moves) work on; on a host that must switch them on,
// this switches them on.
bool StandardOutputCanDraw();
// After StandardOutputCanDraw: standard output's console when it is drawn
// by cells (a console that takes no escape sequences), else null.
CellConsole* StandardOutputCells();
// The size of the terminal on standard output; zeros when unknown.
TerminalSize StandardOutputSize();
// Keys typed while the picture is shown neither print into it nor wait
// for a line: the shell's modes are saved and the program's set.
void TakeTerminalModes();
// The shell's modes back, keys typed meanwhile dropped; the program's are
// no longer wanted.
void GiveTerminalModesBack();
// The shell's modes back for a stop; the program's still wanted.
void LendTerminalModes();
// The program's modes again after a stop; true when they are wanted.
bool RetakeTerminalModes();
long long MonotonicNanoseconds();

}  // namespace platform::host
