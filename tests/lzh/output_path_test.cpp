// Output paths: the destination directory, the path of a member, the
// creation of its file with the directory walk, and names that try to leave
// the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/fault_host.h"
#include "support/host_files.h"

namespace lzh {
namespace {

using lzh_test::BareArchive;
using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

// A backslash is added only where it keeps the meaning. "C:" stays bare because in DOS it names
// the drive's current directory, while "C:\" would name its root, and an empty destination stays
// empty for the same reason.
TEST(OutputPathTest, SetDestDirAddsTheBackslash) {
  struct Row {
    std::string dir, stored;
  };
  // Fills the stored string to its limit exactly: 79 characters leave no room for the backslash,
  // and with "XYZ" added the 82 characters are cut back to the same 79.
  const std::string long_dir(79, 'D');
  const Row rows[] = {
      {"C:\\KALVOR", "C:\\KALVOR\\"}, {"C:\\KALVOR\\", "C:\\KALVOR\\"}, {"C:", "C:"}, {"", ""},
      {long_dir, long_dir},  // the backslash falls beyond the limit
      {long_dir + "XYZ", long_dir},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dir);
    BareArchive arc;
    arc.SetDestDir(row.dir);
    EXPECT_EQ(arc.DestDir.View(), row.stored);
  }
}

// Without KeepDirs only the part after the last separator or drive colon survives, cut at 64
// characters. With KeepDirs the parts are kept, slashes become backslashes, and drives, leading
// separators, empty parts, "." and ".." are dropped. Dropping is not resolving:
// "DOCS/../../EVIL.TXT" gives DOCS\EVIL.TXT, as ".." does not cancel DOCS.
TEST(OutputPathTest, BuildOutputNameTable) {
  struct Row {
    const char* name;
    std::string dest;
    bool keep_dirs;
    std::string member;
    std::string path;
  };
  // 3 + 73 + 1 = 77 leaves room for two characters below the limit of 79. "..X" is therefore cut
  // to "..", which the KeepDirs path must then drop, leaving the destination alone, while the flat
  // path keeps it.
  const std::string dest77 = "C:\\" + std::string(73, 'D') + "\\";  // 77 characters
  const Row rows[] = {
      {"bare name", "C:\\KALVOR", false, "DOCS/README.TXT", "C:\\KALVOR\\README.TXT"},
      {"drive in the name", "C:\\KALVOR", false, "A:B.TXT", "C:\\KALVOR\\B.TXT"},
      {"64 characters of a name", "C:\\", false, std::string(70, 'N'),
       "C:\\" + std::string(64, 'N')},
      {"79 characters in all", "C:\\KALVOR", true, std::string(75, 'N'),
       "C:\\KALVOR\\" + std::string(69, 'N')},
      {"no destination", "", false, "DOCS\\A.TXT", "A.TXT"},
      {"drive only", "C:", false, "A.TXT", "C:A.TXT"},
      {"keeps directories", "C:\\KALVOR", true, "DOCS/API/INDEX.TXT",
       "C:\\KALVOR\\DOCS\\API\\INDEX.TXT"},
      // Names that would leave the destination keep only their plain parts.
      {"parent", "C:\\KALVOR", true, "../EVIL.TXT", "C:\\KALVOR\\EVIL.TXT"},
      {"rooted", "C:\\KALVOR", true, "\\EVIL.TXT", "C:\\KALVOR\\EVIL.TXT"},
      {"drive relative", "C:\\KALVOR", true, "D:EVIL.TXT", "C:\\KALVOR\\EVIL.TXT"},
      {"drive rooted", "C:\\KALVOR", true, "D:\\EVIL.TXT", "C:\\KALVOR\\EVIL.TXT"},
      {"parents inside", "C:\\KALVOR", true, "DOCS/../../EVIL.TXT", "C:\\KALVOR\\DOCS\\EVIL.TXT"},
      {"dots and empty parts", "C:\\KALVOR", true, "./SUB//./OK.TXT", "C:\\KALVOR\\SUB\\OK.TXT"},
      {"only a parent", "C:\\KALVOR", true, "..", "C:\\KALVOR\\"},
      {"rooted, no destination", "", true, "\\TOOLS\\X.EXE", "TOOLS\\X.EXE"},
      {"three dots is a name", "C:\\KALVOR", true, ".../A", "C:\\KALVOR\\...\\A"},
      // The cut at 79 characters must not make a parent out of "..X".
      {"cut to a parent", dest77, true, "..X", dest77},
      {"cut to a parent, flat", dest77, false, "..X", dest77 + ".."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BareArchive arc;
    arc.SetDestDir(row.dest);
    if (row.keep_dirs) arc.SetOptions(KeepDirs);
    EXPECT_EQ(arc.BuildOutputName(row.member).View(), row.path);
  }
}

// One archive object and one file variable serve a whole test, so a test that creates several
// files has to close each before the next.
class CreateOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TakeIoResult(); }
  void TearDown() override {
    // The check lets this run after a create that failed, and a second time when a test has
    // already called it itself.
    if (file_.IsOpen()) {
      platform::Close(file_);
      platform::TakeIoResult();
    }
  }
  TempDrive drive_;
  BareArchive arc_;
  platform::File file_;
};

