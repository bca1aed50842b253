#pragma once
// What the tests' own set-up needs of the host, on POSIX and on Windows:
// environment variables, a fresh private directory, local time; what the
// host can stage at all (a test that needs what it lacks skips, saying why);
// and the POSIX-only staging (child processes, signals, modes, owners)
// behind calls that the test bodies make on every host.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
// A new directory under the host's temporary directory, its name starting
// with `prefix`; empty when none can be made.
std::string MakeFreshDirectory(const std::string& prefix);
std::tm LocalTimeOf(std::time_t moment);
// The local time of the file's modification; all zeros when it cannot be
// read.
std::tm LocalModificationTime(const std::string& path);
// Whether the tests run with the superuser's rights (never on a host
// without user ids).
bool RunsAsSuperuser();
// The user and group running the tests (0 on a host without numbers).
unsigned OwnUserId();
unsigned OwnGroupId();
// Makes a FIFO at `path`; false on a host without them (Windows), where
// the tests that need one skip.
bool MakeFifo(const std::string& path);

// What a test may need of the host beyond files and directories.
enum class Capability {
  kFork,                // a child process that runs part of the test itself
  kSignals,             // POSIX signals: hang-up, raise ending the process, handlers
  kFifos,               // named pipes in the file system
  kUserIds,             // numeric owners and groups, and giving a file another one
  kPosixModes,          // permission bits beyond read-only, the umask, modes kept
  kSymlinks,            // symbolic links that an unprivileged test may make
  kPosixShell,          // sh and the usual tools, for shell lines a test runs
  kResourceLimits,      // per-process limits such as the file size (ulimit -f)
  kPosixDrives,         // only drive C (the home) is a drive unless mapped
  kCaseSensitiveNames,  // names that differ in case are different files (asked
                        // of the temporary directory's file system)
  kDirectoryHandles,    // files made relative to a held directory (openat)
  kPosixNames,          // any byte but "/" in a name: "\", ":", "*", CON, a
                        // trailing dot
};
bool Supports(Capability capability);
// Why a test that needs `capability` skips on this host.
std::string Lacks(Capability capability);

// Ends the test as skipped, with the reason printed, when the host lacks
// `capability`; for the test body or a fixture's SetUp (GoogleTest's
// GTEST_SKIP: the test includes <gtest/gtest.h>).
#define SKIP_UNLESS_HOST_SUPPORTS(capability)                                                     \
  do {                                                                                            \
    if (!::test_support::Supports(capability)) GTEST_SKIP() << ::test_support::Lacks(capability); \
  } while (false)

// How a child process ended and what it wrote to standard output.
struct ChildResult {
  bool exited = false;  // by exit, with `exit_code`
  int exit_code = -1;
  bool signalled = false;  // by a signal, `signal_number`
  int signal_number = 0;
  std::string output;
};
// Runs `body` in a forked child whose standard output is a pipe read here
// (needs Capability::kFork).
ChildResult RunInChild(const std::function<void()>& body);
// Ends the process at once with `code`, skipping exit handlers.
[[noreturn]] void ExitNow(int code);
// Writes `bytes` to standard output unbuffered; false when it failed.
bool WriteStandardOutput(std::string_view bytes);
// Makes standard output a pipe whose reading end is closed (needs kFork:
// for a child).
bool StandardOutputToClosedPipe();

// The signals the tests send (needs Capability::kSignals).
enum class Signal { kInterrupt, kTerminate, kHangUp };
int SignalNumber(Signal signal);
void RaiseSignal(Signal signal);
void IgnoreSignal(Signal signal);
// The handler installed for `signal`, as an identity to compare.
std::uintptr_t SignalHandlerOf(Signal signal);

// What stat (or lstat, when `follow` is false) tells of a path; the mode
// holds the POSIX type and permission bits, owner and group are 0 on a host
// without numbers (Windows), and so is everything of a link there.
struct HostStatus {
  bool found = false;
  unsigned mode = 0;
  unsigned user = 0;
  unsigned group = 0;
  std::int64_t modified = 0;  // seconds since 1970
  std::int64_t accessed = 0;
  bool is_link = false;
  bool is_directory = false;
};
HostStatus StatusOf(const std::filesystem::path& path, bool follow = true);
// Gives `path` another owner and group (needs kUserIds).
bool ChangeOwner(const std::string& path, unsigned user, unsigned group);
// Sets the permission bits (on Windows only the owner's write bit counts:
// read-only or not).
bool ChangeMode(const std::filesystem::path& path, unsigned mode);
// Sets the access and modification times, in seconds since 1970.
bool SetFileTimes(const std::filesystem::path& path, std::int64_t accessed, std::int64_t modified);
// The working directory becomes `path`.
bool ChangeWorkingDirectory(const std::filesystem::path& path);
// Standard input saved (a new handle for it, or -1), replaced, put back.
int SaveStandardInput();
void RestoreStandardInput(int saved);
// Standard input becomes a pipe holding `bytes`, closed for writing (the
// bytes fit the pipe's buffer).
bool StandardInputFromPipe(const std::string& bytes);
bool CloseStandardInput();
// Whether standard input is open on the null device.
bool StandardInputIsTheNullDevice();
// The path with every link resolved; empty when it does not resolve.
std::string RealPath(const std::string& path);
// The process's id, for names that runs side by side keep apart.
long ProcessId();

// A program started from a test: its arguments, where it runs, and where
// its standard streams come from and go.
struct ProgramRun {
  std::string program;  // the executable's path
  std::vector<std::string> args;
  std::string directory;    // the working directory it starts in
  std::string piped_in;     // a file sent through a pipe into standard input; empty:
                            // the test's own (the null device on Windows)
  std::string out;          // the file that receives standard output
  std::string err;          // the file that receives standard error
  std::string environment;  // one assignment "NAME=value" for the run, or empty
};
// The file sent into standard input, taken from the run's directory.
std::filesystem::path PipedInPath(const ProgramRun& run);
// Starts the program through the host's own process call (posix_spawn on
// POSIX, CreateProcessW on Windows) and waits for it: its exit code, -1
// when it did not exit normally or could not start.
int RunProgram(const ProgramRun& run);
// Runs `line` with sh (needs Capability::kPosixShell): its exit code, -1
// when it did not exit normally.
int RunShellLine(const std::string& line);
// The most memory any program started by RunProgram held at once, in KiB
// (the peak resident set, or on Windows the peak working set); -1 when the
// host does not tell, as Wine does not.
std::int64_t LargestChildMemoryKib();
// The host's name of an executable built as `path` ("name.exe" on Windows).
std::string ExecutableName(const std::string& path);
// The host's null device, for standard streams that go nowhere.
extern const char* const kNullDevice;

}  // namespace test_support
