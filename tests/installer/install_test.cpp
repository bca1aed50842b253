#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/display_buffer.h"
#include "installer/main_flow.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "screen_check.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using installer_test::Cells;
using installer_test::Differences;
using installer_test::FilledCells;
using installer_test::Paint;
using installer_test::PictureCells;
using test_support::TempDrive;

// Both lines are 39 characters, the width that the tests cut out of row 11. Keep the padding when
// the words change.
constexpr char kCompletionLine[] = "              Complete!                ";
constexpr char kFailureLine[] = "    Installation failed - see below    ";

using test_support::ReadHostFile;

fs::path FixturePath(std::string_view relative) {
  return test_support::FixturePath("installer/" + std::string(relative));
}

// Files under a host directory, relative and sorted.
std::vector<std::string> Contents(const std::string& root) {
  std::vector<std::string> names;
  // Directories are listed as well as files, in no defined order, hence the sort. A root that does
  // not exist makes the iterator throw, so that test fails.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Stamp {
  int year, month, day, hour, minute, second;
  bool operator==(const Stamp&) const = default;
};
Stamp LocalStamp(const std::string& path) {
  const std::tm local = test_support::LocalModificationTime(path);
  if (local.tm_mday == 0) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// The installer started from a medium drive M (the current drive, holding
// KALVOR.CMP) with an empty target drive D.
class InstallTest : public installer_test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    medium_.WriteFile("KALVOR.CMP", ReadHostFile(FixturePath("KALVOR.CMP")));
  }

  int Run(const char* argument) {
    // Releasing first means that a buffer seen after the run, or counted as outstanding, comes
    // from this run. The outcome is kept in the fixture and replaced by the next run.
    ReleaseDisplayBuffer();
    const char* arguments[] = {argument};
    return installer::RunInstaller(arguments, outcome_);
  }

  // The picture with the completion (or failure) line over row 11.
  static Cells FinalScreen(Cells base, const char* line = kCompletionLine) {
    // 39 cells from column 23 reach column 61, one past the 38-cell inner field, so the panel's
    // edge cell takes the attribute 0x74 too.
    Paint(base, 23, 11, line, 0x74);
    return base;
  }

  // Holds for failed installs as well as good ones: the cursor ends below the panels in grey on
  // black, after exactly two pauses.
  void ExpectEndState() {
    EXPECT_EQ(screen_.CursorColumn(), 1);
    EXPECT_EQ(screen_.CursorRow(), 21);
    EXPECT_EQ(screen_.Foreground(), 7);
    EXPECT_EQ(screen_.Background(), 0);
    EXPECT_EQ(Pauses(), (std::vector<std::uint32_t>{500, 500}));
  }

  void ExpectInstalled(const TempDrive& drive) {
    const std::string dir = drive.Host("KALVOR");
    // The list must match exactly, so this check suits only a directory that held nothing else
    // before. Names arrive in lower case although the sources are in upper case.
    EXPECT_EQ(Contents(dir), (std::vector<std::string>{"empty.txt", "manual.txt", "setup.dat"}));
    EXPECT_EQ(ReadHostFile(dir + "/manual.txt"), ReadHostFile(FixturePath("source/MANUAL.TXT")));
    EXPECT_EQ(ReadHostFile(dir + "/setup.dat"), ReadHostFile(FixturePath("source/SETUP.DAT")));
    EXPECT_EQ(ReadHostFile(dir + "/empty.txt"), "");
    // The expected seconds are all even, because a DOS time stamp counts in steps of two.
    EXPECT_EQ(LocalStamp(dir + "/manual.txt"), (Stamp{1995, 6, 30, 23, 59, 58}));
    EXPECT_EQ(LocalStamp(dir + "/setup.dat"), (Stamp{1990, 1, 2, 3, 4, 6}));
    EXPECT_EQ(LocalStamp(dir + "/empty.txt"), (Stamp{2001, 12, 24, 18, 30, 0}));
  }

  // The outcome's line, as the program would print it.
  std::string Line() { return std::string(outcome_.Line()); }

  installer::InstallOutcome outcome_;
  TempDrive medium_{'M', TempDrive::Current::kYes};
  TempDrive target_{'D'};
};

TEST_F(InstallTest, InstallsEveryMemberAndLeavesTheUserInTheDirectory) {
  EXPECT_EQ(Run("D:"), 0);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(installer::DisplayBuffer, nullptr) << "the display buffer outlived the run";
  ExpectInstalled(target_);
  EXPECT_EQ(Differences(ScreenCells(), FinalScreen(PictureCells())), "");
  ExpectEndState();
  // The installer changes the process's own current directory, which is how the user ends up in
  // KALVOR.
  EXPECT_EQ(platform::CurrentHostDirectory(), target_.Host("KALVOR"));
  EXPECT_EQ(platform::TakeIoResult(), 0) << "an error was left pending";
}

