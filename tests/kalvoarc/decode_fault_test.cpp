// kalvoarc l, t, p and x against a failing host: each host call that a run
// makes fails in turn. Every failure must leave the archive untouched and
// no partial member behind, answer 1 (2 when the archive cannot be opened
// or the output not written) and say on standard error which file failed
// and the host's reason. A failure that loses nothing may still answer 0,
// but then the output must be whole.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/kalvoarc_run.h"
#include "platform/host_error.h"
#include "platform/signal_cleanup.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using test_support::FaultHost;
using test_support::HostCall;

using Files = std::map<std::string, std::string>;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

const std::vector<lzh_test::Member> kMembers = {
    lzh_test::Member("READ.ME", "Read me first.\r\n"),
    lzh_test::Member("SUB\\MANUAL.TXT", std::string(70000, 'm')),
    lzh_test::Member("LAST.TXT", "the end"),
};

enum class Command { kList, kTest, kPrint, kExtract };

struct CommandCase {
  Command command;
  const char* name;
};

class DecodeFaultTest : public KalvoarcRun {
 protected:
  void SetUp() override {
    KalvoarcRun::SetUp();
    archive_bytes_ = lzh_test::ArchiveBytes(kMembers);
    test_support::WriteHostFile(Work("A.LZH"), archive_bytes_);
    options_.archive = Work("A.LZH").string();
    options_.destination = Work("out").string();
    options_.quiet = true;
  }

  Outcome Run(Command command) {
    fs::remove_all(Work("out"));
    fs::create_directory(Work("out"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    switch (command) {
      case Command::kList:
        outcome.code = kalvoarc::List(options_);
        break;
      case Command::kTest:
        outcome.code = kalvoarc::Test(options_);
        break;
      case Command::kPrint:
        outcome.code = kalvoarc::Print(options_);
        break;
      case Command::kExtract:
        outcome.code = kalvoarc::Extract(options_);
        break;
    }
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
  }

  // Every file below out/, by its path there.
  Files Extracted() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(Work("out"))) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), Work("out")).generic_string()] =
            test_support::ReadHostFile(entry.path());
      }
    }
    return files;
  }

  std::string archive_bytes_;
  kalvoarc::Options options_;
};

const CommandCase kCommands[] = {
    {Command::kList, "l"},
    {Command::kTest, "t"},
    {Command::kPrint, "p"},
    {Command::kExtract, "x"},
};

TEST_F(DecodeFaultTest, EachFailedHostCallIsReportedAndLeavesNothingBehind) {
  for (const CommandCase& command : kCommands) {
    SCOPED_TRACE(command.name);
    test_support::HostCallCounts calls{};
    const Outcome clean = test_support::CountCalls([&] { return Run(command.command); }, calls);
    ASSERT_EQ(clean.code, kalvoarc::kExitOk) << clean.err;
    const Files whole = Extracted();
    if (command.command == Command::kExtract) {
      ASSERT_EQ(whole.size(), kMembers.size());
    }

    test_support::FailEachCallInTurn(
        calls, platform::HostError::kIo, [&] { return Run(command.command); },
        [&](HostCall kind, std::uint64_t nth, const Outcome& outcome) {
          SCOPED_TRACE(test_support::CallName(kind, nth));
          EXPECT_EQ(test_support::ReadHostFile(Work("A.LZH")), archive_bytes_);
          // Only whole members are left, each where it belongs.
          for (const auto& [name, bytes] : Extracted()) {
            EXPECT_EQ(whole.count(name), 1u) << name;
            if (whole.count(name) == 1) {
              EXPECT_EQ(bytes, whole.at(name)) << name;
            }
          }
          if (outcome.code == kalvoarc::kExitOk) {
            // Nothing was lost: a file only read closed badly, a stamp not set.
            EXPECT_EQ(outcome.out, clean.out);
            EXPECT_EQ(Extracted(), whole);
          } else {
            EXPECT_TRUE(outcome.code == kalvoarc::kExitMemberFailed ||
                        outcome.code == kalvoarc::kExitUsage)
                << outcome.code;
            EXPECT_EQ(outcome.err.rfind("kalvoarc: ", 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(platform::HostErrorText(platform::HostError::kIo)),
                      std::string::npos)
                << outcome.err;
          }
          return !HasFailure();
        });
    if (HasFailure()) return;
  }
}

// A signal that arrives as x has just made a member's file (before it
// could say which file a signal must remove) still leaves no empty file:
// it is held until the file is registered, and then removes it.
TEST_F(DecodeFaultTest, ASignalRightAfterTheCreateLeavesNoFile) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kFork);
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSignals);
  fs::create_directory(Work("out"));
  const test_support::ChildResult child = test_support::RunInChild([this] {
    platform::InstallSignalCleanup("kalvoarc");
    FaultHost host;
    host.AfterNextCreate([] { test_support::RaiseSignal(test_support::Signal::kInterrupt); });
    kalvoarc::Extract(options_);
    test_support::ExitNow(0);
  });
  EXPECT_TRUE(child.signalled &&
              child.signal_number == test_support::SignalNumber(test_support::Signal::kInterrupt))
      << child.exit_code;
  EXPECT_EQ(Extracted(), Files{});
}

// x reads each output directory once: a file that another program makes
// at a member's name during the run is kept, with or without -f, and only
// that member fails.
TEST_F(DecodeFaultTest, AFileMadeByAnotherProgramDuringXIsKept) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kDirectoryHandles);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "without -f");
    options_.force = force;
    Outcome outcome;
    {
      FaultHost host;
      host.BeforeNextCall(HostCall::kCreate,
                          [&] { test_support::WriteHostFile(Work("out/LAST.TXT"), "theirs"); });
      outcome = Run(Command::kExtract);
    }
    EXPECT_EQ(outcome.code, kalvoarc::kExitMemberFailed);
    EXPECT_NE(outcome.err.find("LAST.TXT"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("another program made a file of that name meanwhile"),
              std::string::npos)
        << outcome.err;
    const Files expected = {{"READ.ME", "Read me first.\r\n"},
                            {"SUB/MANUAL.TXT", std::string(70000, 'm')},
                            {"LAST.TXT", "theirs"}};
    EXPECT_EQ(Extracted(), expected);
  }
}

}  // namespace