// The create comes first, and a directory is tried only after it fails. Three levels thus give
// three mkdirs and four creates. The walk starts at the first level of the path, so it also asks
// for KALVOR, which exists; that failure must not end it.
TEST_F(CreateOutputFileTest, WorkedExampleMakesOneLevelAtATime) {
  drive_.MakeDirectories("KALVOR");
  arc_.SetOptions(KeepDirs);
  arc_.SetDestDir(drive_.Dos("KALVOR"));
  FaultHost host;
  arc_.CreateOutputFile(file_, arc_.BuildOutputName("DOCS/API/INDEX.TXT"));
  EXPECT_EQ(arc_.GetStatus(), kOk);
  EXPECT_TRUE(file_.IsOpen());
  const std::vector<std::string> expected = {
      "create KALVOR/DOCS/API/INDEX.TXT", "mkdir KALVOR",
      "create KALVOR/DOCS/API/INDEX.TXT", "mkdir KALVOR/DOCS",
      "create KALVOR/DOCS/API/INDEX.TXT", "mkdir KALVOR/DOCS/API",
      "create KALVOR/DOCS/API/INDEX.TXT"};
  EXPECT_EQ(host.PathWalk(drive_), expected);
}

// KALVOR is deliberately not made here. Without KeepDirs even a missing destination directory is
// not created: one create fails, and its code is the final status.
TEST_F(CreateOutputFileTest, FlatOptionsMakeNoDirectory) {
  arc_.SetDestDir(drive_.Dos("KALVOR"));
  FaultHost host;
  arc_.CreateOutputFile(file_, arc_.BuildOutputName("DOCS/README.TXT"));
  EXPECT_EQ(arc_.GetStatus(), platform::kPathNotFound);
  EXPECT_EQ(host.PathWalk(drive_), std::vector<std::string>{"create KALVOR/README.TXT"});
}

