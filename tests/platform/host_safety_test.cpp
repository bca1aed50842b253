// What the file services never do to the host: write through a symbolic
// link, write into a file open for reading, wait on a FIFO; and the index
// of folded names, which must answer as a fresh listing would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/status.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

class HostSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeIoResult(); }

  // Creates T:\<name> (with the link rule below `base` when one is given),
  // writes `content` and answers the I/O result.
  std::uint16_t Create(std::string_view name, std::string_view content,
                       const char* base = nullptr) {
    File file;
    Bind(file, drive_.Dos(name));
    if (base != nullptr) {
      CreateBelow(file, drive_.Dos(base));
    } else {
      CreateOrEmpty(file);
    }
    std::uint16_t code = TakeIoResult();
    if (code != 0) return code;
    WriteExact(file, content.data(), static_cast<std::uint32_t>(content.size()));
    Close(file);
    return TakeIoResult();
  }

  bool IsLink(std::string_view relative) const {
    return fs::is_symlink(fs::symlink_status(drive_.Host(relative)));
  }

  TempDrive drive_{'T'};
  TempDrive outside_{'O'};
};

TEST_F(HostSafetyTest, ALinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  outside_.WriteFile("TARGET.TXT", "outside");
  struct Row {
    const char* link;     // planted in T:
    const char* target;   // in O:
    const char* created;  // the name given to the create
  };
  const Row rows[] = {
      {"FILE.TXT", "TARGET.TXT", "FILE.TXT"},
      {"DANGLING.TXT", "NOT-THERE.TXT", "DANGLING.TXT"},
      {"lower.txt", "TARGET.TXT", "LOWER.TXT"},
      {"SELF.TXT", "SELF.TXT", "SELF.TXT"},  // a loop in O: is no file either
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    fs::create_symlink(outside_.Host(row.target), drive_.Host(row.link));
    EXPECT_EQ(Create(row.created, "new"), 0);
    EXPECT_FALSE(IsLink(row.link));
    EXPECT_EQ(drive_.ReadFile(row.link), "new");
  }
  EXPECT_EQ(outside_.ReadFile("TARGET.TXT"), "outside");
  EXPECT_FALSE(outside_.Exists("NOT-THERE.TXT"));

  fs::create_hard_link(outside_.Host("TARGET.TXT"), drive_.Host("HARD.TXT"));
  EXPECT_EQ(Create("hard.txt", "own file"), 0);
  EXPECT_EQ(drive_.ReadFile("HARD.TXT"), "own file");
  EXPECT_EQ(outside_.ReadFile("TARGET.TXT"), "outside");
}

TEST_F(HostSafetyTest, LinkedDirectoriesBelowTheBaseAreRefused) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  outside_.MakeDirectories("DIR");
  drive_.MakeDirectories("DEST/REAL");
  fs::create_symlink(outside_.Host("DIR"), drive_.Host("DEST/SUB"));
  fs::create_symlink(drive_.Host("DEST"), drive_.Host("CHOSEN"));

  EXPECT_EQ(Create("DEST\\SUB\\A.TXT", "x", "DEST"), kAccessDenied);
  EXPECT_EQ(Create("DEST\\sub\\A.TXT", "x", "DEST\\"), kAccessDenied);
  MakeDirectoryBelow(drive_.Dos("DEST\\SUB\\NEW"), drive_.Dos("DEST"));
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  EXPECT_TRUE(fs::is_empty(outside_.Host("DIR")));

  // The base itself and what is above it are the user's choice.
  EXPECT_EQ(Create("CHOSEN\\REAL\\B.TXT", "y", "CHOSEN"), 0);
  EXPECT_EQ(drive_.ReadFile("DEST/REAL/B.TXT"), "y");
  // Without a base, directory links are followed as laid.
  EXPECT_EQ(Create("DEST\\SUB\\C.TXT", "z"), 0);
  EXPECT_EQ(outside_.ReadFile("DIR/C.TXT"), "z");
}

TEST_F(HostSafetyTest, NoCreateOverAFileOpenForReading) {
  drive_.WriteFile("ARCHIVE.LZH", "archive bytes");
  fs::create_hard_link(drive_.Host("ARCHIVE.LZH"), drive_.Host("HARD.LZH"));
  File archive;
  Bind(archive, drive_.Dos("ARCHIVE.LZH"));
  OpenForReading(archive);
  ASSERT_EQ(TakeIoResult(), 0);
  for (const char* name : {"ARCHIVE.LZH", "archive.lzh", "HARD.LZH"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Create(name, "over it"), kAccessDenied);
  }
  WriteExact(archive, "x", 1);  // nothing goes through the file itself either
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  EXPECT_EQ(drive_.ReadFile("ARCHIVE.LZH"), "archive bytes");

  Close(archive);
  EXPECT_EQ(Create("ARCHIVE.LZH", "free again"), 0);
}