TEST_F(InstallTest, OnlyTheFirstCharacterNamesTheDrive) {
  for (const char* argument : {"d", "D:\\OTHER\\PLACE", "Dx"}) {
    SCOPED_TRACE(argument);
    // Maps D to a fresh directory for this turn, hiding the fixture's drive, so files from the
    // previous argument cannot satisfy the checks.
    TempDrive target('D');
    EXPECT_EQ(Run(argument), 0);
    ExpectInstalled(target);
    EXPECT_FALSE(target.Exists("OTHER"));
    EXPECT_EQ(platform::CurrentHostDirectory(), target.Host("KALVOR"));
    // Leaves the target before its temporary directory goes away at the end of the turn. Taking
    // the I/O result then clears whatever the change of directory left pending.
    platform::ChangeDirectory("M:\\");
    platform::TakeIoResult();
  }
}

TEST_F(InstallTest, ExistingDirectoryIsUsedSilently) {
  target_.WriteFile("KALVOR/OLD.TXT", "kept");
  EXPECT_EQ(Run("D:"), 0);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(target_.ReadFile("KALVOR/OLD.TXT"), "kept");
  EXPECT_EQ(target_.ReadFile("KALVOR/setup.dat"), ReadHostFile(FixturePath("source/SETUP.DAT")));
  EXPECT_EQ(Differences(ScreenCells(), FinalScreen(PictureCells())), "");
}

TEST_F(InstallTest, MissingArchiveShowsTheFailureLineInPlaceOfComplete) {
  fs::remove(medium_.Host("KALVOR.CMP"));
  EXPECT_EQ(Run("D:"), 1);
  EXPECT_EQ(Line(), "kalvoset: KALVOR.CMP not found in " + medium_.Root());
  // The directory is created and entered before the archive is found to be missing, so it stays
  // behind, empty.
  EXPECT_EQ(Contents(target_.Root()), std::vector<std::string>{"KALVOR"});
  EXPECT_EQ(Differences(ScreenCells(), FinalScreen(PictureCells(), kFailureLine)), "");
  ExpectEndState();
  EXPECT_EQ(platform::CurrentHostDirectory(), target_.Host("KALVOR"));
}

// A character that names no drive: nothing is written anywhere, the user
// stays where they were, the picture ends with the failure line, and the outcome says
// what to do about the drive.
TEST_F(InstallTest, NoDriveWritesNothing) {
  // Two refusals are told apart. A character that is no letter is quoted alone, so "-x" is
  // reported as "-"; a letter without a mapping is shown in upper case beside the full argument,
  // so "quit" asks for drive Q. Byte 0x80 is a CP437 character and must come out as its Unicode
  // equivalent.
  const struct {
    const char* argument;
    std::string_view line;
  } kCases[] = {
      {"7", "kalvoset: \"7\" is not a drive letter (kalvoset --help shows the usage)"},
      {"-", "kalvoset: \"-\" is not a drive letter (kalvoset --help shows the usage)"},
      {"-x", "kalvoset: \"-\" is not a drive letter (kalvoset --help shows the usage)"},
      {"Q:", "kalvoset: drive Q: (from 'Q:') is not mapped: set KALVOSET_DRIVE_Q to a directory"},
      {"quit",
       "kalvoset: drive Q: (from 'quit') is not mapped: set KALVOSET_DRIVE_Q to a directory"},
      {"\x80", "kalvoset: \"\u00c7\" is not a drive letter (kalvoset --help shows the usage)"},
  };
  for (const auto& [argument, line] : kCases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Run(argument), 1);
    EXPECT_EQ(Line(), line);
    EXPECT_EQ(Contents(target_.Root()), std::vector<std::string>{});
    EXPECT_EQ(Contents(medium_.Root()), std::vector<std::string>{"KALVOR.CMP"});
    // The current directory never left the medium, which is why this loop has no step back to M.
    EXPECT_EQ(platform::CurrentHostDirectory(), medium_.Root());
    EXPECT_EQ(std::string(screen_.RowText(11)).substr(22, 39), kFailureLine);
    EXPECT_EQ(screen_.CursorRow(), 21);
  }
}

TEST_F(InstallTest, NoMemoryForThePictureStillInstalls) {
  platform::FailAllocationAfter(1);  // the display buffer is the first request
  EXPECT_EQ(Run("D:"), 0);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(installer::DisplayBuffer, nullptr);
  ExpectInstalled(target_);
  // With no buffer the picture is skipped, but the completion line is still written, here onto a
  // blank screen.
  EXPECT_EQ(Differences(ScreenCells(), FinalScreen(FilledCells(' ', 0x07))), "");
  ExpectEndState();
}

