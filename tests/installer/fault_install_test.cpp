// Failing host services along a whole extraction and a whole install. The
// archive is like the installer's medium: a -lh1- member whose data spans two
// input blocks, a stored member and an empty -lh1- member. One clean run
// counts the calls of each kind; then each call in turn fails. Every run must
// end normally, give each member the status its failure calls for, leave
// every output file either complete or deleted, and release every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/display_buffer.h"
#include "installer/main_flow.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "screen_check.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/temp_drive.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

using Files = std::map<std::string, std::string>;

using test_support::ReadHostFile;

std::string DemoArchive() { return test_support::Fixture("hostile/demo.lzh"); }

// Every entry under `root`, relative, with the bytes of each file ("/" for a
// directory).
Files Contents(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    files[name] = entry.is_directory() ? "/" : ReadHostFile(entry.path());
  }
  return files;
}

// Each output file is the member complete, or not there at all.
void ExpectCompleteOrAbsent(const Files& out, const Files& reference) {
  for (const auto& [name, bytes] : out) {
    const auto expected = reference.find(name);
    if (expected == reference.end()) {
      ADD_FAILURE() << "unexpected file " << name;
    } else {
      EXPECT_EQ(bytes.size(), expected->second.size()) << name;
      EXPECT_TRUE(bytes == expected->second) << name << " is not the member";
    }
  }
}

// --- The engine ----------------------------------------------------------

struct Report {
  std::string name;
  std::uint16_t status;
  bool operator==(const Report&) const = default;
};

std::vector<Report> reports;
std::function<void(std::int32_t written)> on_progress;

bool RecordAndGoOn(lzh::ArchiveEntry&, util::String79 name, lzh::LzhArchive& arc) {
  reports.push_back({std::string(util::FileNamePart(name).View()), arc.GetStatus()});
  return true;
}

bool ProgressSpy(lzh::LzhArchive&, std::int32_t written, std::int32_t) {
  if (on_progress) on_progress(written);
  return true;
}

struct EngineRun {
  bool opened = false;
  std::uint16_t status = 0;  // of the walk: members' failures are reported and cleared
  std::vector<Report> reports;
  Files out;
  std::array<std::uint64_t, test_support::kHostCallKinds> calls{};
};

class EngineFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseNullOnAllocationFailure();
    drive_.WriteFile("DEMO.LZH", DemoArchive());
    reference_ = Extract([](FaultHost&) {}).out;
  }

  // `kept_partly` names a member whose partly written file may stay (its
  // deletion was made to fail).
  EngineRun Extract(const std::function<void(FaultHost&)>& plan,
                    const std::string& kept_partly = "") {
    EngineRun run;
    fs::remove_all(drive_.Host("OUT"));
    drive_.MakeDirectories("OUT");
    platform::TakeIoResult();
    reports.clear();
    const std::int64_t outstanding = platform::OutstandingAllocations();
    const std::size_t descriptors = test_support::OpenDescriptorCount();
    {
      FaultHost faults;
      plan(faults);
      platform::Owned<lzh::FileSpecList> specs(lzh::FileSpecList::Init());
      platform::Owned<lzh::LzhArchive> arc(lzh::LzhArchive::Init(drive_.Dos("DEMO.LZH")));
      if (arc != nullptr) {
        run.opened = true;
        arc->SetErrorHook(RecordAndGoOn);
        arc->SetProgressHook(ProgressSpy);
        arc->SetDestDir(drive_.Dos("OUT"));
        arc->Extract(*specs);
        run.status = arc->GetStatus();
      }
      arc.reset();  // its close may be one of the calls that fail
      for (const HostCall kind : test_support::kAllHostCalls)
        run.calls[static_cast<std::size_t>(kind)] = faults.Calls(kind);
    }
    on_progress = nullptr;
    platform::TakeIoResult();
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding) << "a block was not released";
    EXPECT_EQ(test_support::OpenDescriptorCount(), descriptors) << "a file was left open";
    EXPECT_EQ(drive_.ReadFile("DEMO.LZH"), DemoArchive());
    run.reports = reports;
    run.out = Contents(drive_.Host("OUT"));
    Files checked = run.out;
    checked.erase(kept_partly);
    if (!reference_.empty()) ExpectCompleteOrAbsent(checked, reference_);
    return run;
  }

  TempDrive drive_{'T'};
  Files reference_;
};

TEST_F(EngineFaultTest, CleanRunExtractsEveryMember) {
  const EngineRun run = Extract([](FaultHost&) {});
  EXPECT_EQ(run.status, lzh::kOk);
  EXPECT_EQ(run.reports, (std::vector<Report>{{"LOG.TXT", 0}, {"SETUP.DAT", 0}, {"EMPTY.TXT", 0}}));
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(run.out.at("LOG.TXT").size(), 9000u);
  EXPECT_EQ(run.out.at("SETUP.DAT").size(), 300u);
  EXPECT_EQ(run.out.at("EMPTY.TXT"), "");
}

