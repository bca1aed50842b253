#pragma once
// kalvoarc as a library: the command line, run in-process by the program's
// main and by tests.

namespace kalvoarc {

// Parses the command line and runs its command; answers the exit code
// (commands.h). Writes to standard output and standard error.
int RunCommandLine(int argc, char** argv);

// As coreutils' close_stdout: output that never arrived is an error, found
// when the buffers are flushed and standard output closed at the latest.
// Answers `code`, or 2 after such an error. The last call of the program.
int FinishOutput(int code);

}  // namespace kalvoarc
