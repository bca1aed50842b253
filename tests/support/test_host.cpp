/*
 * Gives the tests one set of host operations, written once for Windows and once for POSIX, with
 * the helpers at the end shared by both. Supports tells a test whether the host has what it needs,
 * and Lacks words the reason when it does not; on Windows the missing operations are stubs with a
 * fixed answer or no effect. RunProgram starts a program with its output and error streams sent to
 * files, feeds it the file named by PipedInPath when input is asked for, waits for it and answers
 * its exit code, or -1.
 */
#include "support/test_host.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
// After <windows.h>, which it needs.
#include <psapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/host_calls.h"

namespace test_support {

namespace {

// Whether the file system of the temporary directory tells "a" from "A",
// found out once by making the one and looking for the other.
bool TemporaryDirectoryKeepsCase() {
  // The static is initialized on the first call only, so later calls touch no files.
  static const bool keeps_case = [] {
    namespace fs = std::filesystem;
    const std::string directory = MakeFreshDirectory("kalvoset-case-");
    // Without a directory to try in, names are taken to be case-sensitive.
    if (directory.empty()) return true;
    std::error_code error;
    fs::create_directory(fs::path(directory) / "a", error);
    // Only "a" was made, so finding "A" means that the file system treats the two names as one.
    const bool distinct = !fs::exists(fs::path(directory) / "A", error);
    fs::remove_all(directory, error);
    return distinct;
  }();
  return keeps_case;
}

}  // namespace

#ifdef _WIN32
void SetEnvironment(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}
// An empty value removes the variable on Windows.
void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }
std::tm LocalTimeOf(std::time_t moment) {
  std::tm local{};
  ::localtime_s(&local, &moment);
  return local;
}
bool RunsAsSuperuser() { return false; }
unsigned OwnUserId() { return 0; }
unsigned OwnGroupId() { return 0; }
bool MakeFifo(const std::string& /*path*/) { return false; }

