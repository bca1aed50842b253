// Start-up and finish: what reaches standard output, the files written at
// the end, pauses, and the terminal handed back on signals.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "support/host_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Opens the first frame on a terminal: hide the cursor, reset attributes, go to the top left,
// clear the screen.
constexpr char kStart[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kHandBack[] = "\x1b[0m\x1b[?25h";
// The signal path's last bytes: the hand-back, then row 25, column 1 and a new line, so that
// whatever prints next starts below the 25 rows.
constexpr char kSignalRestore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

class CaptureSink final : public TerminalSink {
 public:
  // One element for each call, so that tests can count frames as well as compare bytes.
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// Writes to standard output as it is; for tests in a child process.
class DescriptorSink final : public TerminalSink {
 public:
  // A failed write is dropped here, so a closed pipe shows up only through the signal or exit
  // status of the child.
  void Write(std::string_view bytes) override {
    if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) return;
  }
};

// frames_before is the number of writes the watched sink held when the sleep began; it shows
// whether a pause drew first or slept first.
struct SleepRecord {
  std::uint32_t milliseconds;
  std::size_t frames_before;
};
std::vector<SleepRecord> sleeps;
// RecordSleep is a plain function without an object, so it finds the sink through this pointer.
// The fixture sets it in SetUp and clears it in TearDown, before the sink is destroyed.
const CaptureSink* watched_sink = nullptr;

void RecordSleep(std::uint32_t milliseconds) {
  sleeps.push_back({milliseconds, watched_sink ? watched_sink->writes.size() : 0});
}

using test_support::ReadHostFile;

struct ChildResult {
  int status = 0;
  std::string output;
};

// Runs `body` in a child whose standard output is a pipe read here.
ChildResult RunInChild(const std::function<void()>& body) {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    // A body is expected to end the process itself. If it returns, the _exit below stops the child
    // from running on into the parent's remaining tests, with a status no test here expects.
    body();
    ::_exit(99);
  }
  ::close(pipe_ends[1]);
  ChildResult result;
  char buffer[4096];
  // End of file arrives only once the write ends are closed, hence the parent's own close before
  // this loop. Waiting for the child comes after the reading: a child that filled the pipe would
  // otherwise block while the parent waited for it.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

// Puts its own screen, sleep function and terminal host in place of the platform's for each test.
// These are members of the fixture, so TearDown has to take them out again before the fixture goes
// away.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsole(&screen_);
    sleeps.clear();
    watched_sink = &sink_;
    SetSleepFunction(&RecordSleep);
    host_.sink = &sink_;
    SetTerminalHostForTesting(&host_);
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which
    // afterwards holds the directory's real name.
    std::string pattern = (fs::temp_directory_path() / "kalvoset-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    original_directory_ = fs::current_path();
    ::unsetenv("KALVOSET_SCREEN_DUMP");
    ::unsetenv("KALVOSET_CWD_FILE");
  }

  void TearDown() override {
    ::unsetenv("KALVOSET_SCREEN_DUMP");
    ::unsetenv("KALVOSET_CWD_FILE");
    // Leave first, then delete: a test may have made a directory below directory_ the current one.
    fs::current_path(original_directory_);
    SetTerminalHostForTesting(nullptr);
    SetSleepFunction(nullptr);
    SetConsole(nullptr);
    watched_sink = nullptr;
    // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  std::string AllOutput() const {
    std::string all;
    for (const std::string& write : sink_.writes) all += write;
    return all;
  }

  Screen screen_;
  CaptureSink sink_;
  TerminalHost host_;
  fs::path directory_;
  fs::path original_directory_;
};

// Pause still sleeps its 500 ms here but draws nothing, so frames_before is 0. The text comes out
// at Finish, without the colours set above it and without the blank rest of the screen.
TEST_F(ProcessTest, OtherOutputsGetNoEscapesAndTheLastScreenAsText) {
  host_.is_terminal = false;
  Startup();
  SetBackground(1);
  SetForeground(14);
  ClearScreen();
  Write("Kalvor");
  Pause(500);
  WriteLineEnd();
  Write("Done");
  EXPECT_EQ(Finish(0), 0);

  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].milliseconds, 500u);
  EXPECT_EQ(sleeps[0].frames_before, 0u);
  EXPECT_EQ(AllOutput(), "Kalvor\nDone\n");
}