TEST_F(HostSafetyTest, ReadingOnlyNeverWaitsOnAFifo) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kFifos);
  ASSERT_TRUE(test_support::MakeFifo(drive_.Host("FIFO")));
  File file;
  Bind(file, drive_.Dos("FIFO"));
  OpenForReading(file);  // no writer: a blocking open would wait forever
  ASSERT_EQ(TakeIoResult(), 0);
  char byte = 0;
  EXPECT_EQ(ReadAtMost(file, &byte, 1), 0u);
  Seek(file, 0);
  EXPECT_EQ(TakeIoResult(), 25);  // a FIFO cannot be positioned
  Close(file);
  // Nor is a FIFO ever written as an output file.
  EXPECT_EQ(Create("FIFO", "x"), kAccessDenied);

  Bind(file, drive_.Dos(""));
  OpenForReading(file);
  EXPECT_EQ(TakeIoResult(), kAccessDenied);  // a directory is no file
}

TEST_F(HostSafetyTest, ClosedStandardDescriptorsAreOpenedOnNull) {
  const int saved = test_support::SaveStandardInput();
  ASSERT_GE(saved, 0);
  test_support::CloseStandardInput();
  GuardStandardDescriptors();
  const bool on_null = test_support::StandardInputIsTheNullDevice();
  test_support::RestoreStandardInput(saved);
  EXPECT_TRUE(on_null);
}

// Lookups answer as a fresh listing would, after our own changes and after
// changes made from outside, and do not list the directory again for each.
// (A change from outside within the clock tick of our own last change is
// seen only where the kernel stamps such changes finely, as Linux does
// since 6.13; it can then at worst make a new name beside an old one.)
TEST_F(HostSafetyTest, TheFoldedNameIndexFollowsEveryChange) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  for (int i = 0; i < 50; ++i) drive_.WriteFile("FILE" + std::to_string(i) + ".TXT", "old");
  FaultHost counting;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Create("new" + std::to_string(i) + ".txt", "n"), 0);
    EXPECT_EQ(Create("file" + std::to_string(i) + ".txt", "replaced"), 0);
  }
  EXPECT_LE(counting.Calls(HostCall::kListDirectory), 2u);
  EXPECT_EQ(drive_.ReadFile("FILE7.TXT"), "replaced");
  EXPECT_FALSE(drive_.Exists("file7.txt"));

  // Our own deletion: the name is gone for the next lookup.
  File file;
  Bind(file, drive_.Dos("NEW3.TXT"));
  Delete(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_FALSE(drive_.Exists("new3.txt"));
  Bind(file, drive_.Dos("New3.Txt"));
  OpenForReading(file);
  EXPECT_EQ(TakeIoResult(), kFileNotFound);

  // From outside: a new name in another case, a removed one, a renamed one.
  drive_.WriteFile("Outside.Txt", "made elsewhere");
  fs::remove(drive_.Host("new4.txt"));
  fs::rename(drive_.Host("new5.txt"), drive_.Host("Renamed.TXT"));
  EXPECT_EQ(Create("OUTSIDE.TXT", "found"), 0);
  EXPECT_EQ(drive_.ReadFile("Outside.Txt"), "found");
  EXPECT_EQ(Create("NEW4.TXT", "made anew"), 0);
  EXPECT_EQ(drive_.ReadFile("NEW4.TXT"), "made anew");
  EXPECT_EQ(Create("renamed.txt", "found too"), 0);
  EXPECT_EQ(drive_.ReadFile("Renamed.TXT"), "found too");
  EXPECT_FALSE(drive_.Exists("new5.txt"));
}

// The names the program makes are taken into the index as they are made,
// the first of a directory (found by walking down) and the later ones
// (found from the directory of the one before): asked for again in another
// case, each is the file it names, in a steady scope and out of one.
TEST_F(HostSafetyTest, NamesMadeByTheProgramAreFoundInAnyCase) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  for (const bool steady_scope : {false, true}) {
    SCOPED_TRACE(steady_scope ? "steady" : "looked at");
    const std::string directory = steady_scope ? "Steady" : "Plain";
    drive_.MakeDirectories(directory);
    std::optional<SteadyDirectories> steady;
    if (steady_scope) steady.emplace();
    const std::string dos = directory + "/";
    for (const char* name : {"first.txt", "second.txt"}) EXPECT_EQ(Create(dos + name, "old"), 0);
    for (const char* name : {"FIRST.TXT", "Second.Txt"}) EXPECT_EQ(Create(dos + name, "new"), 0);
    EXPECT_EQ(drive_.ReadFile(directory + "/first.txt"), "new");
    EXPECT_EQ(drive_.ReadFile(directory + "/second.txt"), "new");
    EXPECT_FALSE(drive_.Exists(directory + "/FIRST.TXT"));
    EXPECT_FALSE(drive_.Exists(directory + "/Second.Txt"));
  }
}

