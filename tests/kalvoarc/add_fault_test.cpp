// kalvoarc c, a and d against a failing host: each host call that a run
// makes fails in turn, and every failure must leave the archive it replaces
// untouched and no temporary file beside it, say why on standard error and
// answer 1 (2 where the old archive cannot be opened). A file that changes
// while it is read fails the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "kalvoarc/add.h"
#include "kalvoarc/commands.h"
#include "kalvoarc/kalvoarc_run.h"
#include "platform/host_error.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using test_support::FaultHost;
using test_support::HostCall;

struct Outcome {
  int code = -1;
  std::string err;
};

class AddFaultTest : public KalvoarcRun {
 protected:
  void SetUp() override {
    KalvoarcRun::SetUp();
    saved_directory_ = std::filesystem::current_path();
    archive_ = Work("OLD.LZH");
    test_support::WriteHostFile(Work("in/READ.ME"), "Read me first.\r\n");
    std::string text;
    while (text.size() < 3000) text += "Kalvor setup disk, copy the files. ";
    test_support::WriteHostFile(Work("in/sub/MANUAL.TXT"), text);
    test_support::WriteHostFile(archive_, kOldArchive);
    options_.archive = archive_.string();
    options_.force = true;
    options_.junk_paths = true;
    options_.inputs = {Work("in").string()};
  }

  // Runs a in-process, its output captured.
  Outcome Add() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.code = kalvoarc::Add(options_);
    testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Some tests run in Work(); the next test starts where this one did.
  void TearDown() override {
    std::filesystem::current_path(saved_directory_);
    KalvoarcRun::TearDown();
  }

  static constexpr const char* kOldArchive = "the archive a replaces";
  std::filesystem::path saved_directory_;
  fs::path archive_;
  kalvoarc::AddOptions options_;
};