// Each row gives one way for the walk to end, with the exact calls up to that point; a call after
// the deciding failure would show as an extra entry.
TEST_F(CreateOutputFileTest, WalkEndings) {
  struct Row {
    const char* name;
    std::string path;
    HostCall fail_kind;
    // Counts calls of fail_kind from 1; 0 injects no failure, and fail_kind and fail_error then go
    // unused. The second mkdir is KALVOR/DOCS, because the one for the existing KALVOR counts as
    // the first.
    int fail_nth;
    platform::HostError fail_error;  // with fail_nth
    std::uint16_t status;
    std::vector<std::string> walk;
  };
  // A full path, handed straight to CreateOutputFile, so no destination is set in this test.
  const std::string kalvor_file = drive_.Dos("KALVOR\\DOCS\\API\\X.TXT");
  const Row rows[] = {
      {"create refused: no directory is tried",
       kalvor_file,
       HostCall::kCreate,
       1,
       platform::HostError::kPermissionDenied,
       platform::kAccessDenied,
       {"create KALVOR/DOCS/API/X.TXT"}},
      // Refused, not "path not found": the walk stops at the level.
      {"a level refused although missing",
       kalvor_file,
       HostCall::kMakeDirectory,
       2,
       platform::HostError::kPermissionDenied,
       platform::kAccessDenied,
       {"create KALVOR/DOCS/API/X.TXT", "mkdir KALVOR", "create KALVOR/DOCS/API/X.TXT",
        "mkdir KALVOR/DOCS"}},
      {"a level fails otherwise",
       kalvor_file,
       HostCall::kMakeDirectory,
       2,
       platform::HostError::kIo,
       162,
       {"create KALVOR/DOCS/API/X.TXT", "mkdir KALVOR", "create KALVOR/DOCS/API/X.TXT",
        "mkdir KALVOR/DOCS"}},
      {"still missing after the last level",
       drive_.Dos("NEW\\X.TXT"),
       HostCall::kCreate,
       2,
       platform::HostError::kNotFound,
       platform::kPathNotFound,
       {"create NEW/X.TXT", "mkdir NEW", "create NEW/X.TXT"}},
      {"drive-relative path",
       "T:TOOLS\\X.EXE",
       HostCall::kOpen,
       0,
       {},
       kOk,
       {"create TOOLS/X.EXE", "mkdir TOOLS", "create TOOLS/X.EXE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An earlier row may have made levels that a later one expects to be missing, so every row
    // starts with an empty KALVOR and nothing else of the three.
    std::filesystem::remove_all(drive_.Host("KALVOR"));
    std::filesystem::remove_all(drive_.Host("NEW"));
    std::filesystem::remove_all(drive_.Host("TOOLS"));
    drive_.MakeDirectories("KALVOR");
    arc_.SetOptions(KeepDirs);
    // Made anew for each row, so that the call counts and the recorded walk begin with this row.
    FaultHost host;
    if (row.fail_nth > 0) host.FailCall(row.fail_kind, row.fail_nth, row.fail_error);
    arc_.CreateOutputFile(file_, row.path);
    // The row that succeeds comes last, on an archive object whose earlier creates failed, so it
    // also shows that an old status and reason do not linger.
    EXPECT_EQ(arc_.GetStatus(), row.status);
    // The host's reason stays with the code for the message.
    EXPECT_EQ(arc_.GetStatusReason(), row.status == kOk ? 0 : platform::HostReason(row.fail_error));
    EXPECT_EQ(file_.IsOpen(), row.status == kOk);
    EXPECT_EQ(host.PathWalk(drive_), row.walk);
    // Closes this row's file before the next row reuses file_.
    TearDown();
  }
}

// Answers "go on" for every member, so that every hostile name is tried.
bool GoOn(ArchiveEntry&, util::String79, LzhArchive& arc) {
  // The final status is expected to be kOk, so a refused member's failure must not stay behind.
  lzh::EngineDoor::SetStatus(arc, kOk);
  return true;
}

TEST(HostileNamesTest, NothingLandsOutsideTheDestination) {
  platform::UseNullOnAllocationFailure();
  for (const bool keep_dirs : {true, false}) {
    SCOPED_TRACE(keep_dirs ? "KeepDirs set" : "KeepDirs clear");
    TempDrive drive;
    // The destination lies one level down, so that a name climbing by one parent would land in
    // DEST, beside or over KEEP.TXT, where the listing and its contents would show it.
    drive.MakeDirectories("DEST/SUB");
    drive.WriteFile("DEST/KEEP.TXT", "mine");
    lzh_test::ArchivePtr arc =
        lzh_test::OpenArchive(drive, test_support::Fixture("lzh/hostile.lzh"));
    ASSERT_NE(arc, nullptr);
    if (keep_dirs) arc->SetOptions(KeepDirs);
    arc->SetDestDir(drive.Dos("DEST\\SUB"));
    arc->SetErrorHook(GoOn);
    // No failure is set up; it serves only to record the calls.
    FaultHost host;
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    arc->Extract(*specs);
    EXPECT_EQ(arc->GetStatus(), kOk);

    std::vector<std::string> expected = {"ARCHIVE.LZH", "DEST", "DEST/KEEP.TXT", "DEST/SUB"};
    // Relative to DEST/SUB, so "SUB" here is a second SUB inside the destination. The modes differ
    // for EVIL5.TXT and OK.TXT, which keep their directory only with KeepDirs.
    const std::vector<std::string> made =
        keep_dirs
            ? std::vector<std::string>{"DOCS",      "DOCS/EVIL5.TXT", "EVIL1.TXT", "EVIL2.TXT",
                                       "EVIL3.TXT", "EVIL4.TXT",      "SUB",       "SUB/OK.TXT"}
            : std::vector<std::string>{"EVIL1.TXT", "EVIL2.TXT", "EVIL3.TXT",
                                       "EVIL4.TXT", "EVIL5.TXT", "OK.TXT"};
    for (const std::string& name : made) expected.push_back("DEST/SUB/" + name);
    std::sort(expected.begin(), expected.end());
    // The listing covers the whole drive, so a stray file anywhere fails the test as surely as a
    // missing one.
    EXPECT_EQ(drive.Contents(), expected);
    EXPECT_EQ(drive.ReadFile("DEST/KEEP.TXT"), "mine");
    // Nothing outside the destination was ever deleted or made: the walk
    // meets the destination's own levels, which exist. (Flat names "." and
    // ".." do reach a create, on a directory, which fails.)
    for (const std::string& path : host.Paths(HostCall::kUnlink, drive)) {
      // rfind with position 0 matches only at the start, which makes it a prefix test. The closing
      // slash in the prefix keeps out DEST/SUB itself and siblings such as DEST/SUBX.
      EXPECT_EQ(path.rfind("DEST/SUB/", 0), 0u) << path;
    }
    for (const std::string& path : host.Paths(HostCall::kMakeDirectory, drive)) {
      EXPECT_TRUE(path == "DEST" || path == "DEST/SUB" || path.rfind("DEST/SUB/", 0) == 0) << path;
    }
  }
}

}  // namespace
}  // namespace lzh
