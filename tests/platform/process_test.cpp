// Start-up and finish: what reaches standard output, the files written at
// the end, pauses, and the terminal handed back on signals.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_error.h"
#include "platform/memory.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "support/host_files.h"
#include "support/test_host.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Hides the cursor, resets the colours, homes the cursor and clears the screen; the tests look for
// it as the very start of a first frame.
constexpr char kStart[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Resets the colours and shows the cursor again. Finish sends it behind a cursor move, so the
// tests put that move in front of it.
constexpr char kHandBack[] = "\x1b[0m\x1b[?25h";
// The signal path ends with fixed bytes: after the reset it goes to row 25, column 1, wherever the
// emulated cursor stood, and CR LF then leaves the screen's last row.
constexpr char kSignalRestore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// Keeps every Write call as its own element, so a test can count the frames sent as well as
// compare their bytes.
class CaptureSink final : public TerminalSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// Writes to standard output as it is; for tests in a child process.
class DescriptorSink final : public TerminalSink {
 public:
  void Write(std::string_view bytes) override { test_support::WriteStandardOutput(bytes); }
};

// One pause as the program asked for it. `frames_before` is the number of sink writes already made
// at that moment, which shows whether the drawing came before the wait.
struct SleepRecord {
  std::uint32_t milliseconds;
  std::size_t frames_before;
};
// RecordSleep is a free function that receives nothing but the milliseconds, so the log and the
// sink to count reach it through these two globals. SetUp starts them afresh.
std::vector<SleepRecord> sleeps;
const CaptureSink* watched_sink = nullptr;

// Returns without waiting, so a test may ask for a pause of two seconds at no cost.
void RecordSleep(std::uint32_t milliseconds) {
  sleeps.push_back({milliseconds, watched_sink ? watched_sink->writes.size() : 0});
}

using test_support::Capability;
using test_support::ChildResult;
using test_support::ExitNow;
using test_support::ReadHostFile;
using test_support::RunInChild;
using test_support::SetEnvironment;
using test_support::Signal;
using test_support::SignalNumber;
using test_support::UnsetEnvironment;

class ProcessTest : public ::testing::Test {
 protected:
  // The platform is handed pointers to this fixture's members. Tests still change `host_`
  // afterwards, for example `is_terminal`, and must do so before they call Startup.
  void SetUp() override {
    SetConsole(&screen_);
    sleeps.clear();
    watched_sink = &sink_;
    SetSleepFunction(&RecordSleep);
    host_.sink = &sink_;
    SetTerminalHostForTesting(&host_);
    directory_ = test_support::MakeFreshDirectory("kalvoset-process-");
    ASSERT_FALSE(directory_.empty());
    original_directory_ = fs::current_path();
    // A value inherited from the shell would make Finish write files no test asked for.
    UnsetEnvironment("KALVOSET_SCREEN_DUMP");
    UnsetEnvironment("KALVOSET_CWD_FILE");
  }

  void TearDown() override {
    UnsetEnvironment("KALVOSET_SCREEN_DUMP");
    UnsetEnvironment("KALVOSET_CWD_FILE");
    // A test may have moved into a directory below `directory_`; some hosts refuse to remove a
    // current directory, so the way back comes before remove_all.
    fs::current_path(original_directory_);
    // The platform must let go of the host, the sleep function and the screen before the members
    // behind them are destroyed.
    SetTerminalHostForTesting(nullptr);
    SetSleepFunction(nullptr);
    SetConsole(nullptr);
    watched_sink = nullptr;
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
  // Nothing has reached the sink until here: the pause above saw 0 writes, and the text of both
  // rows comes out at the end without any trace of the colours set.
  EXPECT_EQ(Finish(0), 0);

  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].milliseconds, 500u);
  EXPECT_EQ(sleeps[0].frames_before, 0u);
  EXPECT_EQ(AllOutput(), "Kalvor\nDone\n");
}