TEST_F(AddFaultTest, EachFailedHostCallLeavesTheOldArchiveAndNoTemporaryFile) {
  const std::set<std::string> names = Names();
  test_support::HostCallCounts calls{};
  ASSERT_EQ(test_support::CountCalls([&] { return Add(); }, calls).code, kalvoarc::kExitOk);
  const std::string written = test_support::ReadHostFile(archive_);
  ASSERT_NE(written, kOldArchive);
  // The run met every kind of call that a makes.
  for (const HostCall kind :
       {HostCall::kStat, HostCall::kListDirectory, HostCall::kLinkStatus, HostCall::kOpen,
        HostCall::kRead, HostCall::kCreate, HostCall::kWrite, HostCall::kTruncate, HostCall::kSync,
        HostCall::kClose, HostCall::kRename}) {
    EXPECT_GT(calls[static_cast<std::size_t>(kind)], 0u) << test_support::HostCallName(kind);
  }

  const std::uint64_t closes = calls[static_cast<std::size_t>(HostCall::kClose)];
  test_support::FailEachCallInTurn(
      calls, platform::HostError::kIo,
      [&] {
        test_support::WriteHostFile(archive_, kOldArchive);
        return Add();
      },
      [&](HostCall kind, std::uint64_t nth, const Outcome& outcome) {
        SCOPED_TRACE(test_support::CallName(kind, nth));
        EXPECT_EQ(Names(), names);
        // A member file was only read: its failed close loses nothing.
        if (kind == HostCall::kClose && nth < closes) {
          EXPECT_EQ(outcome.code, kalvoarc::kExitOk) << outcome.err;
          EXPECT_EQ(test_support::ReadHostFile(archive_), written);
          return true;
        }
        EXPECT_EQ(outcome.code, kalvoarc::kExitMemberFailed);
        EXPECT_EQ(test_support::ReadHostFile(archive_), kOldArchive);
        EXPECT_EQ(outcome.err.rfind("kalvoarc: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(": " + platform::HostErrorText(platform::HostError::kIo) + "\n"),
                  std::string::npos)
            << outcome.err;
        return true;
      });
}

// a -: a failure leaves no temporary file and answers 1, except a failed
// removal of the file, which is only a warning once the archive is out.
TEST_F(AddFaultTest, ToStandardOutputEachFailedHostCallLeavesNoTemporaryFile) {
  const fs::path tmp = Work("tmp");
  fs::create_directory(tmp);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved != nullptr ? saved : "";
  test_support::SetEnvironment("TMPDIR", tmp.string());
  options_.archive = std::string(1, '-');  // GCC 12 misreads the literal form here (-Wrestrict)
  options_.quiet = true;                   // standard error holds the errors alone
  test_support::HostCallCounts calls{};
  ASSERT_EQ(test_support::CountCalls([&] { return Add(); }, calls).code, kalvoarc::kExitOk);
  EXPECT_TRUE(fs::is_empty(tmp));
  test_support::FailEachCallInTurn(
      calls, platform::HostError::kIo, [&] { return Add(); },
      [&](HostCall kind, std::uint64_t nth, const Outcome& outcome) {
        SCOPED_TRACE(test_support::CallName(kind, nth));
        if (kind == HostCall::kUnlink) {
          EXPECT_EQ(outcome.code, kalvoarc::kExitOk) << outcome.err;
          EXPECT_NE(outcome.err.find("temporary file is left"), std::string::npos) << outcome.err;
          for (const auto& entry : fs::directory_iterator(tmp)) fs::remove(entry.path());
          return true;
        }
        EXPECT_TRUE(fs::is_empty(tmp));
        // Closing a file that was only read loses nothing.
        if (kind == HostCall::kClose && outcome.code == kalvoarc::kExitOk) return true;
        EXPECT_EQ(outcome.code, kalvoarc::kExitMemberFailed);
        EXPECT_EQ(outcome.err.rfind("kalvoarc: ", 0), 0u) << outcome.err;
        return true;
      });
  if (saved != nullptr) {
    test_support::SetEnvironment("TMPDIR", saved_tmpdir);
  } else {
    test_support::UnsetEnvironment("TMPDIR");
  }
}

// Without -f, an archive that another program makes after the check for
// one and before the rename stays as it is, and the run's own file goes.
TEST_F(AddFaultTest, ArchiveThatAppearsMeanwhileIsKept) {
  fs::remove(archive_);
  options_.force = false;
  constexpr const char* kOther = "another program's archive";
  Outcome outcome;
  {
    FaultHost host;
    host.BeforeNextCall(HostCall::kRename, [&] { test_support::WriteHostFile(archive_, kOther); });
    outcome = Add();
    EXPECT_EQ(host.Calls(HostCall::kRename), 1u);
  }
  EXPECT_EQ(outcome.code, kalvoarc::kExitMemberFailed);
  EXPECT_EQ(test_support::ReadHostFile(archive_), kOther);
  EXPECT_EQ(Names(), (std::set<std::string>{"OLD.LZH", "in"}));
  EXPECT_EQ(outcome.err, "kalvoarc: " + archive_.string() +
                             ": appeared while the archive was written; kept (use -f to "
                             "replace it)\n");
}

// a and d on a real archive of several members: the old archive is read
// and copied through the same host, and any call that fails leaves it as
// it was.
TEST_F(AddFaultTest, ChangingAnArchiveLeavesItAsItWasWhateverCallFails) {
  options_.force = false;
  options_.junk_paths = false;
  std::filesystem::remove(archive_);
  options_.archive = "OLD.LZH";
  std::filesystem::current_path(Work());
  options_.inputs = {"in"};
  ASSERT_EQ(Add().code, kalvoarc::kExitOk);
  const std::string old = test_support::ReadHostFile(archive_);
  test_support::WriteHostFile(Work("in/NEW.TXT"), "a file that a adds");
  options_.command = kalvoarc::AddCommand::kAdd;
  options_.inputs = {"in/NEW.TXT", "in/READ.ME"};
  const std::set<std::string> names = Names();
  test_support::HostCallCounts calls{};
  ASSERT_EQ(test_support::CountCalls([&] { return Add(); }, calls).code, kalvoarc::kExitOk);
  const std::string added = test_support::ReadHostFile(archive_);
  ASSERT_NE(added, old);
  test_support::FailEachCallInTurn(
      calls, platform::HostError::kIo,
      [&] {
        test_support::WriteHostFile(archive_, old);
        return Add();
      },
      [&](HostCall kind, std::uint64_t nth, const Outcome& outcome) {
        SCOPED_TRACE(test_support::CallName(kind, nth));
        EXPECT_EQ(Names(), names);
        if (outcome.code == kalvoarc::kExitOk) {
          // A call whose failure costs nothing (a close of a file only
          // read, a lookup the file services can do without): the whole
          // new archive.
          EXPECT_EQ(test_support::ReadHostFile(archive_), added);
          return true;
        }
        EXPECT_TRUE(outcome.code == kalvoarc::kExitMemberFailed ||
                    outcome.code == kalvoarc::kExitUsage)
            << outcome.code;
        EXPECT_EQ(test_support::ReadHostFile(archive_), old);
        EXPECT_EQ(outcome.err.rfind("kalvoarc: ", 0), 0u) << outcome.err;
        return true;
      });
}

// A file that grows or shrinks between its open and its last read: the
// run fails with the reason, and nothing is stored for it.
TEST_F(AddFaultTest, AFileThatChangesWhileReadIsNotStored) {
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "grows" : "shrinks");
    test_support::WriteHostFile(archive_, kOldArchive);
    const std::filesystem::path file = Work("in/sub/MANUAL.TXT");
    const std::string text = test_support::ReadHostFile(file);
    Outcome outcome;
    {
      FaultHost host;
      // The first read of a member's bytes: the file changes under it.
      host.BeforeNextCall(HostCall::kRead, [&] {
        std::filesystem::resize_file(file, grows ? text.size() + 5000 : text.size() / 2);
      });
      options_.inputs = {file.string()};
      outcome = Add();
    }
    EXPECT_EQ(outcome.code, kalvoarc::kExitMemberFailed);
    EXPECT_NE(outcome.err.find("MANUAL.TXT: changed while being read"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(test_support::ReadHostFile(archive_), kOldArchive);
    test_support::WriteHostFile(file, text);
  }
}

// d through the same host: any call that fails leaves the archive as it
// was; the run that succeeds leaves the members not selected.
TEST_F(AddFaultTest, DeletingLeavesTheArchiveAsItWasWhateverCallFails) {
  options_.force = true;
  options_.junk_paths = false;
  std::filesystem::current_path(Work());
  options_.archive = "OLD.LZH";
  options_.inputs = {"in"};
  ASSERT_EQ(Add().code, kalvoarc::kExitOk);
  const std::string old = test_support::ReadHostFile(archive_);
  kalvoarc::Options d;
  d.archive = "OLD.LZH";
  d.quiet = true;
  d.patterns = {"in/READ.ME"};
  auto run = [&] {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.code = kalvoarc::Delete(d);
    testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
  };
  const std::set<std::string> names = Names();
  test_support::HostCallCounts calls{};
  ASSERT_EQ(test_support::CountCalls(run, calls).code, kalvoarc::kExitOk);
  const std::string deleted = test_support::ReadHostFile(archive_);
  ASSERT_LT(deleted.size(), old.size());
  test_support::FailEachCallInTurn(
      calls, platform::HostError::kIo,
      [&] {
        test_support::WriteHostFile(archive_, old);
        return run();
      },
      [&](HostCall kind, std::uint64_t nth, const Outcome& outcome) {
        SCOPED_TRACE(test_support::CallName(kind, nth));
        EXPECT_EQ(Names(), names);
        if (outcome.code == kalvoarc::kExitOk) {
          EXPECT_EQ(test_support::ReadHostFile(archive_), deleted);
          return true;
        }
        EXPECT_EQ(test_support::ReadHostFile(archive_), old);
        EXPECT_EQ(outcome.err.rfind("kalvoarc: ", 0), 0u) << outcome.err;
        return true;
      });
}

// Windows renames nothing over a file still open: when a and d put the
// new archive in place, nothing of the run holds the old one open any more.
// Seen through Linux's table of open files; elsewhere the rename itself
// shows it.
TEST_F(AddFaultTest, NothingHoldsTheOldArchiveOpenAtTheRename) {
  const fs::path table = "/proc/self/fd";
  std::error_code error;
  if (!fs::is_directory(table, error)) GTEST_SKIP() << "needs Linux's table of open files";
  auto handles_on_archive = [&] {
    const fs::path archive = fs::canonical(archive_);
    int count = 0;
    for (const auto& entry : fs::directory_iterator(table, error)) {
      std::error_code unreadable;
      if (fs::read_symlink(entry.path(), unreadable) == archive) ++count;
    }
    return count;
  };
  options_.force = false;
  options_.junk_paths = false;
  fs::remove(archive_);
  fs::current_path(Work());
  options_.archive = "OLD.LZH";
  options_.inputs = {"in"};
  ASSERT_EQ(Add().code, kalvoarc::kExitOk);
  {
    // Under Wine the table is the Linux process's, which names no Windows path.
    const std::ifstream open_here(archive_);
    if (handles_on_archive() == 0) GTEST_SKIP() << "the table of open files shows none here";
  }
  test_support::WriteHostFile(Work("in/NEW.TXT"), "a file that a adds");
  options_.command = kalvoarc::AddCommand::kAdd;
  options_.inputs = {"in/NEW.TXT"};
  kalvoarc::Options d;
  d.archive = "OLD.LZH";
  d.quiet = true;
  d.patterns = {"in/READ.ME"};
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "d" : "a");
    int held = -1;
    Outcome outcome;
    {
      FaultHost host;
      host.BeforeNextCall(HostCall::kRename, [&] { held = handles_on_archive(); });
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      outcome.code = deleting ? kalvoarc::Delete(d) : kalvoarc::Add(options_);
      testing::internal::GetCapturedStdout();
      outcome.err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(host.Calls(HostCall::kRename), 1u);
    }
    EXPECT_EQ(outcome.code, kalvoarc::kExitOk) << outcome.err;
    EXPECT_EQ(held, 0);
  }
}

}  // namespace
