// Drive letters, DOS paths and directories on the host.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "support/fault_host.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDrive;

// Asks the process through getcwd and not the drive code, so a test can compare the two views. A
// failed call gives an empty string, which makes a comparison with a real directory fail.
std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Puts both outcomes in one string: the host path for code 0, otherwise text such as "error 15". A
// test that expects a path then shows the code in its failure message.
std::string Resolved(std::string_view dos_path) {
  std::string host;
  const std::uint16_t code = ResolveDosPath(dos_path, host);
  return code == 0 ? host : "error " + std::to_string(code);
}

class DrivesTest : public ::testing::Test {
 protected:
  // The member drive_ is built before SetUp runs, so T is already mapped here.
  void SetUp() override {
    MapDrive('Q', "");  // a letter that surely names no drive
    // An I/O result stays pending until it is taken, also across tests, so an old one would be
    // read by the first check.
    TakeIoResult();
  }
  TempDrive drive_{'T'};
};

TEST_F(DrivesTest, CharactersThatNameNoDriveAnswer15) {
  // Q is a letter without a drive, tried in both cases. The rest have no letter before the colon:
  // '@' is the code just before 'A', where a range check that is off by one would let it through,
  // and the last path has a colon in the letter's place.
  for (const char* path : {"Q:\\FILE", "q:FILE", "1:\\FILE", "-:\\FILE", "@:", "::\\"}) {
    SCOPED_TRACE(path);
    // The marker text shows that a refused path leaves the caller's string alone.
    std::string host = "unchanged";
    EXPECT_EQ(ResolveDosPath(path, host), kInvalidDrive);
    EXPECT_EQ(host, "unchanged");

    File file;
    Bind(file, path);
    // Open, create and make directory must refuse the path with the same code. Each result is
    // taken before the next call, because a later error would overwrite it.
    OpenExisting(file);
    EXPECT_EQ(TakeIoResult(), kInvalidDrive);
    CreateOrEmpty(file);
    EXPECT_EQ(TakeIoResult(), kInvalidDrive);
    EXPECT_FALSE(file.IsOpen());
    MakeDirectory(path);
    EXPECT_EQ(TakeIoResult(), kInvalidDrive);
  }
}

TEST_F(DrivesTest, ChangeToANonDriveKeepsTheCurrentDrive) {
  // T becomes the current drive first, so the refused changes below have a known place to keep.
  ChangeDirectory(drive_.Dos(""));
  ASSERT_EQ(TakeIoResult(), 0);
  for (const char* path : {"Q:\\", "7:", "-:\\KALVOR"}) {
    SCOPED_TRACE(path);
    ChangeDirectory(path);
    EXPECT_EQ(TakeIoResult(), kInvalidDrive);
    // The drive code's own directory and that of the process are both checked, since a change has
    // to keep the two in step.
    EXPECT_EQ(CurrentHostDirectory(), drive_.Root());
    EXPECT_EQ(WorkingDirectory(), drive_.Root());
  }
}

TEST_F(DrivesTest, LetterInEitherCaseAndEitherSeparator) {
  // Nothing is created on the drive, so the names resolve as they are spelt.
  const std::string expected = drive_.Host("A/B.TXT");
  EXPECT_EQ(Resolved("T:\\A\\B.TXT"), expected);
  EXPECT_EQ(Resolved("t:\\A\\B.TXT"), expected);
  EXPECT_EQ(Resolved("T:/A/B.TXT"), expected);
  // An empty component between two backslashes and a "." are both dropped.
  EXPECT_EQ(Resolved("T:\\\\A\\.\\B.TXT"), expected);
}