// Every allocation of the install path fails in turn: the flow always ends
// normally, with "Complete!" exactly when every member arrived (as the exit
// code of 0), and nothing is left allocated.
TEST_F(InstallTest, EveryAllocationMayFail) {
  // The filter and the archive object: each without memory is said so.
  int out_of_memory_opening = 0;
  // Has no end condition because the number of requests is not known beforehand. If a run makes
  // five, turns 1 to 5 each lose one request and turn 6 runs undisturbed and ends the loop.
  // Counting starts at 1, since 0 switches the failure off.
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Success is judged below by which files exist, so leftovers of the previous turn would make a
    // failed install look complete.
    fs::remove_all(target_.Host("KALVOR"));
    // Resetting the counters makes this run's requests count from 1, the same numbering that nth
    // uses.
    platform::ResetAllocationCounters();
    platform::FailAllocationAfter(nth);
    const int exit_code = Run("D:");
    // Fewer requests than nth means that the planned failure never happened and every request has
    // had its turn.
    const bool failure_reached = platform::AllocationRequests() >= nth;
    platform::FailAllocationAfter(0);
    EXPECT_EQ(installer::DisplayBuffer, nullptr) << "the display buffer outlived the run";
    EXPECT_EQ(platform::OutstandingAllocations(), 0);
    const bool installed = target_.Exists("KALVOR/manual.txt") &&
                           target_.Exists("KALVOR/setup.dat") && target_.Exists("KALVOR/empty.txt");
    // A failed allocation need not fail the install: losing the first one costs only the picture,
    // and the exit code is still 0.
    EXPECT_EQ(exit_code, installed ? 0 : 1);
    EXPECT_EQ(Line().empty(), installed) << Line();
    if (Line() == "kalvoset: out of memory opening KALVOR.CMP") {
      ++out_of_memory_opening;
    }
    EXPECT_EQ(std::string(screen_.RowText(11)).substr(22, 39),
              installed ? kCompletionLine : kFailureLine);
    EXPECT_EQ(screen_.CursorRow(), 21);
    platform::ChangeDirectory("M:\\");
    platform::TakeIoResult();
    if (!failure_reached) break;
    // Keeps the loop finite should the number of requests grow without bound.
    ASSERT_LT(nth, 1000u);
  }
  // Exactly two requests may lead to this message; a third, or one that is reported differently,
  // changes the count.
  EXPECT_EQ(out_of_memory_opening, 2);
}

// Archives that fail on the install path: the picture ends with the failure
// line, the exit code is 1 and the line names the cause.
TEST_F(InstallTest, BrokenArchivesFailWithTheirCause) {
  const std::string archive = ReadHostFile(FixturePath("KALVOR.CMP"));
  std::string damaged_members = archive;
  // A byte inside each compressed member's data: the headers stay readable,
  // the CRCs do not match.
  damaged_members[120] = static_cast<char>(damaged_members[120] ^ 0x5A);
  const std::string where = " in " + medium_.Root();
  // The two cuts need different causes: at 30 bytes the header itself is incomplete, while at 100
  // the header is whole and the member's data runs out.
  const struct {
    const char* name;
    std::string bytes;
    std::string line;
  } kCases[] = {
      {"not an archive", std::string(3000, 'x'),
       "kalvoset: KALVOR.CMP" + where + " is not an LZH archive (no member header near its start)"},
      {"cut inside the first header", archive.substr(0, 30),
       "kalvoset: KALVOR.CMP" + where + " is damaged (bad member header); nothing was installed"},
      {"cut inside the first member", archive.substr(0, 100),
       "kalvoset: KALVOR.CMP" + where +
           " is damaged (the file ends too early); nothing was installed"},
  };
  for (const auto& [name, bytes, line] : kCases) {
    SCOPED_TRACE(name);
    // Replaces the good archive that the fixture put on the medium.
    medium_.WriteFile("KALVOR.CMP", bytes);
    fs::remove_all(target_.Host("KALVOR"));
    EXPECT_EQ(Run("D:"), 1);
    EXPECT_EQ(Line(), line);
    EXPECT_EQ(std::string(screen_.RowText(11)).substr(22, 39), kFailureLine);
    EXPECT_EQ(screen_.CursorRow(), 21);
    platform::ChangeDirectory("M:\\");
    platform::TakeIoResult();
  }
}

TEST_F(InstallTest, FailedMembersAreNamed) {
  std::string archive = ReadHostFile(FixturePath("KALVOR.CMP"));
  archive[archive.size() - 40] = static_cast<char>(archive[archive.size() - 40] ^ 0x5A);
  medium_.WriteFile("KALVOR.CMP", archive);
  EXPECT_EQ(Run("D:"), 1);
  EXPECT_EQ(Line(), "kalvoset: 1 of 3 members failed: SETUP.DAT (CRC error)");
  // The CRC message was longer than the failure line and wrapped: nothing
  // of it is left beside the line or below it.
  EXPECT_EQ(Differences(ScreenCells(), FinalScreen(PictureCells(), kFailureLine)), "");
}

// A medium packed with a method the installer does not read: the line
// names the method and how a medium it reads is made.
TEST_F(InstallTest, AnUnknownMethodIsNamed) {
  lzh_test::Member packed("FAST.DAT", "packed by another archiver");
  packed.method = '5';
  medium_.WriteFile("KALVOR.CMP",
                    lzh_test::ArchiveBytes({packed, lzh_test::Member("OK.TXT", "stored")}));
  EXPECT_EQ(Run("D:"), 1);
  EXPECT_EQ(Line(),
            "kalvoset: 1 of 2 members failed: FAST.DAT (unknown compression method -lh5-: the "
            "installer reads -lh0- and -lh1- only; make the medium with kalvoarc c)");
}

}  // namespace