// The code a member or the walk ends with when a call of this kind fails
// with an I/O error: a read fault for reads, a write fault for writes and
// closes, a general failure elsewhere; a create that fails is "cannot create", a
// header whose fixed part cannot be read is a bad header. Other kinds of
// call end no member (an if chain rather than a switch: the list of kinds
// grows with the host, and most kinds have no code here).
std::set<std::uint16_t> CodesFor(HostCall kind) {
  if (kind == HostCall::kCreate) return {lzh::kCannotCreate};
  if (kind == HostCall::kRead) return {161, lzh::kBadHeader};
  if (kind == HostCall::kWrite || kind == HostCall::kClose) return {160};
  if (kind == HostCall::kSeek) return {162};
  return {};
}

TEST_F(EngineFaultTest, EveryHostCallFailsInTurn) {
  const EngineRun clean = Extract([](FaultHost&) {});
  for (const HostCall kind : test_support::kAllHostCalls) {
    const std::uint64_t count = clean.calls[static_cast<std::size_t>(kind)];
    for (std::uint64_t nth = 1; nth <= count; ++nth) {
      SCOPED_TRACE(std::string(test_support::HostCallName(kind)) + " #" + std::to_string(nth));
      const EngineRun run =
          Extract([&](FaultHost& faults) { faults.FailCall(kind, nth, platform::HostError::kIo); });
      const std::set<std::uint16_t> codes = CodesFor(kind);
      const bool paths_only = kind == HostCall::kStat || kind == HostCall::kListDirectory ||
                              kind == HostCall::kLinkStatus;
      if (!run.opened) {
        // Only the archive's own open (with its look at the descriptor and
        // the switch back to blocking reads), scan read or lookup can refuse it.
        EXPECT_TRUE(kind == HostCall::kOpen || kind == HostCall::kRead ||
                    kind == HostCall::kHandleStatus || kind == HostCall::kMakeBlocking ||
                    paths_only);
        EXPECT_TRUE(run.out.empty());
        continue;
      }
      if (run.status != lzh::kOk) {
        // The walk failed: nothing was extracted.
        EXPECT_TRUE(run.reports.empty());
        EXPECT_TRUE(run.out.empty());
        if (!paths_only) {
          EXPECT_TRUE(codes.count(run.status)) << run.status;
        }
        continue;
      }
      ASSERT_EQ(run.reports.size(), 3u);
      for (const Report& report : run.reports) {
        SCOPED_TRACE(report.name);
        EXPECT_EQ(run.out.count(report.name) == 1, report.status == lzh::kOk) << report.status;
        if (report.status != lzh::kOk && !paths_only) {
          EXPECT_TRUE(codes.count(report.status)) << report.status;
        }
      }
      // A stamp that cannot be set, or a close of the archive, fails nothing.
      if (kind == HostCall::kSetFileTime) {
        EXPECT_EQ(run.out.size(), 3u);
      }
    }
  }
}