TEST_F(DrivesTest, DotDotNeverLeavesTheDrive) {
  drive_.MakeDirectories("SUB/DEEP");
  // The rows without a leading backslash start from SUB\DEEP, which becomes the directory of T
  // here.
  ChangeDirectory("T:\\SUB\\DEEP");
  ASSERT_EQ(TakeIoResult(), 0);
  struct Row {
    const char* dos;
    const char* host;
  };
  // A ".." at the root stays at the root: T:\SUB\..\..\..\X goes into SUB, back to the root, stays
  // there twice and ends as X. A letter without a backslash is relative to that drive's directory,
  // so T:..\X climbs from SUB/DEEP to SUB and gives SUB/X. An empty path is the current directory
  // itself.
  const Row rows[] = {
      {"T:\\..", ""},
      {"T:\\..\\..\\ETC\\PASSWD", "ETC/PASSWD"},
      {"T:\\SUB\\..\\..\\..\\X", "X"},
      {"..\\..\\..\\..\\X", "X"},
      {"T:..\\X", "SUB/X"},
      {"..", "SUB"},
      {"T:", "SUB/DEEP"},
      {"", "SUB/DEEP"},
      {"\\", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos);
    EXPECT_EQ(Resolved(row.dos), drive_.Host(row.host));
  }
  // Climbing above the root is no error for a change of directory either; it ends at the root with
  // result 0.
  ChangeDirectory("T:\\..\\..\\..");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Root());
  EXPECT_EQ(WorkingDirectory(), drive_.Root());
}

TEST_F(DrivesTest, ExistingNamesAreFoundWhateverTheirCase) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.WriteFile("install/kalvor.cmp", "archive");
  // The answer carries the host's spelling and not the one asked for, since a case-sensitive host
  // opens nothing else.
  EXPECT_EQ(Resolved("T:\\INSTALL\\KALVOR.CMP"), drive_.Host("install/kalvor.cmp"));
  EXPECT_EQ(Resolved("T:\\Install\\Kalvor.Cmp"), drive_.Host("install/kalvor.cmp"));

  File file;
  Bind(file, "T:\\INSTALL\\KALVOR.CMP");
  OpenExisting(file);
  ASSERT_EQ(TakeIoResult(), 0);
  // Seven bytes hold "archive" without a terminating zero, so the string below is built with an
  // explicit length.
  char bytes[7];
  ReadExact(file, bytes, sizeof bytes);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(std::string(bytes, sizeof bytes), "archive");
}

TEST_F(DrivesTest, NewNamesAreMadeAsGivenInsideExistingDirectories) {
  drive_.MakeDirectories("Docs");
  File file;
  // DOCS must find the existing Docs, while ReadMe.Txt matches nothing and so keeps the case it
  // was given.
  Bind(file, "T:\\DOCS\\ReadMe.Txt");
  CreateOrEmpty(file);
  EXPECT_EQ(TakeIoResult(), 0);
  Close(file);
  EXPECT_TRUE(drive_.Exists("Docs/ReadMe.Txt"));
  MakeDirectory("T:\\docs\\NewDir");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_TRUE(drive_.Exists("Docs/NewDir"));
}