TEST_F(ProcessTest, OnATerminalPausesDrawFirstAndFinishHandsTheTerminalBack) {
  // Read before Startup, so that the comparison at the end shows the earlier handler is back in
  // place after Finish.
  const std::uintptr_t before = test_support::SignalHandlerOf(Signal::kTerminate);
  host_.is_terminal = true;
  Startup();
  ClearScreen();
  Write("x");
  Pause(2000);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].milliseconds, 2000u);
  ASSERT_EQ(sleeps[0].frames_before, 1u);
  // rfind with position 0 can match at the front alone, which makes it a prefix test.
  EXPECT_EQ(sink_.writes[0].rfind(kStart, 0), 0u);

  Pause(10);  // nothing new: nothing drawn
  EXPECT_EQ(sleeps[1].frames_before, 1u);

  // "x" left the cursor at column 2 of row 1, so "y" is sent with the move 1;2. MoveCursor takes
  // the column first and the escape sequence the row first: (1, 18) becomes 18;1.
  Write("y");
  MoveCursor(1, 18);
  // Finish makes two writes here, the frame still owed for "y" and then the hand-back, and returns
  // the exit code it was given.
  EXPECT_EQ(Finish(3), 3);
  ASSERT_EQ(sink_.writes.size(), 3u);
  EXPECT_EQ(sink_.writes[1], "\x1b[1;2Hy");
  EXPECT_EQ(sink_.writes[2], std::string("\x1b[18;1H") + kHandBack);

  EXPECT_EQ(test_support::SignalHandlerOf(Signal::kTerminate), before);
}

TEST_F(ProcessTest, LiveFramesShowWorkBetweenPauses) {
  host_.is_terminal = true;
  host_.live_frames = true;
  Startup();
  // Real time has to pass between Startup and the Write that is to draw by itself; the sleep
  // function set in SetUp would return at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  Write("progress");
  // Checked before Finish, which sends writes of its own.
  EXPECT_EQ(sink_.writes.size(), 1u);
  Finish(0);
}

TEST_F(ProcessTest, ScreenDumpHoldsCellsCursorAndColours) {
  const fs::path dump = directory_ / "screen.bin";
  Startup();
  SetEnvironment("KALVOSET_SCREEN_DUMP", dump.string());
  Write("dumped");
  const std::uint8_t cell[2] = {0xDB, 0x9E};
  // Offset 3998 is the last cell: (24 * 80 + 79) * 2. Copying into display memory fills it without
  // the scroll that writing a character there would cause.
  CopyToDisplay(3998, cell, 2);
  MoveCursor(33, 7);
  SetForeground(12);
  SetBackground(3);
  Finish(0);

  const std::string bytes = ReadHostFile(dump);
  // 80 * 25 cells of 2 bytes make 4000; cursor column, cursor row, foreground and background add
  // one byte each.
  ASSERT_EQ(bytes.size(), 4004u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("d\x07u\x07"));
  // The last cell DB 9E, then column 33 (0x21), row 7, foreground 12 (0x0c) and background 3.
  EXPECT_EQ(bytes.substr(3998), std::string("\xdb\x9e\x21\x07\x0c\x03", 6));
  EXPECT_EQ(0, std::memcmp(bytes.data(), screen_.Cells().data(), 4000));
}

TEST_F(ProcessTest, TheCurrentDirectoryIsHandedBackWithoutALineEnd) {
  const fs::path file = directory_ / "cwd";
  Startup();
  SetEnvironment("KALVOSET_CWD_FILE", file.string());
  const std::string expected = CurrentHostDirectory();
  Finish(0);
  EXPECT_EQ(ReadHostFile(file), expected);
  EXPECT_TRUE(fs::path(expected).is_absolute()) << expected;
}

