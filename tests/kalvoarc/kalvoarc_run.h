#pragma once
// Running the built kalvoarc from a test: a scratch directory per test, the
// command with its standard streams captured, and shell lines under a time
// limit for what a plain run cannot express.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kalvoarc_test {

// How a run ended and what it wrote to standard output and standard error.
struct Result {
  int code = -1;  // the exit code; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Single-quotes `text` for sh.
std::string Quoted(const std::string& text);
// Whether `tool` is found on the PATH.
bool Installed(const std::string& tool);

// A test with its own scratch directory: Work() where kalvoarc runs, and
// Outside() beside it for what must stay untouched. Both are made before
// the test and removed after it.
class KalvoarcRun : public ::testing::Test {
 protected:
  static constexpr int kTimedOut = 124;  // Shell's exit code when the time limit struck

  // Where a run's standard streams come from and go, and its environment.
  struct Streams {
    std::string piped_in;     // a file sent through a pipe into standard input
    std::string out;          // standard output's file instead of the captured one
    std::string environment;  // one assignment "NAME=value" for the run
  };
  static Streams PipedIn(const std::string& file) { return Streams{file, "", ""}; }
  static Streams OutputTo(const std::string& file) { return Streams{"", file, ""}; }
  static Streams Environment(const std::string& assignments) {
    return Streams{"", "", assignments};
  }

  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Work(const std::string& relative = "") const;
  std::filesystem::path Outside(const std::string& relative = "") const;

  // Runs kalvoarc with `args` in Work(), started by the host's own process
  // call.
  Result Run(const std::vector<std::string>& args, const Streams& streams = {});
  // Runs the shell line `command` in Work(), where $K names kalvoarc, under
  // a time limit of 20 s, so that a hang fails the test instead of stopping
  // the suite. A POSIX shell's: a test that runs one first skips on a host
  // without it (test_support::Capability::kPosixShell).
  Result Shell(const std::string& command);

  std::filesystem::path root_;

 private:
  Result Capture(const std::string& command);
};

}  // namespace kalvoarc_test
