// Start and end of the program on the host.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/shown_name.h"

namespace platform {

namespace {

// The screen as the shell should get it back after an interruption: colours
// reset, cursor shown, and the prompt on a fresh line below the picture
// (a row beyond the terminal's last is taken as its last).
constexpr char kSignalRestore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

struct SavedActions {
  bool saved = false;
  std::array<struct sigaction, kEndingSignals.size()> ending{};
  struct sigaction broken_pipe {};
  struct sigaction stop {};
  struct sigaction resume {};
  bool job_control = false;  // stop and resume were taken over
};
SavedActions saved_actions;

// The directory the program started in; relative names of the files written
// at the end are taken from here, not from the installation directory the
// program has moved to since.
int start_directory = AT_FDCWD;

void WriteSignalRestore() { WriteAll(kStandardOutput, kSignalRestore, sizeof kSignalRestore - 1); }

// The handlers make only async-signal-safe calls: write() (WriteAll), tcsetattr(),
// tcgetpgrp(), sigaction(), sigprocmask() and raise().
// Whether the program drew on a terminal, which a signal must restore.
volatile sig_atomic_t restore_on_signal = 0;

extern "C" void RestoreTerminalAndEnd(int signal_number) {
  const int saved_errno = errno;
  if (restore_on_signal != 0) {
    WriteSignalRestore();
    RestoreTerminalModes();
  }
  // The member being written is worth nothing cut: it goes, and is named.
  RemoveUnfinishedFile("kalvoset");
  errno = saved_errno;
  // SA_RESETHAND put the default action back: the program ends the way the
  // signal asks, so the shell sees that it was interrupted.
  ::raise(signal_number);
}

// Ctrl-Z: the shell gets its terminal back as it left it, then the program
// stops the way the signal asks. It goes on here once continued.
extern "C" void RestoreTerminalAndStop(int /*signal_number*/) {
  const int saved_errno = errno;
  WriteSignalRestore();
  SuspendTerminalModes();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction own {};
  ::sigaction(SIGTSTP, &default_action, &own);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &own, nullptr);
  errno = saved_errno;
}

// Continued (after Ctrl-Z, or any stop): the program's modes again and a
// whole new picture, since the shell has written over the old one.
extern "C" void TakeTerminalBack(int /*signal_number*/) {
  const int saved_errno = errno;
  ResumeTerminalModes();
  errno = saved_errno;
}

void InstallJobControlHandlers() {
  struct sigaction stop {};
  stop.sa_handler = RestoreTerminalAndStop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, nullptr, &saved_actions.stop);
  // A job started with Ctrl-Z ignored keeps ignoring it.
  if (saved_actions.stop.sa_handler != SIG_IGN) ::sigaction(SIGTSTP, &stop, nullptr);
  struct sigaction resume {};
  resume.sa_handler = TakeTerminalBack;
  sigemptyset(&resume.sa_mask);
  ::sigaction(SIGCONT, &resume, &saved_actions.resume);
  saved_actions.job_control = true;
}

void InstallSignalHandlers(bool on_terminal) {
  saved_actions.saved = true;
  restore_on_signal = on_terminal ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &saved_actions.ending[i]);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (saved_actions.ending[i].sa_handler != SIG_IGN) {
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  if (on_terminal) InstallJobControlHandlers();
  // A reader that went away must not end the program: the write fails, the
  // files of the end are still written and the exit code stays as it is.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved_actions.broken_pipe);
}

void RestoreSignalHandlers() {
  if (!saved_actions.saved) return;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &saved_actions.ending[i], nullptr);
  }
  ::sigaction(SIGPIPE, &saved_actions.broken_pipe, nullptr);
  if (saved_actions.job_control) {
    ::sigaction(SIGTSTP, &saved_actions.stop, nullptr);
    ::sigaction(SIGCONT, &saved_actions.resume, nullptr);
    saved_actions.job_control = false;
  }
  saved_actions.saved = false;
}

void RememberStartDirectory() {
  if (start_directory != AT_FDCWD) ::close(start_directory);
  start_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start_directory < 0) start_directory = AT_FDCWD;
}