TEST_F(ProcessTest, RelativeFileNamesAreTakenFromTheStartDirectory) {
  // The installer ends in its installation directory; the files asked for
  // at the start must not land there.
  fs::create_directory(directory_ / "start");
  fs::create_directory(directory_ / "installed");
  fs::current_path(directory_ / "start");
  SetEnvironment("KALVOSET_SCREEN_DUMP", "screen.bin");
  SetEnvironment("KALVOSET_CWD_FILE", "cwd");
  // Startup has to run while "start" is current and Finish while "installed" is; the relative
  // names set above then show which of the two directories counts.
  Startup();
  fs::current_path(directory_ / "installed");
  Finish(0);
  EXPECT_EQ(fs::file_size(directory_ / "start" / "screen.bin"), 4004u);
  EXPECT_TRUE(fs::exists(directory_ / "start" / "cwd"));
  EXPECT_TRUE(fs::is_empty(directory_ / "installed"));
}

// What the run was to hand back never arrived: the run failed, and says so.
TEST_F(ProcessTest, FilesThatCannotBeWrittenFailTheRun) {
  // The parent directory does not exist, so creating the file fails with "not found" on any host.
  const std::string missing = (directory_ / "no-such-directory" / "file").string();
  SetEnvironment("KALVOSET_SCREEN_DUMP", missing);
  SetEnvironment("KALVOSET_CWD_FILE", missing);
  Startup();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Finish(0), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Searched for rather than compared whole, since the other file fails as well and may have its
  // own line.
  EXPECT_NE(said.find("kalvoset: KALVOSET_CWD_FILE: " + missing + ": " +
                      platform::HostErrorText(platform::HostError::kNotFound)),
            std::string::npos)
      << said;
  EXPECT_EQ(Finish(2), 2);  // an earlier failure keeps its own code
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ProcessTest, EndingSignalsRestoreTheTerminalAndEndTheProgram) {
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kFork);
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kSignals);
  for (const Signal signal : {Signal::kInterrupt, Signal::kTerminate, Signal::kHangUp}) {
    SCOPED_TRACE(SignalNumber(signal));
    // The signal ends the process that receives it, so each one is raised in a child and judged
    // from outside.
    const ChildResult child = RunInChild([signal] {
      // Static, because the platform keeps using the host and its sink until the process ends,
      // beyond any scope of this function.
      static DescriptorSink out;
      static TerminalHost host{&out, true, {80, 25}, false};
      SetTerminalHostForTesting(&host);
      Startup();
      Write("working");
      // The pause draws the first frame; without it there would be no start sequence in the output
      // to find.
      Pause(1);
      test_support::RaiseSignal(signal);
    });
    ASSERT_TRUE(child.signalled);
    EXPECT_EQ(child.signal_number, SignalNumber(signal));
    EXPECT_EQ(child.output.rfind(kStart, 0), 0u);
    const std::string tail = kSignalRestore;
    // Guards the subtraction below, which would wrap around for an output shorter than the tail.
    ASSERT_GE(child.output.size(), tail.size());
    EXPECT_EQ(child.output.substr(child.output.size() - tail.size()), tail);
  }
}

TEST_F(ProcessTest, ASignalIgnoredAtStartStaysIgnored) {
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kFork);
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kSignals);
  const ChildResult child = RunInChild([] {
    // Has to come before Startup, which must find the signal already ignored.
    test_support::IgnoreSignal(Signal::kHangUp);  // as under nohup
    static DescriptorSink out;
    static TerminalHost host{&out, true, {80, 25}, false};
    SetTerminalHostForTesting(&host);
    Startup();
    test_support::RaiseSignal(Signal::kHangUp);
    // Reached only if the signal did nothing. No pause has drawn a frame either, so the output
    // stays empty.
    ExitNow(7);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 7);
  EXPECT_EQ(child.output, "");
}