// The directory a check looked at in a steady scope is let go when the
// scope ends: a create right after it must not write through what was held.
TEST_F(HostSafetyTest, ACheckInAScopeThatHasEndedHandsNothingHeldToTheCreate) {
  {
    const SteadyDirectories steady;
    EXPECT_EQ(KindOfDosPathBeforeCreate(drive_.Dos("A.TXT")), DosPathKind::kMissing);
  }
  EXPECT_EQ(Create("A.TXT", "a"), 0);
  EXPECT_EQ(drive_.ReadFile("A.TXT"), "a");
}

std::size_t OpenDescriptors() { return test_support::OpenDescriptorCount(); }

// In a steady scope each directory is looked at once and held: many creates
// cost no stat each, a name made from outside meanwhile is left alone
// though the names said it was missing, and a link put at the directory's
// name later receives nothing.
TEST_F(HostSafetyTest, ASteadyScopeWritesOnlyIntoTheDirectoryItLookedAt) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  drive_.WriteFile("Old.Txt", "old");
  const std::size_t descriptors = OpenDescriptors();
  {
    FaultHost counting;
    const SteadyDirectories steady;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Create(std::string(1, 'M') + std::to_string(i), "m"), 0);
    EXPECT_LE(counting.Calls(HostCall::kStat), 2u);
    EXPECT_EQ(Create("OLD.TXT", "new"), 0);
    EXPECT_EQ(drive_.ReadFile("Old.Txt"), "new");

    drive_.WriteFile("LATE.TXT", "theirs");
    EXPECT_EQ(KindOfDosPathBeforeCreate(drive_.Dos("LATE.TXT")), DosPathKind::kMissing);
    File file;
    Bind(file, drive_.Dos("LATE.TXT"));
    CreateOrEmpty(file);
    const std::uint16_t code = TakeIoResult();
    EXPECT_EQ(code, kAccessDenied);
    EXPECT_EQ(FailureReason(code), kReasonAppeared);
    EXPECT_EQ(drive_.ReadFile("LATE.TXT"), "theirs");
    EXPECT_EQ(KindOfDosPath(drive_.Dos("late.txt"), LinkRule::kNameItself), DosPathKind::kFile);

    const std::string moved = drive_.Root() + ".moved";
    fs::rename(drive_.Root(), moved);
    fs::create_directory_symlink(outside_.Root(), drive_.Root());
    const std::uint16_t after = Create("AFTER.TXT", "a");
    std::error_code missing;
    const bool landed = fs::file_size(moved + "/AFTER.TXT", missing) == 1;
    fs::remove(drive_.Root());
    fs::rename(moved, drive_.Root());
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(landed);
    EXPECT_TRUE(outside_.Contents().empty());
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Past the scope, changes from outside are seen again.
  drive_.WriteFile("Later.Txt", "theirs");
  EXPECT_EQ(Create("LATER.TXT", "ours"), 0);
  EXPECT_EQ(drive_.ReadFile("Later.Txt"), "ours");
}

// A host whose file systems confirm nothing at a close, with the lists of
// handles it was asked to close.
class QuietCloseHost : public FaultHost {
 public:
  bool ClosesQuietly(HostHandle /*directory*/) override { return true; }
  void CloseAll(std::span<const HostHandle> handles) override {
    closed += handles.size();
    ++lists;
    FaultHost::CloseAll(handles);
  }
  std::size_t closed = 0;
  std::size_t lists = 0;
};