// Windows has none of the POSIX staging: the tests that need it skip.
bool Supports(Capability capability) {
  // Without a default label a compiler can warn when an enumerator is missing here; the return
  // after the switch covers a value that matches no case.
  switch (capability) {
    case Capability::kFork:
    case Capability::kSignals:
    case Capability::kFifos:
    case Capability::kUserIds:
    case Capability::kPosixModes:
    case Capability::kSymlinks:
    case Capability::kPosixShell:
    case Capability::kResourceLimits:
    case Capability::kPosixDrives:
    case Capability::kDirectoryHandles:
    case Capability::kPosixNames:
      return false;
    case Capability::kCaseSensitiveNames:
      return TemporaryDirectoryKeepsCase();
  }
  return false;
}
// Nothing runs: neither exited nor signalled, which the caller's checks
// report.
ChildResult RunInChild(const std::function<void()>& /*body*/) { return {}; }
// Ends the process at once, without running exit handlers or flushing stdio buffers.
void ExitNow(int code) { ::_exit(code); }
bool WriteStandardOutput(std::string_view bytes) {
  // Descriptor 1 is written directly, past any stdio buffer, and a short write counts as failure.
  return ::_write(1, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
}
bool StandardOutputToClosedPipe() { return false; }
int SignalNumber(Signal signal) {
  switch (signal) {
    case Signal::kInterrupt:
      return SIGINT;
    case Signal::kTerminate:
      return SIGTERM;
    case Signal::kHangUp:
      // There is no number for a hang-up on this host; SignalHandlerOf turns the negative answer
      // into 0.
      return -1;
  }
  return -1;
}
// SIGINT and SIGTERM raised here would only call the C runtime's handler;
// the tests that raise signals skip on this host.
void RaiseSignal(Signal /*signal*/) {}
void IgnoreSignal(Signal /*signal*/) {}
// The C runtime keeps a handler per signal; reading it means setting it for
// a moment.
std::uintptr_t SignalHandlerOf(Signal signal) {
  const int number = SignalNumber(signal);
  if (number < 0) return 0;
  // Setting a handler returns the one before it, which the next line puts back; in between, the
  // default action is in force.
  const auto handler = std::signal(number, SIG_DFL);
  std::signal(number, handler);
  return reinterpret_cast<std::uintptr_t>(handler);
}
HostStatus StatusOf(const std::filesystem::path& path, bool follow) {
  namespace fs = std::filesystem;
  HostStatus status;
  std::error_code error;
  const fs::file_status kind = follow ? fs::status(path, error) : fs::symlink_status(path, error);
  // A path that is missing or cannot be examined is answered with the untouched status.
  if (error || !fs::exists(kind)) return status;
  status.found = true;
  status.is_link = fs::is_symlink(kind);
  status.is_directory = fs::is_directory(kind);
  struct _stat64 info {};
  // For a link the mode keeps its initial value.
  if (!status.is_link && ::_wstat64(path.c_str(), &info) == 0) {
    status.mode = static_cast<unsigned>(info.st_mode);
  }
  // The times from the file system itself: the C runtime's stat may not
  // reach past 2038.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0) {
    auto seconds = [](const FILETIME& time) {
      // A FILETIME comes as two 32-bit halves and counts 100-ns steps since 1601.
      const std::uint64_t ticks =
          (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
      // There are 11644473600 seconds between 1601 and 1970, so 116444736000000000 ticks give 0.
      // The cast to a signed type comes before the subtraction, so that times before 1970 come out
      // negative. Fractions of a second are dropped.
      return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
    };
    status.modified = seconds(data.ftLastWriteTime);
    status.accessed = seconds(data.ftLastAccessTime);
  }
  return status;
}
bool ChangeOwner(const std::string& /*path*/, unsigned /*user*/, unsigned /*group*/) {
  return false;
}
bool ChangeMode(const std::filesystem::path& path, unsigned mode) {
  // Of the mode only the owner's write bit matters: 0644 makes the file writable, 0444 makes it
  // read-only.
  return ::_wchmod(path.c_str(), (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD) == 0;
}
bool SetFileTimes(const std::filesystem::path& path, std::int64_t accessed, std::int64_t modified) {
  // The C runtime's utime opens no directory: the handle is asked for with
  // backup semantics, which does.
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  auto to_file_time = [](std::int64_t seconds) {
    // 100-ns steps since 1601.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
  };
  const FILETIME access_time = to_file_time(accessed);
  const FILETIME write_time = to_file_time(modified);
  // The null pointer leaves the creation time as it is.
  const bool set = ::SetFileTime(handle, nullptr, &access_time, &write_time) != 0;
  ::CloseHandle(handle);
  return set;
}
std::string RealPath(const std::string& path) {
  std::error_code error;
  // canonical needs the path to exist; a missing one gives the empty string.
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::string() : real.string();
}
long ProcessId() { return ::_getpid(); }
int SaveStandardInput() { return ::_dup(0); }
void RestoreStandardInput(int saved) {
  // A negative value means that SaveStandardInput had nothing to duplicate, so there is nothing to
  // put back.
  if (saved < 0) return;
  ::_dup2(saved, 0);
  ::_close(saved);
}
bool StandardInputFromPipe(const std::string& bytes) {
  int ends[2];
  // The bytes are written before anything reads them, so the pipe is asked for with room for them
  // all and some to spare. Binary mode keeps line ends unchanged.
  if (::_pipe(ends, static_cast<unsigned>(bytes.size() + 4096), _O_BINARY) != 0) return false;
  const bool written = ::_write(ends[1], bytes.data(), static_cast<unsigned>(bytes.size())) ==
                       static_cast<int>(bytes.size());
  ::_close(ends[1]);
  // The writing end is already closed, so a reader meets the end of input after the last byte.
  // Unlike the POSIX call, _dup2 answers 0 on success, not the descriptor.
  const bool moved = ::_dup2(ends[0], 0) == 0;
  ::_close(ends[0]);
  return written && moved;
}
bool CloseStandardInput() { return ::_close(0) == 0; }
// NUL is the one character device a guard opens.
bool StandardInputIsTheNullDevice() {
  struct _stat64 status {};
  return ::_fstat64(0, &status) == 0 && (status.st_mode & _S_IFCHR) != 0;
}
bool ChangeWorkingDirectory(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::current_path(path, error);
  return !error;
}

int RunShellLine(const std::string& /*line*/) { return -1; }

namespace {

// The peak working set of the programs RunProgram waited for; -1 while no
// host answer was above 0 (Wine answers 0 for a process that has ended).
std::int64_t largest_child_kib = -1;

}  // namespace

std::int64_t LargestChildMemoryKib() { return largest_child_kib; }
const char* const kNullDevice = "NUL";
std::string ExecutableName(const std::string& path) { return path + ".exe"; }

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. Because the size is passed explicitly, no terminating null is
  // counted, and the second call fills exactly this many characters.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

// One argument as the C runtime's parser (CommandLineToArgvW) reads it
// back: quoted when it holds a blank or a quote or is empty; backslashes
// doubled where a quote follows them.
std::wstring QuotedArgument(const std::wstring& argument) {
  // An empty argument has to be quoted as well, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  // Counts the backslashes held back until the next character shows whether they need doubling.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote: a\"b is written
    // as a\\\"b inside the outer quotes. Before any other character they are written as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE OpenForChild(const std::string& path, bool writing) {
  // TRUE makes the handle inheritable; without it the child could not use it as a stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // For writing, output left by an earlier run is truncated; for reading, the file must exist. The
  // sharing flags let others open, write or delete the file meanwhile.
  return ::CreateFileW(Wide(path).c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The variable set for one run and put back after it.
class ScopedVariable {
 public:
  explicit ScopedVariable(const std::string& assignment) {
    const std::size_t equals = assignment.find('=');
    // Text without "=", the empty string included, leaves name_ empty, and the destructor then
    // changes nothing.
    if (equals == std::string::npos) return;
    name_ = Wide(assignment.substr(0, equals));
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old, 32768);
    // The call answers 0 when it has no value to give and the needed size when the buffer is too
    // small; in both cases there is no copied value to keep.
    had_ = length > 0 && length < 32768;
    if (had_) old_.assign(old, length);
    ::SetEnvironmentVariableW(name_.c_str(), Wide(assignment.substr(equals + 1)).c_str());
  }
  ~ScopedVariable() {
    // A null value removes the variable, which is how one that was not there before is put back.
    if (!name_.empty()) ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr);
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  bool had_ = false;
  std::wstring old_;
};

}  // namespace

int RunProgram(const ProgramRun& run) {
  // CreateProcessW gets no environment block below, so the child inherits this process's
  // variables. The assignment is therefore made here, and it is undone on every return.
  const ScopedVariable variable(run.environment);
  std::wstring command_line = QuotedArgument(Wide(run.program));
  for (const std::string& arg : run.args) command_line += L" " + QuotedArgument(Wide(arg));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE feed = INVALID_HANDLE_VALUE;  // the pipe's end written here
  if (!run.piped_in.empty()) {
    // The pipe is made with both ends inheritable, and the writing end is then taken out of
    // inheritance. If the child held that end too, it would never see the end of its own input.
    if (::CreatePipe(&input, &feed, &inherit, 0) == 0) return -1;
    ::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
  } else {
    input = OpenForChild(kNullDevice, false);
  }
  const HANDLE output = OpenForChild(run.out, true);
  const HANDLE error = OpenForChild(run.err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  const std::wstring program = Wide(run.program);
  const std::wstring directory = Wide(run.directory);
  // Under Wine a start fails now and then with ERROR_INTERNAL_ERROR, and
  // the next try succeeds.
  bool started = false;
  if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
      error != INVALID_HANDLE_VALUE) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) ::Sleep(50);
      // The command line is passed as a writable buffer because CreateProcessW may change it.
      // Inheritance is on so that the stream handles reach the child.
      started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                                 &process) != 0;
      // Any other error is final; only the passing one is tried again, five attempts at most with
      // 50 ms between them.
      if (started || ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
  }
  // The child has its own copies by now. Keeping the reading end of the pipe open here would stop
  // the writes below from failing once the child no longer reads.
  for (const HANDLE handle : {input, output, error}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  if (feed != INVALID_HANDLE_VALUE) {
    // Fed whole, or until the program stops reading (its end closes).
    if (started) {
      const std::string bytes = [&] {
        std::ifstream in(PipedInPath(run), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }();
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        DWORD written = 0;
        // At most 64 KiB go out at a time: 150000 bytes are sent as 65536, 65536 and 18928.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 65536));
        if (::WriteFile(feed, bytes.data() + sent, chunk, &written, nullptr) == 0) break;
        sent += written;
      }
    }
    ::CloseHandle(feed);
  }
  // The feed is closed before the wait, since a program that reads to the end of its input would
  // otherwise not finish.
  if (!started) return -1;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  PROCESS_MEMORY_COUNTERS memory{};
  // The process has ended, but its open handle still gives access to its counters. The peak is in
  // bytes, so 2097152 is kept as 2048 KiB, and only if it exceeds that of earlier runs.
  if (::K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) != 0 &&
      memory.PeakWorkingSetSize > 0) {
    largest_child_kib =
        std::max(largest_child_kib, static_cast<std::int64_t>(memory.PeakWorkingSetSize / 1024));
  }
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(process.hProcess, &code) != 0;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Codes above the range of int come out negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  return known ? static_cast<int>(code) : -1;
}
#else
void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}
void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }
std::tm LocalTimeOf(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}
bool RunsAsSuperuser() { return ::geteuid() == 0; }
unsigned OwnUserId() { return ::geteuid(); }
unsigned OwnGroupId() { return ::getegid(); }
bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool Supports(Capability capability) {
  switch (capability) {
    case Capability::kFork:
    case Capability::kSignals:
    case Capability::kFifos:
    case Capability::kUserIds:
    case Capability::kPosixModes:
    case Capability::kSymlinks:
    case Capability::kPosixShell:
    case Capability::kResourceLimits:
    case Capability::kPosixDrives:
    case Capability::kDirectoryHandles:
    case Capability::kPosixNames:
      return true;
    case Capability::kCaseSensitiveNames:
      return TemporaryDirectoryKeepsCase();
  }
  return false;
}