// A check right before a create hands its lookup on to that create only:
// the create reports where it made the file, and a lookup in between
// (which sees a name someone else made meanwhile) takes the hand-over back.
TEST_F(DrivesTest, ACheckBeforeACreateHandsOnItsLookupToThatCreateOnly) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.MakeDirectories("Docs");
  // Missing refers to the last name; the directory in front of it exists as Docs.
  EXPECT_EQ(KindOfDosPathBeforeCreate("T:\\DOCS\\ReadMe.Txt"), DosPathKind::kMissing);
  File file;
  Bind(file, "T:\\DOCS\\ReadMe.Txt");
  CreateBelow(file, "T:\\");
  ASSERT_EQ(TakeIoResult(), 0);
  // The reported place has the host's spelling Docs, although the path was bound with DOCS.
  EXPECT_EQ(file.HostPath(), drive_.Host("Docs/ReadMe.Txt"));
  Close(file);
  EXPECT_EQ(TakeIoResult(), 0);

  EXPECT_EQ(KindOfDosPathBeforeCreate("T:\\NOTES.TXT"), DosPathKind::kMissing);
  // This plays the other party: the name turns up after the check has called it missing.
  drive_.WriteFile("notes.txt", "kept name");
  // Within the file system's time granularity the change could go unseen.
  const fs::path root(drive_.Root());
  // An hour's difference sets the directory's time clearly apart from the one the check could have
  // seen.
  fs::last_write_time(root, fs::last_write_time(root) - std::chrono::hours(1));
  // The lookup is for DOCS, an unrelated name, and still has to withdraw what the check found out
  // about NOTES.TXT.
  EXPECT_EQ(KindOfDosPath("T:\\DOCS", LinkRule::kNameItself), DosPathKind::kDirectory);
  Bind(file, "T:\\NOTES.TXT");
  CreateOrEmpty(file);
  ASSERT_EQ(TakeIoResult(), 0);
  // With the old lookup still in force the create would make a second file, NOTES.TXT, beside
  // notes.txt. The full listing below rules that out.
  EXPECT_EQ(file.HostPath(), drive_.Host("notes.txt"));
  Close(file);
  EXPECT_EQ(drive_.Contents(), (std::vector<std::string>{"Docs", "Docs/ReadMe.Txt", "notes.txt"}));

  // A failed create reports no place.
  Bind(file, "T:\\MISSING\\FILE");
  CreateOrEmpty(file);
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
  // The same variable reported notes.txt before, so an empty path shows that the earlier place was
  // not carried over.
  EXPECT_TRUE(file.HostPath().empty());
}

// In a steady scope a path in the directory of the path before starts from
// there; one that only begins like it must resolve as a walk from the drive
// would.
TEST_F(DrivesTest, PathsThatOnlyBeginInTheLastDirectoryResolveAfresh) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.MakeDirectories("Sub/Deep");
  // The steady scope lasts as long as this object, here to the end of the test.
  const SteadyDirectories steady;
  struct Row {
    const char* dos;
    const char* host;
  };
  // T:\SUBX shares the letters of the last directory but no separator follows them, and T:\SU is
  // shorter than it. A rest of "." or ".." must be worked out and not appended: T:\SUB\.. is the
  // root.
  const Row rows[] = {
      {"T:\\SUB\\B.TXT", "Sub/B.TXT"},
      {"T:\\SUB\\..\\X", "X"},
      {"T:\\SUB\\.", "Sub"},
      {"T:\\SUB\\..", ""},
      {"T:\\SUB\\", "Sub"},
      {"T:\\SUB\\DEEP\\X", "Sub/Deep/X"},
      {"T:\\SUB\\DEEP\\", "Sub/Deep"},
      {"T:\\SUBX", "SUBX"},
      {"T:\\SUB/X", "Sub/X"},
      {"T:\\SU", "SU"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos);
    // Resolved again before each row, so that Sub is the last directory whatever the row before
    // left behind.
    EXPECT_EQ(Resolved("T:\\SUB\\A.TXT"), drive_.Host("Sub/A.TXT"));
    EXPECT_EQ(Resolved(row.dos), drive_.Host(row.host));
  }
}

TEST_F(DrivesTest, AnExactNameWinsOverOneThatDiffersInCase) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.WriteFile("readme", "lower");
  drive_.WriteFile("README", "upper");
  drive_.WriteFile("ReadMe", "mixed");
  EXPECT_EQ(Resolved("T:\\readme"), drive_.Host("readme"));
  EXPECT_EQ(Resolved("T:\\ReadMe"), drive_.Host("ReadMe"));
  // No exact match: the smallest name, so that the choice does not depend
  // on the order of the directory.
  EXPECT_EQ(Resolved("T:\\READme"), drive_.Host("README"));
}

TEST_F(DrivesTest, NamesAreCodePage437OnTheMediumAndUtf8OnTheHost) {
  // In code page 437 byte 0x82 is é and 0x9B is ¢. The backslash between them still separates two
  // components.
  EXPECT_EQ(Resolved("T:\\CAF\x82\\\x9B.TXT"), drive_.Host("CAFé/¢.TXT"));
  // Only ASCII letters fold: é (130) does not find É.
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  // These bytes are ÉTÉ in UTF-8.
  drive_.WriteFile("\xC3\x89T\xC3\x89", "");
  // 0x82 is the small é, which does not match É, so the path stands for a new name.
  EXPECT_EQ(Resolved("T:\\\x82T\x82"), drive_.Host("éTé"));
  // 0x90 is É itself and only the t has to fold, so the existing file is found.
  EXPECT_EQ(Resolved("T:\\\x90t\x90"), drive_.Host("ÉTÉ"));
}

