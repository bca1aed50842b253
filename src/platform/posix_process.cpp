// The POSIX host's side of the program's start and end: signal handlers
// and the start directory.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/host_handle_value.h"
#include "platform/host_process.h"
#include "platform/posix_host_error.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace platform::host {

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

void WriteSignalRestore() { WriteAll(StandardOutput(), kSignalRestore, sizeof kSignalRestore - 1); }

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

}  // namespace

void InstallEndingHandlers(bool on_terminal) {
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

void RestoreEndingHandlers() {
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

HostOpened OpenInStartDirectory(const char* path) {
  const int file = ::openat(start_directory, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) return HostOpened::Failure(posix::HostErrorOfErrno(errno));
  return HostOpened{HostHandleValue::Make(file)};
}

bool RunsAsSuperuser() { return ::geteuid() == 0; }

unsigned CreationMask() {
  const mode_t mask_now = ::umask(0);
  ::umask(mask_now);
  return static_cast<unsigned>(mask_now);
}

unsigned ProcessorsToUse() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace platform::host

namespace platform::host {

void GuardStandardStreams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is the closed one. It is opened the other way
    // round, so that output sent to a closed stream still fails (EBADF) and
    // is reported, instead of vanishing into /dev/null as a success.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != descriptor) ::close(opened);
  }
}

bool DefaultDriveDirectory(char letter, std::string& directory, std::string& source) {
  if (letter != 'C') return false;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return false;
  directory = home;
  source = "HOME";
  return true;
}

bool WorkingDirectory(std::string& directory) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
  directory = buffer;
  return true;
}

}  // namespace platform::host

namespace platform {

// The names a POSIX program is given are bytes, UTF-8 where the locale is.
ProgramArguments ReadProgramArguments(int argc, char** argv) { return {argc, argv}; }

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

bool CloseStandardOutputStream(std::optional<HostError>& reason) {
  errno = 0;
  if (std::fclose(stdout) == 0) return true;
  if (errno != 0) reason = posix::HostErrorOfErrno(errno);
  return false;
}

}  // namespace platform