// Runs the body in a forked copy of the test and collects what it writes to standard output.
// Changes the body makes to memory stay in the copy, so results come back only as output, exit
// code or signal. If the pipe or the fork fails, the untouched result is returned.
ChildResult RunInChild(const std::function<void()>& body) {
  ChildResult result;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    // A body is expected to end the process itself; one that returns is given exit code 99. _exit
    // keeps the copy from running the test program's exit handlers.
    body();
    ::_exit(99);
  }
  ::close(pipe_ends[1]);
  if (child < 0) {
    ::close(pipe_ends[0]);
    return result;
  }
  char buffer[4096];
  // The read ends when no writing end is left open, which is why the parent closed its own above.
  // Reading comes before waitpid because a child with more output than the pipe holds would
  // otherwise block and never end.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code and the signal number each have a meaning only in their own case, so the other
  // one gets -1 or 0.
  result.exited = WIFEXITED(status);
  result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
  result.signalled = WIFSIGNALED(status);
  result.signal_number = result.signalled ? WTERMSIG(status) : 0;
  return result;
}
void ExitNow(int code) { ::_exit(code); }
bool WriteStandardOutput(std::string_view bytes) {
  return ::write(STDOUT_FILENO, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
// With the reading end closed, the next write to standard output raises SIGPIPE, or fails with
// EPIPE when that signal is ignored.
bool StandardOutputToClosedPipe() {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  ::close(pipe_ends[0]);
  const bool moved = ::dup2(pipe_ends[1], STDOUT_FILENO) == STDOUT_FILENO;
  ::close(pipe_ends[1]);
  return moved;
}
int SignalNumber(Signal signal) {
  switch (signal) {
    case Signal::kInterrupt:
      return SIGINT;
    case Signal::kTerminate:
      return SIGTERM;
    case Signal::kHangUp:
      return SIGHUP;
  }
  return -1;
}
void RaiseSignal(Signal signal) { ::raise(SignalNumber(signal)); }
void IgnoreSignal(Signal signal) { ::signal(SignalNumber(signal), SIG_IGN); }
std::uintptr_t SignalHandlerOf(Signal signal) {
  // A null new action only asks for the current one, so the handler is never replaced, even for a
  // moment.
  struct sigaction action {};
  ::sigaction(SignalNumber(signal), nullptr, &action);
  return reinterpret_cast<std::uintptr_t>(action.sa_handler);
}
HostStatus StatusOf(const std::filesystem::path& path, bool follow) {
  HostStatus status;
  struct stat info {};
  // lstat describes a link itself, stat what it points to; is_link can therefore be true only when
  // follow is false.
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return status;
  status.found = true;
  status.mode = info.st_mode;
  status.user = info.st_uid;
  status.group = info.st_gid;
  status.modified = info.st_mtime;
  status.accessed = info.st_atime;
  status.is_link = S_ISLNK(info.st_mode);
  status.is_directory = S_ISDIR(info.st_mode);
  return status;
}
bool ChangeOwner(const std::string& path, unsigned user, unsigned group) {
  return ::chown(path.c_str(), user, group) == 0;
}
bool ChangeMode(const std::filesystem::path& path, unsigned mode) {
  return ::chmod(path.c_str(), mode) == 0;
}
bool SetFileTimes(const std::filesystem::path& path, std::int64_t accessed, std::int64_t modified) {
  // utimensat takes the access time first, then the modification time; the nanoseconds are set to
  // zero.
  const timespec times[2] = {{static_cast<time_t>(accessed), 0},
                             {static_cast<time_t>(modified), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}
long ProcessId() { return ::getpid(); }
int SaveStandardInput() { return ::dup(STDIN_FILENO); }
void RestoreStandardInput(int saved) {
  if (saved < 0) return;
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}
bool StandardInputFromPipe(const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  // Nothing reads yet, so the bytes have to fit into the pipe's buffer; a blocking write of more
  // would wait for a reader.
  const bool written =
      ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(ends[1]);
  const bool moved = ::dup2(ends[0], STDIN_FILENO) == STDIN_FILENO;
  ::close(ends[0]);
  return written && moved;
}
bool CloseStandardInput() { return ::close(STDIN_FILENO) == 0; }
bool StandardInputIsTheNullDevice() {
  struct stat status {};
  struct stat null_status {};
  // Comparing device numbers recognizes the null device itself, whatever path it was opened by,
  // and tells it from a terminal, which is a character device too.
  return ::fstat(STDIN_FILENO, &status) == 0 && ::stat("/dev/null", &null_status) == 0 &&
         S_ISCHR(status.st_mode) && status.st_rdev == null_status.st_rdev;
}
bool ChangeWorkingDirectory(const std::filesystem::path& path) {
  return ::chdir(path.c_str()) == 0;
}

int RunShellLine(const std::string& line) {
  const int status = std::system(line.c_str());
  // The shell's status is unpacked into its exit code; a shell ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
const char* const kNullDevice = "/dev/null";
std::int64_t LargestChildMemoryKib() {
  // This covers children that have ended and been waited for, and the peak is that of the largest
  // one, not a sum.
  rusage usage{};
  return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : -1;
}
std::string ExecutableName(const std::string& path) { return path; }

int RunProgram(const ProgramRun& run) {
  // The child's streams and working directory as posix_spawn's file
  // actions, without a shell (the working directory's action is glibc's
  // since 2.29, and macOS's since 10.15).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int feed[2] = {-1, -1};
  if (!run.piped_in.empty()) {
    // Neither end stays open in the child but as its standard input (no
    // pipe2 on macOS).
    if (::pipe(feed) != 0) return -1;
    ::fcntl(feed[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(feed[1], F_SETFD, FD_CLOEXEC);
    // The duplicate made in the child does not inherit close-on-exec, so standard input stays open
    // while both original ends close.
    posix_spawn_file_actions_adddup2(&actions, feed[0], STDIN_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. The output files are opened before the
  // directory changes, so relative paths for them start from the test's own directory.
  if (!run.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    // The comparison includes the "=", so that only the same name is replaced: "LANG=C" drops
    // "LANG=en" but keeps "LANGUAGE=en".
    const std::size_t equals = run.environment.find('=');
    if (equals != std::string::npos &&
        entry.substr(0, equals + 1) == run.environment.substr(0, equals + 1))
      continue;
    environment.emplace_back(entry);
  }
  if (!run.environment.empty()) environment.push_back(run.environment);
  std::vector<char*> environment_pointers;
  // Pointers are taken only once the vector is complete, because growing it could move the strings
  // they point into.
  for (std::string& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
  // By convention the first argument is the program itself, followed by the caller's arguments.
  std::vector<std::string> words{run.program};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn returns the error number directly, with 0 for success.
  const int spawned = ::posix_spawn(&child, run.program.c_str(), &actions, nullptr, argv.data(),
                                    environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The reading end is closed here first; while the test held it, a write after the child stopped
  // reading would block instead of failing.
  if (feed[0] >= 0) {
    ::close(feed[0]);
    if (spawned == 0) {
      // Fed whole, or until the program stops reading: a write to a pipe
      // nobody reads fails with EPIPE instead of ending the test.
      const std::string bytes = [&] {
        std::ifstream in(PipedInPath(run), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }();
      struct sigaction ignore {};
      struct sigaction before {};
      // SIGPIPE is ignored only after the spawn, since an ignored signal stays ignored across exec
      // and the program would inherit that. The earlier action is put back once the feed is
      // closed.
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &before);
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t written = ::write(feed[1], bytes.data() + sent, bytes.size() - sent);
        // An interrupted write that sent nothing is tried again; other failures end the feeding,
        // but the program is still waited for.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        sent += static_cast<std::size_t>(written);
      }
      ::close(feed[1]);
      ::sigaction(SIGPIPE, &before, nullptr);
    } else {
      ::close(feed[1]);
    }
  }
  if (spawned != 0) return -1;
  int status = 0;
  // A signal arriving in the test may interrupt the wait, which is then taken up again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program ended by a signal has no exit code and is answered with -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string Lacks(Capability capability) {
  switch (capability) {
    case Capability::kFork:
      return "needs fork: this host starts no copy of the running test";
    case Capability::kSignals:
      return "needs POSIX signals (hang-up, a raised signal ending the process)";
    case Capability::kFifos:
      return "needs FIFOs in the file system";
    case Capability::kUserIds:
      return "needs numeric user and group ids and a change of owner";
    case Capability::kPosixModes:
      return "needs POSIX permission bits (modes, umask) kept by the file system";
    case Capability::kSymlinks:
      return "needs symbolic links that an unprivileged test can make";
    case Capability::kPosixShell:
      return "needs a POSIX shell and its tools for the shell line";
    case Capability::kResourceLimits:
      return "needs per-process resource limits (ulimit)";
    case Capability::kPosixDrives:
      return "on POSIX only drive C (the home) is a drive unless mapped; here every letter is "
             "the host's drive";
    case Capability::kCaseSensitiveNames:
      return "needs a file system where names that differ in case are different files";
    case Capability::kDirectoryHandles:
      return "needs files made relative to a held directory handle (openat)";
    case Capability::kPosixNames:
      return "stages names this host keeps no file of (\\, :, *, ?, CON, a trailing dot)";
  }
  return "needs what this host lacks";
}

std::filesystem::path PipedInPath(const ProgramRun& run) {
  const std::u8string name(run.piped_in.begin(), run.piped_in.end());
  const std::u8string directory(run.directory.begin(), run.directory.end());
  // A relative piped_in is looked up in the run's directory, an absolute one replaces it, and with
  // an empty directory the name stands alone.
  return std::filesystem::path(directory) / std::filesystem::path(name);
}

std::tm LocalModificationTime(const std::string& path) {
  platform::FileStatus status;
  // A failed lookup gives a zeroed time, recognizable by day 0 of the month, which no real date
  // has.
  if (platform::RealHostCalls().Stat(path.c_str(), status) != 0) return std::tm{};
  return LocalTimeOf(static_cast<std::time_t>(status.modified_seconds));
}

std::string MakeFreshDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  // The random name keeps tests running side by side apart; a clash only costs one of the 100
  // attempts.
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / (prefix + std::to_string(random() % 1000000000000ULL));
    // create_directory answers false for a name that exists: try another.
    if (fs::create_directory(candidate, error)) {
      // Only the owner keeps access, whatever the umask allowed when the directory was made.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      // Links in the temporary path are resolved so that the answer can be compared with paths the
      // system reports; if that fails, the unresolved path still names the directory.
      const fs::path physical = fs::canonical(candidate, error);
      return error ? candidate.string() : physical.string();
    }
    // An error other than a taken name would most likely meet the next attempt too, so the search
    // stops.
    if (error) return {};
  }
  return {};
}

}  // namespace test_support