TEST_F(DrivesTest, ACode0EndsThePath) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the whole literal; as a plain C string it would already end
  // at the zero and test nothing.
  EXPECT_EQ(Resolved("T:\\A.TXT\0\\..\\..\\B"sv), drive_.Host("A.TXT"));
  EXPECT_EQ(Resolved("\0T:\\A"sv), Resolved(""));
}

TEST_F(DrivesTest, StartsOnTheDeepestDriveThatHoldsTheWorkingDirectory) {
  drive_.MakeDirectories("outer/inner/here");
  // The process moves before U and V are mapped, so the current drive has to follow from where the
  // process stands and not from a ChangeDirectory.
  ASSERT_TRUE(test_support::ChangeWorkingDirectory(drive_.Host("outer/inner/here")));
  MapDrive('U', drive_.Host("outer"));
  // T, U and V all hold the working directory; V lies deepest and becomes the current drive. The
  // slash at the end of its mapping must not disturb the comparison.
  MapDrive('V', drive_.Host("outer/inner/"));
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("outer/inner/here"));
  EXPECT_EQ(Resolved("FILE"), drive_.Host("outer/inner/here/FILE"));
  // A leading backslash means the root of the current drive, which is outer/inner and not the
  // working directory.
  EXPECT_EQ(Resolved("\\FILE"), drive_.Host("outer/inner/FILE"));
  EXPECT_EQ(Resolved("V:FILE"), drive_.Host("outer/inner/here/FILE"));
  // Drives that are not current stand at their root.
  EXPECT_EQ(Resolved("U:FILE"), drive_.Host("outer/FILE"));
  EXPECT_EQ(Resolved("T:FILE"), drive_.Host("FILE"));
}

TEST_F(DrivesTest, WithoutADriveRelativePathsStayInTheWorkingDirectory) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixDrives);
  drive_.MakeDirectories("free/sub");
  ASSERT_TRUE(test_support::ChangeWorkingDirectory(drive_.Host("free")));
  // Takes T away, the drive that held the working directory.
  MapDrive('T', "");
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("free"));
  EXPECT_EQ(Resolved("A.TXT"), drive_.Host("free/A.TXT"));
  // With no drive around it the working directory acts as the root: ".." stops there, and a
  // leading backslash leads there too.
  EXPECT_EQ(Resolved("..\\..\\A.TXT"), drive_.Host("free/A.TXT"));
  EXPECT_EQ(Resolved("\\A.TXT"), drive_.Host("free/A.TXT"));
  ChangeDirectory("SUB");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("free/sub"));
}

TEST_F(DrivesTest, ChangeDirectoryWithADriveMakesItCurrentAndMovesTheProcess) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.MakeDirectories("kalvor");
  ChangeDirectory("t:\\KALVOR");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("kalvor"));
  EXPECT_EQ(WorkingDirectory(), drive_.Host("kalvor"));
  // A path without a letter now starts in the new directory.
  EXPECT_EQ(Resolved("X"), drive_.Host("kalvor/X"));
}

TEST_F(DrivesTest, AMissingDirectoryStillSelectsTheDriveButKeepsItsDirectory) {
  drive_.MakeDirectories("HERE");
  TempDrive other('U');
  ChangeDirectory("T:\\HERE");
  // T keeps HERE as its own directory while U becomes current.
  ChangeDirectory("U:\\");
  // One check covers both changes, because a success does not clear an error that is pending.
  ASSERT_EQ(TakeIoResult(), 0);

  // The change fails, yet T becomes current again at the directory it had, and the process moves
  // along with it.
  ChangeDirectory("T:\\MISSING");
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("HERE"));
  EXPECT_EQ(WorkingDirectory(), drive_.Host("HERE"));

  drive_.WriteFile("HERE/FILE", "");
  // The name exists but is a file, which a change of directory reports as a missing path.
  ChangeDirectory("FILE");
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Host("HERE"));
}