TEST_F(ProcessTest, OnATerminalPausesDrawFirstAndFinishHandsTheTerminalBack) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  host_.is_terminal = true;
  Startup();
  ClearScreen();
  Write("x");
  Pause(2000);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].milliseconds, 2000u);
  ASSERT_EQ(sleeps[0].frames_before, 1u);
  EXPECT_EQ(sink_.writes[0].rfind(kStart, 0), 0u);

  Pause(10);  // nothing new: nothing drawn
  EXPECT_EQ(sleeps[1].frames_before, 1u);

  // The "x" took column 1, so "y" lands in column 2 of row 1. Finish sends that difference as one
  // write, then a second one with the cursor move to row 18 and the hand-back, which makes three
  // writes in total.
  Write("y");
  MoveCursor(1, 18);
  EXPECT_EQ(Finish(3), 3);
  ASSERT_EQ(sink_.writes.size(), 3u);
  EXPECT_EQ(sink_.writes[1], "\x1b[1;2Hy");
  EXPECT_EQ(sink_.writes[2], std::string("\x1b[18;1H") + kHandBack);

  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  // Finish must put back the signal handling that was in force before Startup.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ProcessTest, LiveFramesShowWorkBetweenPauses) {
  host_.is_terminal = true;
  host_.live_frames = true;
  Startup();
  // With live frames on, a Write made 60 ms after start-up sends a frame by itself; neither Pause
  // nor Finish has run when the writes are counted.
  const timespec wait{0, 60'000'000};
  ::nanosleep(&wait, nullptr);
  Write("progress");
  EXPECT_EQ(sink_.writes.size(), 1u);
  Finish(0);
}

TEST_F(ProcessTest, ScreenDumpHoldsCellsCursorAndColours) {
  const fs::path dump = directory_ / "screen.bin";
  // Startup runs before the variable is set, so the dump's name has to be looked up later than
  // start-up.
  Startup();
  ::setenv("KALVOSET_SCREEN_DUMP", dump.c_str(), 1);
  Write("dumped");
  const std::uint8_t cell[2] = {0xDB, 0x9E};
  // Offset 3998 is the last cell, row 25, column 80: (24 * 80 + 79) * 2.
  CopyToDisplay(3998, cell, 2);
  MoveCursor(33, 7);
  SetForeground(12);
  SetBackground(3);
  Finish(0);

  const std::string bytes = ReadHostFile(dump);
  // 80 * 25 cells of two bytes make 4000; four more bytes follow for the cursor and the colours.
  ASSERT_EQ(bytes.size(), 4004u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("d\x07u\x07"));
  // The last cell, then cursor column 33 (0x21), row 7, foreground 12 (0x0C) and background 3.
  EXPECT_EQ(bytes.substr(3998), std::string("\xdb\x9e\x21\x07\x0c\x03", 6));
  EXPECT_EQ(0, std::memcmp(bytes.data(), screen_.Cells().data(), 4000));
}

TEST_F(ProcessTest, TheCurrentDirectoryIsHandedBackWithoutALineEnd) {
  const fs::path file = directory_ / "cwd";
  Startup();
  ::setenv("KALVOSET_CWD_FILE", file.c_str(), 1);
  const std::string expected = CurrentHostDirectory();
  Finish(0);
  // An exact comparison, so a line end after the path would fail it.
  EXPECT_EQ(ReadHostFile(file), expected);
  EXPECT_EQ(expected.front(), '/');
}

TEST_F(ProcessTest, RelativeFileNamesAreTakenFromTheStartDirectory) {
  // The installer ends in its installation directory; the files asked for
  // at the start must not land there.
  fs::create_directory(directory_ / "start");
  fs::create_directory(directory_ / "installed");
  fs::current_path(directory_ / "start");
  ::setenv("KALVOSET_SCREEN_DUMP", "screen.bin", 1);
  ::setenv("KALVOSET_CWD_FILE", "cwd", 1);
  // Startup has to run while the start directory is still current; Finish runs in another one and
  // can no longer ask for it.
  Startup();
  fs::current_path(directory_ / "installed");
  Finish(0);
  EXPECT_EQ(fs::file_size(directory_ / "start" / "screen.bin"), 4004u);
  EXPECT_TRUE(fs::exists(directory_ / "start" / "cwd"));
  EXPECT_TRUE(fs::is_empty(directory_ / "installed"));
}

