/*
 * Gives each test a scratch directory of its own and runs kalvoarc or a shell line inside it. Run
 * and Shell build one line for sh, with the words quoted, and hand it to Capture, which executes
 * it and reads the exit code and both streams back. The capture files lie in root_, beside Work(),
 * so they do not appear when a test lists its working directory.
 */
#include "kalvoarc/kalvoarc_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/host_files.h"

namespace kalvoarc_test {

namespace fs = std::filesystem;

using test_support::ReadHostFile;
using test_support::WriteHostFile;

namespace {

const std::string kKalvoarc = std::string(KALVOSET_BINARY_DIR) + "/kalvoarc";

}  // namespace

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
  // quote and opens the string again: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Installed(const std::string& tool) {
  return std::system(("command -v " + Quoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

void KalvoarcRun::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "_" + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';  // parameterized names
  }
  root_ = fs::temp_directory_path() / ("kalvoarc_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(root_);
  fs::create_directories(Work());
  fs::create_directories(Outside());
}

void KalvoarcRun::TearDown() { fs::remove_all(root_); }

fs::path KalvoarcRun::Work(const std::string& relative) const { return root_ / "work" / relative; }

fs::path KalvoarcRun::Outside(const std::string& relative) const {
  return root_ / "outside" / relative;
}

Result KalvoarcRun::Run(const std::vector<std::string>& args, const Streams& streams) {
  std::string command = "cd ";
  command.append(Quoted(Work().string()));
  command.append(" && ");
  if (!streams.piped_in.empty())
    command.append("cat ").append(Quoted(streams.piped_in)).append(" | ");
  // Not quoted, since sh would take a quoted assignment for a command name; the value must
  // therefore need no quoting.
  if (!streams.environment.empty()) command.append(streams.environment).append(" ");
  command.append(Quoted(kKalvoarc));
  for (const std::string& arg : args) command.append(" ").append(Quoted(arg));
  command.append(" >").append(Quoted(streams.out.empty() ? (root_ / "out").string() : streams.out));
  command.append(" 2>").append(Quoted((root_ / "err").string()));
  return Capture(command);
}

Result KalvoarcRun::Shell(const std::string& command) {
  return Capture("cd " + Quoted(Work().string()) + " && K=" + Quoted(kKalvoarc) +
                 " timeout 20 sh -c " + Quoted(command) + " >" + Quoted((root_ / "out").string()) +
                 " 2>" + Quoted((root_ / "err").string()));
}

// Runs the complete shell line `command`, which sends its standard streams
// to root_/out and root_/err (left empty when it writes nothing there).
Result KalvoarcRun::Capture(const std::string& command) {
  // Both are emptied first: when Streams::out names another file, root_/out would otherwise still
  // hold an earlier run's output.
  WriteHostFile(root_ / "out", "");
  WriteHostFile(root_ / "err", "");
  Result result;
  const int status = std::system(command.c_str());
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadHostFile(root_ / "out");
  result.err = ReadHostFile(root_ / "err");
  return result;
}

}  // namespace kalvoarc_test