TEST_F(DrivesTest, ARefusedChangeKeepsTheDirectory) {
  drive_.MakeDirectories("LOCKED");
  test_support::FaultHost faults;
  // The first host call goes through and the second is refused, so the failure strikes in the
  // middle of the change.
  faults.FailCall(test_support::HostCall::kChangeDirectory, 2,
                  platform::HostError::kPermissionDenied);
  ChangeDirectory("T:\\LOCKED");
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  EXPECT_EQ(CurrentHostDirectory(), drive_.Root());
}

TEST_F(DrivesTest, MakeDirectoryAnswers5WhenItExistsAnd3WithoutParent) {
  MakeDirectory("T:\\KALVOR");
  EXPECT_EQ(TakeIoResult(), 0);
  // The lower-case spelling finds KALVOR, so the directory counts as existing.
  MakeDirectory("T:\\kalvor");
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  MakeDirectory("T:\\");
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  drive_.WriteFile("FILE", "");
  MakeDirectory("T:\\FILE");
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  MakeDirectory("T:\\NO\\SUCH");
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
  // A file in the parent's place counts as a missing path, not as a refusal.
  MakeDirectory("T:\\FILE\\SUB");
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
}

TEST_F(DrivesTest, ADriveWhoseDirectoryIsGoneIsNotReady) {
  // Nobody creates this directory; the mapping is accepted and the error comes when the drive is
  // used.
  MapDrive('M', drive_.Host("unplugged"));
  File file;
  Bind(file, "M:\\KALVOR.CMP");
  OpenExisting(file);
  EXPECT_EQ(TakeIoResult(), kDriveNotReady);
  ChangeDirectory("T:\\");
  ChangeDirectory("M:\\");
  EXPECT_EQ(TakeIoResult(), kDriveNotReady);
  // A drive that is not ready does not become current, unlike one on which just the directory is
  // missing.
  EXPECT_EQ(CurrentHostDirectory(), drive_.Root());
}

TEST_F(DrivesTest, DriveCIsTheHomeDirectoryUnlessMapped) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kPosixDrives);
  const char* home = std::getenv("HOME");
  const char* mapped_c = std::getenv("KALVOSET_DRIVE_C");
  if (home == nullptr || mapped_c != nullptr)
    GTEST_SKIP() << "drive C is set up by the environment";
  // HOME may lead through a symbolic link, so the expected path is built from the resolved one.
  const std::string real = test_support::RealPath(home);
  ASSERT_FALSE(real.empty());
  // A home of "/" already ends in the separator; adding another would expect "//X".
  EXPECT_EQ(Resolved("C:\\X"), real + (real == "/" ? "X" : "/X"));
  // An explicit mapping takes the place of the home directory.
  TempDrive c('C');
  EXPECT_EQ(Resolved("C:\\X"), c.Host("X"));
}

TEST(IoResultTest, APendingErrorWaitsForTheNextTake) {
  TempDrive drive('T');
  MapDrive('Q', "");
  // This test runs without the fixture and so has to clear the pending result itself.
  TakeIoResult();
  File file;
  Bind(file, "T:\\MISSING");
  OpenExisting(file);        // stores 2
  MakeDirectory("T:\\NEW");  // succeeds, leaves 2 alone
  EXPECT_EQ(TakeIoResult(), kFileNotFound);
  EXPECT_EQ(TakeIoResult(), 0);

  OpenExisting(file);     // 2
  MakeDirectory("Q:\\");  // 15 overwrites it
  EXPECT_EQ(TakeIoResult(), kInvalidDrive);
  EXPECT_EQ(TakeIoResult(), 0);
}

}  // namespace
}  // namespace platform