// What the run was to hand back never arrived: the run failed, and says so.
TEST_F(ProcessTest, FilesThatCannotBeWrittenFailTheRun) {
  const std::string missing = (directory_ / "no-such-directory" / "file").string();
  ::setenv("KALVOSET_SCREEN_DUMP", missing.c_str(), 1);
  ::setenv("KALVOSET_CWD_FILE", missing.c_str(), 1);
  Startup();
  ::testing::internal::CaptureStderr();
  // The caller's 0 becomes 1 because the files could not be written. The parent directory is
  // missing, so opening them fails with "No such file or directory".
  EXPECT_EQ(Finish(0), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("kalvoset: KALVOSET_CWD_FILE: " + missing + ": No such file or directory"),
            std::string::npos)
      << said;
  EXPECT_EQ(Finish(2), 2);  // an earlier failure keeps its own code
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProcessTest, EndingSignalsRestoreTheTerminalAndEndTheProgram) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const ChildResult child = RunInChild([signal_number] {
      static DescriptorSink out;
      static TerminalHost host{&out, true, {80, 25}, false};
      SetTerminalHostForTesting(&host);
      Startup();
      Write("working");
      // Pause draws the first frame, so that there is a terminal state to restore. The child
      // inherits RecordSleep, so nothing really waits.
      Pause(1);
      ::raise(signal_number);
    });
    // The child must die of the signal itself, not exit with a code, so that its parent can see
    // what ended it.
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), signal_number);
    EXPECT_EQ(child.output.rfind(kStart, 0), 0u);
    const std::string tail = kSignalRestore;
    ASSERT_GE(child.output.size(), tail.size());
    EXPECT_EQ(child.output.substr(child.output.size() - tail.size()), tail);
  }
}

TEST_F(ProcessTest, ASignalIgnoredAtStartStaysIgnored) {
  const ChildResult child = RunInChild([] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    static DescriptorSink out;
    static TerminalHost host{&out, true, {80, 25}, false};
    SetTerminalHostForTesting(&host);
    Startup();
    ::raise(SIGHUP);
    ::_exit(7);
  });
  // Exit code 7 proves that raise returned, and the empty output that no restore bytes were sent.
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 7);
  EXPECT_EQ(child.output, "");
}

// A signal inside SignalsHeld waits for its end, so that the file made
// meanwhile is registered first and removed by it.
TEST(SignalCleanupTest, ASignalWhileHeldActsOnceTheNewFileIsRegistered) {
  // The name is built before the fork, so parent and child mean the same file; the process number
  // keeps parallel runs apart.
  const fs::path made = fs::temp_directory_path() / ("kalvoset-held-" + std::to_string(::getpid()));
  const ChildResult child = RunInChild([&made] {
    InstallSignalCleanup("held");
    {
      // SIGTERM stays pending until this object goes out of scope, after RemoveOnSignal has
      // registered the file.
      const SignalsHeld held;
      // The temporary stream closes at the end of this statement, so the file exists when the
      // signal is raised.
      std::ofstream(made) << "unfinished";
      ::raise(SIGTERM);
      // These bytes reach the parent only if the program carried on after raise.
      if (::write(STDOUT_FILENO, "held", 4) != 4) ::_exit(4);
      RemoveOnSignal(made.string(), "the file");
    }
    ::_exit(3);
  });
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGTERM);
  EXPECT_EQ(child.output, "held");
  EXPECT_FALSE(fs::exists(made));
  // Clears up if the expectation above failed; removing a file that is not there is no error.
  fs::remove(made);
}

TEST_F(ProcessTest, AReaderThatWentAwayDoesNotEndTheProgram) {
  const fs::path dump = directory_ / "screen.bin";
  const ChildResult child = RunInChild([&dump] {
    int pipe_ends[2];
    // The child's standard output becomes a pipe without a reader. Writing to it raises SIGPIPE,
    // whose default action would end the child before it could write the dump and exit with 0.
    if (::pipe(pipe_ends) != 0) ::_exit(90);
    ::close(pipe_ends[0]);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::setenv("KALVOSET_SCREEN_DUMP", dump.c_str(), 1);
    static DescriptorSink out;
    static TerminalHost host{&out, false, {80, 25}, false};
    SetTerminalHostForTesting(&host);
    Startup();
    Write("nobody reads this");
    ::_exit(Finish(0));
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_EQ(fs::file_size(dump), 4004u);
}

}  // namespace
}  // namespace platform
