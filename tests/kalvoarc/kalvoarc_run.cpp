#include "kalvoarc/kalvoarc_run.h"

#include <cstdlib>

#include "support/host_files.h"
#include "support/test_host.h"

namespace kalvoarc_test {

namespace fs = std::filesystem;

using test_support::ReadHostFile;
using test_support::WriteHostFile;

namespace {

// Made absolute at start, while the working directory is where the suite
// started (on Windows the path names no drive).
const std::string kKalvoarc =
    fs::absolute(test_support::ExecutableName(std::string(KALVOSET_BINARY_DIR) + "/kalvoarc"))
        .string();

}  // namespace

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
  // quote and opens the string again: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Installed(const std::string& tool) {
  return test_support::Supports(test_support::Capability::kPosixShell) &&
         test_support::RunShellLine("command -v " + Quoted(tool) + " >/dev/null 2>&1") == 0;
}

void KalvoarcRun::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "_" + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';  // parameterized names
  }
  root_ = fs::temp_directory_path() /
          ("kalvoarc_" + std::to_string(test_support::ProcessId()) + "_" + name);
  fs::remove_all(root_);
  fs::create_directories(Work());
  fs::create_directories(Outside());
}

void KalvoarcRun::TearDown() { fs::remove_all(root_); }

namespace {

// Names in the tests are UTF-8 on every host (a narrow path is the ANSI
// code page's on Windows).
fs::path Utf8Path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

fs::path KalvoarcRun::Work(const std::string& relative) const {
  return root_ / "work" / Utf8Path(relative);
}

fs::path KalvoarcRun::Outside(const std::string& relative) const {
  return root_ / "outside" / Utf8Path(relative);
}

Result KalvoarcRun::Run(const std::vector<std::string>& args, const Streams& streams) {
  test_support::ProgramRun run;
  run.program = kKalvoarc;
  run.args = args;
  run.directory = Work().string();
  run.piped_in = streams.piped_in;
  run.out = streams.out.empty() ? (root_ / "out").string() : streams.out;
  run.err = (root_ / "err").string();
  run.environment = streams.environment;
  WriteHostFile(root_ / "out", "");
  WriteHostFile(root_ / "err", "");
  Result result;
  result.code = test_support::RunProgram(run);
  result.out = ReadHostFile(root_ / "out");
  result.err = ReadHostFile(root_ / "err");
  return result;
}

Result KalvoarcRun::Shell(const std::string& command) {
  return Capture("cd " + Quoted(Work().string()) + " && K=" + Quoted(kKalvoarc) +
                 " timeout 20 sh -c " + Quoted(command) + " >" + Quoted((root_ / "out").string()) +
                 " 2>" + Quoted((root_ / "err").string()));
}

// Runs the complete shell line `command`, which sends its standard streams
// to root_/out and root_/err (left empty when it writes nothing there).
Result KalvoarcRun::Capture(const std::string& command) {
  WriteHostFile(root_ / "out", "");
  WriteHostFile(root_ / "err", "");
  Result result;
  result.code = test_support::RunShellLine(command);
  result.out = ReadHostFile(root_ / "out");
  result.err = ReadHostFile(root_ / "err");
  return result;
}

}  // namespace kalvoarc_test
