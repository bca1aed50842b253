// Start and end of the program on the host.
#include "platform/process.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_process.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/shown_name.h"

namespace platform {

namespace {

// Why the files of the end could not be written, said once the terminal is
// the shell's again; any of it fails the run.
std::string end_file_failures;
bool end_file_failed = false;

void ReportEndFileFailure(const char* variable, const char* path, std::string_view why) {
  end_file_failures +=
      std::string("kalvoset: ") + variable + ": " + util::ShownHostName(path) + ": ";
  end_file_failures.append(why).append("\n");
  end_file_failed = true;
}

// Writes `bytes` into the file named by the environment variable, when it is
// set. A failure is said on standard error and fails the run; the archive
// the run read is never emptied to hold it.
void WriteFileNamedBy(const char* variable, std::string_view bytes) {
  const char* path = EnvironmentValue(variable);
  if (path == nullptr || path[0] == '\0') return;
  // Emptied only once known not to be the archive.
  const HostOpened opened = host::OpenInStartDirectory(path);
  if (!opened.Succeeded()) {
    ReportEndFileFailure(variable, path, HostErrorText(opened.error));
    return;
  }
  const HostHandle file = opened.handle;
  FileStatus status;
  int result = RealHostCalls().HandleStatus(file, status);
  if (result == 0 && WasReadThisRun(status.identity)) {
    RealHostCalls().Close(file);
    ReportEndFileFailure(variable, path, "is the archive this run read; not overwritten");
    return;
  }
  if (result == 0) result = RealHostCalls().Truncate(file, 0);
  if (result == 0) result = WriteAll(file, bytes);
  const int closed = RealHostCalls().Close(file);
  if (result == 0) result = closed;
  if (result < 0) ReportEndFileFailure(variable, path, HostErrorText(HostErrorOf(result)));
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
  if (EnvironmentValue("KALVOSET_CWD_FILE") == nullptr) return;
  const std::string directory = CurrentHostDirectory();
  WriteFileNamedBy("KALVOSET_CWD_FILE", directory);
}

}  // namespace

void Startup() {
  ForgetFilesReadThisRun();
  InitDrives();
  host::RememberStartDirectory();
  const bool on_terminal = OpenProgramTerminal();
  host::InstallEndingHandlers(on_terminal);
}

int Finish(int exit_code) {
  ShowFinalScreen();
  WriteScreenDump();
  WriteCurrentDirectory();
  CloseProgramTerminal();
  // Only now: a signal up to here still restores the terminal.
  host::RestoreEndingHandlers();
  host::ForgetStartDirectory();
  std::fputs(end_file_failures.c_str(), stderr);
  end_file_failures.clear();
  if (const int error = StandardOutputError(); error != 0) {
    std::fprintf(stderr, "kalvoset: standard output: %s\n",
                 HostErrorText(HostErrorOf(error)).c_str());
    end_file_failed = true;
  }
  // The outcome is a failure when what the run was to hand back never arrived.
  if (end_file_failed && exit_code == 0) exit_code = 1;
  end_file_failed = false;
  return exit_code;
}

bool RunsAsSuperuser() { return host::RunsAsSuperuser(); }

unsigned CreationMask() {
  static const unsigned mask = host::CreationMask();
  return mask;
}

unsigned ProcessorsToUse() {
  const unsigned count = host::ProcessorsToUse();
  return count > 0 ? count : 1;
}

}  // namespace platform