// There, the closes of the files a steady scope makes wait and go together:
// each file is whole when its close returns, a full list goes in one run, a
// create short of handles closes the waiting ones and succeeds, and the
// scope's end leaves nothing open.
TEST_F(HostSafetyTest, InASteadyScopeQuietClosesWaitAndGoTogether) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kDirectoryHandles);
  const std::size_t descriptors = OpenDescriptors();
  {
    QuietCloseHost host;
    const SteadyDirectories steady;
    for (int i = 0; i < 70; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "Q%d", i);
      ASSERT_EQ(Create(name, "q"), 0);
      ASSERT_EQ(drive_.ReadFile(name), "q");
    }
    EXPECT_EQ(host.closed, 64u);
    EXPECT_EQ(host.lists, 1u);
    host.FailCall(HostCall::kCreate, 1, platform::HostError::kTooManyOpen);
    EXPECT_EQ(Create("LAST", "l"), 0);
    EXPECT_EQ(drive_.ReadFile("LAST"), "l");
    EXPECT_EQ(host.closed, 70u);
    EXPECT_EQ(host.lists, 2u);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The real host closes every handle of a list, in whatever order it comes,
// longer than one batch and split by a handle that stays open.
TEST_F(HostSafetyTest, TheRealHostClosesEveryHandleOfAList) {
  const std::size_t descriptors = OpenDescriptors();
  HostCalls& host = RealHostCalls();
  drive_.WriteFile("F", "f");
  const std::string path = drive_.Host("F");
  std::vector<HostHandle> handles;
  for (int i = 0; i < 100; ++i) {
    const HostOpened opened = host.Open(path.c_str(), OpenIntent{});
    ASSERT_TRUE(opened.Succeeded());
    handles.push_back(opened.handle);
  }
  const HostHandle kept = handles[40];
  handles.erase(handles.begin() + 40);
  std::reverse(handles.begin(), handles.end());
  host.CloseAll(handles);
  FileStatus status;
  EXPECT_EQ(host.HandleStatus(kept, status), 0);
  EXPECT_EQ(host.Close(kept), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A directory first met through a link is never where a later create
// lands once a real directory stands at the name.
TEST_F(HostSafetyTest, ASteadyScopeFollowsNoLinkItMetEarlier) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  drive_.MakeDirectories("Dest");
  outside_.MakeDirectories("Sub");
  fs::create_directory_symlink(outside_.Host("Sub"), drive_.Host("Dest/Sub"));
  const SteadyDirectories steady;
  EXPECT_EQ(Create("DEST/SUB/A.TXT", "a", "DEST"), kAccessDenied);
  fs::remove(drive_.Host("Dest/Sub"));
  drive_.MakeDirectories("Dest/Sub");
  EXPECT_EQ(Create("DEST/SUB/B.TXT", "b", "DEST"), 0);
  EXPECT_EQ(drive_.ReadFile("Dest/Sub/B.TXT"), "b");
  EXPECT_EQ(outside_.Contents(), std::vector<std::string>{"Sub"});
}

// Creates after the first in one directory start from that directory's
// resolution. A name the program removes above it, or a drive mapped
// anew, is seen by the next create all the same.
TEST_F(HostSafetyTest, ASteadyScopeSeesItsOwnChangesAboveTheLastDirectory) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kSymlinks);
  outside_.MakeDirectories("Elsewhere");
  fs::create_directory_symlink(outside_.Host("Elsewhere"), drive_.Host("Sub"));
  drive_.MakeDirectories("sub");
  outside_.MakeDirectories("SUB");
  const SteadyDirectories steady;
  EXPECT_EQ(Create("SUB/A.TXT", "a", ""), kAccessDenied);  // the link sorts first
  File link;
  Bind(link, drive_.Dos("SUB"));
  Delete(link);
  ASSERT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(Create("SUB/B.TXT", "b", ""), 0);
  EXPECT_EQ(Create("SUB/C.TXT", "c", ""), 0);
  EXPECT_EQ(drive_.Contents(), (std::vector<std::string>{"sub", "sub/B.TXT", "sub/C.TXT"}));

  MapDrive(drive_.Letter(), outside_.Root());
  EXPECT_EQ(Create("SUB/D.TXT", "d", ""), 0);
  MapDrive(drive_.Letter(), drive_.Root());
  EXPECT_EQ(outside_.ReadFile("SUB/D.TXT"), "d");
  EXPECT_TRUE(fs::is_empty(outside_.Host("Elsewhere")));
}

TEST_F(HostSafetyTest, ADirectoryThatCannotBeHeldIsLookedAtForEveryName) {
  FaultHost failing;
  failing.FailFrom(HostCall::kOpen, 1, platform::HostError::kTooManyOpen);
  const SteadyDirectories steady;
  for (const char* name : {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"}) {
    EXPECT_EQ(Create(name, "f"), 0);
  }
  EXPECT_GE(failing.Calls(HostCall::kStat), 10u);
  EXPECT_EQ(drive_.Contents().size(), 10u);
}

}  // namespace
}  // namespace platform