// A signal inside SignalsHeld waits for its end, so that the file made
// meanwhile is registered first and removed by it.
TEST(SignalCleanupTest, ASignalWhileHeldActsOnceTheNewFileIsRegistered) {
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kFork);
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kSignals);
  const fs::path made =
      fs::temp_directory_path() / ("kalvoset-held-" + std::to_string(test_support::ProcessId()));
  const ChildResult child = RunInChild([&made] {
    InstallSignalCleanup("held");
    {
      const SignalsHeld held;
      std::ofstream(made) << "unfinished";
      test_support::RaiseSignal(Signal::kTerminate);
      // Written after the raise: finding "held" in the output proves that the signal waited.
      if (!test_support::WriteStandardOutput("held")) ExitNow(4);
      RemoveOnSignal(made.string(), "the file");
    }
    // Not reached when the signal acts at the end of the block above; exit code 3 would show that
    // it was lost.
    ExitNow(3);
  });
  ASSERT_TRUE(child.signalled);
  EXPECT_EQ(child.signal_number, SignalNumber(Signal::kTerminate));
  EXPECT_EQ(child.output, "held");
  EXPECT_FALSE(fs::exists(made));
  fs::remove(made);
}

TEST_F(ProcessTest, AReaderThatWentAwayDoesNotEndTheProgram) {
  SKIP_UNLESS_HOST_SUPPORTS(Capability::kFork);
  const fs::path dump = directory_ / "screen.bin";
  const ChildResult child = RunInChild([&dump] {
    // Code 90 tells a failed preparation apart from a result of Finish.
    if (!test_support::StandardOutputToClosedPipe()) ExitNow(90);
    SetEnvironment("KALVOSET_SCREEN_DUMP", dump.string());
    static DescriptorSink out;
    static TerminalHost host{&out, false, {80, 25}, false};
    SetTerminalHostForTesting(&host);
    Startup();
    Write("nobody reads this");
    // The text goes to a pipe nobody reads. That must neither kill the process nor count as a
    // failure, and the dump must still be complete.
    ExitNow(Finish(0));
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
  EXPECT_EQ(fs::file_size(dump), 4004u);
}

// What main hands on: the arguments this process was started with (plain
// ASCII here, the same in every code page), ended by null. Where the host
// builds them (Windows), a request for their memory that fails gives null,
// and a second reading frees the first.
TEST(ProgramArgumentsTest, TheProcesssOwnEndedByNullOrNullWithoutMemory) {
  const std::vector<std::string> given = ::testing::internal::GetArgvs();
  std::vector<char*> argv;
  // argv needs writable strings, while `given` stays untouched for the comparison.
  std::vector<std::string> copies = given;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(given.size());

  const std::int64_t before = OutstandingAllocations();
  ProgramArguments arguments = ReadProgramArguments(argc, argv.data());
  ASSERT_NE(arguments.values, nullptr);
  ASSERT_EQ(arguments.count, argc);
  for (int i = 0; i < argc; ++i) EXPECT_EQ(arguments.values[i], given[static_cast<std::size_t>(i)]);
  EXPECT_EQ(arguments.values[argc], nullptr);
  const std::int64_t held = OutstandingAllocations();
  // Zero blocks where the host's own argv is handed on, one where the list is built.
  EXPECT_LE(held - before, 1);
  arguments = ReadProgramArguments(argc, argv.data());
  ASSERT_NE(arguments.values, nullptr);
  EXPECT_EQ(OutstandingAllocations(), held);

  const std::uint64_t requests = AllocationRequests();
  UseNullOnAllocationFailure();
  FailAllocationAfter(1);
  arguments = ReadProgramArguments(argc, argv.data());
  // Tells the two kinds of host apart: a request was made only where the list is built.
  const bool asked = AllocationRequests() > requests;
  // Where nothing was requested the planned failure is still waiting and would hit a later
  // allocation.
  FailAllocationAfter(0);
  EXPECT_EQ(arguments.values, asked ? nullptr : argv.data());
}

}  // namespace
}  // namespace platform