TEST_F(EngineFaultTest, DiskFullAndReadErrorMidMember) {
  struct Row {
    const char* name;
    std::function<void(FaultHost&)> plan;
    std::vector<Report> reports;
  };
  std::int32_t written_at_failure = 0;
  const Row rows[] = {
      {"disk full inside the -lh1- member",
       [](FaultHost& f) { f.LimitWrittenBytes(5000); },
       {{"LOG.TXT", lzh::kShortWrite}, {"SETUP.DAT", lzh::kShortWrite}, {"EMPTY.TXT", 0}}},
      {"disk full in its first block",
       [](FaultHost& f) { f.LimitWrittenBytes(1); },
       {{"LOG.TXT", lzh::kShortWrite}, {"SETUP.DAT", lzh::kShortWrite}, {"EMPTY.TXT", 0}}},
      {"disk full right after it",
       [](FaultHost& f) { f.LimitWrittenBytes(9000); },
       {{"LOG.TXT", 0}, {"SETUP.DAT", lzh::kShortWrite}, {"EMPTY.TXT", 0}}},
      // After the first 4096 bytes are out, the decoder's next block read fails.
      {"read error in the middle of the -lh1- member",
       [&](FaultHost& f) {
         on_progress = [&f, &written_at_failure](std::int32_t written) {
           if (written_at_failure != 0) return;
           written_at_failure = written;
           f.FailCall(HostCall::kRead, 1, platform::HostError::kIo);
         };
       },
       {{"LOG.TXT", 161}, {"SETUP.DAT", 0}, {"EMPTY.TXT", 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const EngineRun run = Extract(row.plan);
    EXPECT_EQ(run.status, lzh::kOk);
    EXPECT_EQ(run.reports, row.reports);
    for (const Report& report : row.reports)
      EXPECT_EQ(run.out.count(report.name) == 1, report.status == lzh::kOk);
  }
  EXPECT_GE(written_at_failure, 4096);
  EXPECT_LT(written_at_failure, 9000);
}

// Deletion is the one call that only a failure reaches. When it fails too,
// the member keeps its own code and its partly written file stays.
TEST_F(EngineFaultTest, DeleteRefusedAfterAFailure) {
  const EngineRun run = Extract(
      [](FaultHost& f) {
        f.LimitWrittenBytes(5000);
        f.FailCall(HostCall::kUnlink, 1, platform::HostError::kPermissionDenied);
      },
      "LOG.TXT");
  EXPECT_EQ(run.reports,
            (std::vector<Report>{
                {"LOG.TXT", lzh::kShortWrite}, {"SETUP.DAT", lzh::kShortWrite}, {"EMPTY.TXT", 0}}));
  ASSERT_EQ(run.out.count("LOG.TXT"), 1u);
  EXPECT_EQ(run.out.at("LOG.TXT").size(), 5000u);
  EXPECT_EQ(run.out.at("LOG.TXT"), reference_.at("LOG.TXT").substr(0, 5000));
  EXPECT_EQ(run.out.count("SETUP.DAT"), 0u);  // its own deletion went through
}

// --- The installer -------------------------------------------------------

constexpr char kCompletionLine[] = "              Complete!                ";
constexpr char kFailureLine[] = "    Installation failed - see below    ";

// The installer run from medium M (current, holding KALVOR.CMP) onto D.
class InstallFaultTest : public installer_test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    medium_.WriteFile("KALVOR.CMP", DemoArchive());
    std::array<std::uint64_t, test_support::kHostCallKinds> ignored{};
    reference_ = Install([](FaultHost&) {}, ignored);
    ASSERT_EQ(reference_.size(), 3u);
  }

  // One install with the planned faults; answers what D:\KALVOR holds and
  // the calls of each kind that were made.
  Files Install(const std::function<void(FaultHost&)>& plan,
                std::array<std::uint64_t, test_support::kHostCallKinds>& calls) {
    fs::remove_all(target_.Host("KALVOR"));
    platform::TakeIoResult();
    platform::ResetAllocationCounters();
    const std::size_t descriptors = test_support::OpenDescriptorCount();
    int exit_code = -1;
    installer::InstallOutcome outcome;
    {
      FaultHost faults;
      plan(faults);
      const char* arguments[] = {"D:"};
      exit_code = installer::RunInstaller(arguments, outcome);
      for (const HostCall kind : test_support::kAllHostCalls)
        calls[static_cast<std::size_t>(kind)] = faults.Calls(kind);
    }
    platform::FailAllocationAfter(0);
    last_exit_code_ = exit_code;
    last_line_ = outcome.Line();
    // The directory is entered after the line is drawn: every file is there
    // by then, so that failure alone still shows "Complete!".
    const bool installed = exit_code == 0 || last_line_.starts_with("kalvoset: cannot enter");
    EXPECT_EQ(std::string(screen_.RowText(11)).substr(22, 39),
              installed ? kCompletionLine : kFailureLine);
    EXPECT_EQ(screen_.CursorRow(), 21);
    EXPECT_EQ(platform::OutstandingAllocations(), 0) << "a block was not released";
    EXPECT_EQ(test_support::OpenDescriptorCount(), descriptors) << "a file was left open";
    // Nothing beside the installation directory, and the medium untouched.
    for (const auto& [name, bytes] : Contents(target_.Root())) {
      EXPECT_TRUE(name == "KALVOR" || name.rfind("KALVOR/", 0) == 0) << name;
    }
    EXPECT_EQ(Contents(medium_.Root()), (Files{{"KALVOR.CMP", DemoArchive()}}));
    platform::ChangeDirectory("M:\\");
    platform::TakeIoResult();
    return Contents(target_.Host("KALVOR"));
  }

  // The exit code says whether Kalvor is there: 0 only when every member
  // arrived whole, and then 1 only when the directory could not be entered
  // at the end; 1 with a line otherwise.
  void ExpectHonestOutcome(const Files& out) {
    const bool not_entered = last_line_.starts_with("kalvoset: cannot enter D:\\KALVOR");
    EXPECT_EQ(last_exit_code_, out == reference_ && !not_entered ? 0 : 1) << last_line_;
    EXPECT_EQ(last_line_.empty(), last_exit_code_ == 0) << last_line_;
    EXPECT_EQ(last_line_.find('\n'), std::string::npos);
  }

  TempDrive medium_{'M', TempDrive::Current::kYes};
  TempDrive target_{'D'};
  Files reference_;
  int last_exit_code_ = -1;
  std::string last_line_;
};

TEST_F(InstallFaultTest, EveryHostCallAndAllocationFailsInTurn) {
  std::array<std::uint64_t, test_support::kHostCallKinds> clean{};
  Install([](FaultHost&) {}, clean);
  const std::uint64_t allocations = platform::AllocationRequests();
  ASSERT_GT(clean[static_cast<std::size_t>(HostCall::kChangeDirectory)], 0u);
  ASSERT_GT(clean[static_cast<std::size_t>(HostCall::kMakeDirectory)], 0u);
  std::array<std::uint64_t, test_support::kHostCallKinds> ignored{};
  for (const HostCall kind : test_support::kAllHostCalls) {
    for (std::uint64_t nth = 1; nth <= clean[static_cast<std::size_t>(kind)]; ++nth) {
      SCOPED_TRACE(std::string(test_support::HostCallName(kind)) + " #" + std::to_string(nth));
      const Files out =
          Install([&](FaultHost& f) { f.FailCall(kind, nth, platform::HostError::kIo); }, ignored);
      ExpectCompleteOrAbsent(out, reference_);
      ExpectHonestOutcome(out);
      if (HasFailure()) return;
    }
  }
  for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE("allocation #" + std::to_string(nth));
    const Files out = Install([&](FaultHost&) { platform::FailAllocationAfter(nth); }, ignored);
    ExpectCompleteOrAbsent(out, reference_);
    ExpectHonestOutcome(out);
    if (HasFailure()) return;
  }
}