void ForgetStartDirectory() {
  if (start_directory != AT_FDCWD) ::close(start_directory);
  start_directory = AT_FDCWD;
}

// Why the files of the end could not be written, said once the terminal is
// the shell's again; any of it fails the run.
std::string end_file_failures;
bool end_file_failed = false;

void ReportEndFileFailure(const char* variable, const char* path, const char* why) {
  end_file_failures +=
      std::string("kalvoset: ") + variable + ": " + util::ShownHostName(path) + ": " + why + "\n";
  end_file_failed = true;
}

// Writes `bytes` into the file named by the environment variable, when it is
// set. A failure is said on standard error and fails the run; the archive
// the run read is never emptied to hold it.
void WriteFileNamedBy(const char* variable, std::string_view bytes) {
  const char* path = std::getenv(variable);
  if (path == nullptr || path[0] == '\0') return;
  // Emptied only once known not to be the archive.
  const int file = ::openat(start_directory, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) {
    ReportEndFileFailure(variable, path, std::strerror(errno));
    return;
  }
  FileStatus status;
  int result = RealHostCalls().HandleStatus(file, status);
  if (result == 0 && WasReadThisRun(status.identity)) {
    ::close(file);
    ReportEndFileFailure(variable, path, "is the archive this run read; not overwritten");
    return;
  }
  if (result == 0) result = ::ftruncate(file, 0) < 0 ? -errno : 0;
  if (result == 0) result = WriteAll(file, bytes);
  const int closed = ::close(file) < 0 ? -errno : 0;
  if (result == 0) result = closed;
  if (result < 0) ReportEndFileFailure(variable, path, std::strerror(-result));
}

// The 4000 cell bytes, then cursor column, cursor row, foreground and
// background, one byte each.
void WriteScreenDump() {
  const Screen& screen = Console();
  std::array<char, kDisplayBytes + 4> dump{};
  const auto& cells = screen.Cells();
  for (std::size_t i = 0; i < kDisplayBytes; ++i) dump[i] = static_cast<char>(cells[i]);
  dump[kDisplayBytes] = static_cast<char>(screen.CursorColumn());
  dump[kDisplayBytes + 1] = static_cast<char>(screen.CursorRow());
  dump[kDisplayBytes + 2] = static_cast<char>(screen.Foreground());
  dump[kDisplayBytes + 3] = static_cast<char>(screen.Background());
  WriteFileNamedBy("KALVOSET_SCREEN_DUMP", std::string_view(dump.data(), dump.size()));
}

void WriteCurrentDirectory() {
  if (std::getenv("KALVOSET_CWD_FILE") == nullptr) return;
  const std::string directory = CurrentHostDirectory();
  WriteFileNamedBy("KALVOSET_CWD_FILE", directory);
}

}  // namespace

void Startup() {
  ForgetFilesReadThisRun();
  InitDrives();
  RememberStartDirectory();
  const bool on_terminal = OpenProgramTerminal();
  InstallSignalHandlers(on_terminal);
}

int Finish(int exit_code) {
  ShowFinalScreen();
  WriteScreenDump();
  WriteCurrentDirectory();
  CloseProgramTerminal();
  // Only now: a signal up to here still restores the terminal.
  RestoreSignalHandlers();
  ForgetStartDirectory();
  std::fputs(end_file_failures.c_str(), stderr);
  end_file_failures.clear();
  if (const int error = StandardOutputError(); error != 0) {
    std::fprintf(stderr, "kalvoset: standard output: %s\n", std::strerror(error));
    end_file_failed = true;
  }
  // The outcome is a failure when what the run was to hand back never arrived.
  if (end_file_failed && exit_code == 0) exit_code = 1;
  end_file_failed = false;
  return exit_code;
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

bool RunsAsSuperuser() { return ::geteuid() == 0; }

unsigned CreationMask() {
  static const unsigned mask = [] {
    const mode_t mask_now = ::umask(0);
    ::umask(mask_now);
    return static_cast<unsigned>(mask_now);
  }();
  return mask;
}

}  // namespace platform