// A code's words with the host's words for `error` after them, unless the
// host says what the code says (POSIX's "Too many open files", Wine's "Disk
// full"): nothing is said twice.
std::string WithHostWords(std::string_view code_words, platform::HostError error) {
  const std::string host_words = platform::HostErrorText(error);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const bool same =
      std::equal(host_words.begin(), host_words.end(), code_words.begin(), code_words.end(),
                 [&](char a, char b) { return lower(a) == lower(b); });
  return same ? std::string(code_words) : std::string(code_words) + ": " + host_words;
}

TEST_F(InstallFaultTest, FullDiskAtEveryBlock) {
  std::array<std::uint64_t, test_support::kHostCallKinds> ignored{};
  for (const std::uint64_t room : {0, 1, 4095, 4096, 4097, 8999, 9000, 9001, 9299, 9300}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    const Files out = Install([&](FaultHost& f) { f.LimitWrittenBytes(room); }, ignored);
    ExpectCompleteOrAbsent(out, reference_);
    ExpectHonestOutcome(out);
    if (room < 9300) {
      const std::string words =
          "(" + WithHostWords("disk full", platform::HostError::kDiskFull) + ")";
      EXPECT_NE(last_line_.find(words), std::string::npos) << last_line_;
    }
    // The engine's reporter stops at a full disk: the members after the
    // one that did not fit are not visited.
    EXPECT_EQ(out.count("LOG.TXT") == 1, room >= 9000);
    EXPECT_EQ(out.count("SETUP.DAT") == 1, room >= 9300);
    EXPECT_EQ(out.count("EMPTY.TXT") == 1, room >= 9300);
  }
}

// The line keeps the host's reason, in the host's words, beside the code's
// words: a code alone says "cannot create" for a full descriptor table and
// a refusal alike.
TEST_F(InstallFaultTest, FailuresKeepTheHostReason) {
  struct Case {
    HostCall kind;
    platform::HostError error;
    std::string_view before;      // what comes before the code's words
    std::string_view code_words;  // the DOS code's
    std::string_view after;
  };
  const Case cases[] = {
      {HostCall::kCreate, platform::HostError::kTooManyOpen, "(", "cannot create output file", ")"},
      {HostCall::kCreate, platform::HostError::kPermissionDenied, "(", "cannot create output file",
       ")"},
      {HostCall::kWrite, platform::HostError::kTooLarge, "(", "disk full", ")"},
      {HostCall::kMakeDirectory, platform::HostError::kPermissionDenied, ": ", "access denied", ""},
      // Nothing said twice on POSIX, whose words are the code's.
      {HostCall::kMakeDirectory, platform::HostError::kTooManyOpen, ": ", "too many open files",
       ""},
  };
  std::array<std::uint64_t, test_support::kHostCallKinds> ignored{};
  for (const Case& c : cases) {
    const std::string words =
        std::string(c.before) + WithHostWords(c.code_words, c.error) + std::string(c.after);
    SCOPED_TRACE(std::string(test_support::HostCallName(c.kind)) + " " + words);
    Install([&](FaultHost& f) { f.FailFrom(c.kind, 1, c.error); }, ignored);
    EXPECT_EQ(last_exit_code_, 1);
    EXPECT_TRUE(last_line_.ends_with(words)) << last_line_;
  }
}

}  // namespace
