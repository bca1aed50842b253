// The installer on hostile media: started from its own target directory
// (C:\KALVOR holding KALVOR.CMP) with a member named like the archive, that
// member fails, the archive stays as it was and every other member is
// installed; a KALVOR.CMP that is a FIFO ends the install instead of
// waiting forever.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer/main_flow.h"
#include "platform/files.h"
#include "platform/host_path.h"
#include "screen_check.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace {

using test_support::TempDrive;

class SelfArchiveTest : public installer_test::ConsoleTest {};

TEST_F(SelfArchiveTest, AMemberNamedLikeTheArchiveLeavesItAlone) {
  TempDrive drive('C', TempDrive::Current::kYes);
  const std::string archive = lzh_test::ArchiveBytes(
      {lzh_test::Member("README.TXT", "read me"), lzh_test::Member("KALVOR.CMP", "not the archive"),
       lzh_test::Member("kalvor.cmp", "nor this"), lzh_test::Member("LAST.TXT", "last")});
  drive.WriteFile("KALVOR/KALVOR.CMP", archive);
  platform::ChangeDirectory("C:\\KALVOR");
  ASSERT_EQ(platform::TakeIoResult(), 0);

  ReleaseDisplayBuffer();
  const char* arguments[] = {"C:"};
  // The two members that would replace the archive fail, so the install does.
  installer::InstallOutcome outcome;
  EXPECT_EQ(installer::RunInstaller(arguments, outcome), 1);
  EXPECT_EQ(outcome.Line(),
            "kalvoset: 2 of 4 members failed: KALVOR.CMP (cannot create output file: it is the "
            "archive being read), KALVOR.CMP (cannot create output file: it is the archive being "
            "read)");
  EXPECT_EQ(drive.ReadFile("KALVOR/KALVOR.CMP"), archive);
  EXPECT_EQ(drive.ReadFile("KALVOR/README.TXT"), "read me");
  EXPECT_EQ(drive.ReadFile("KALVOR/LAST.TXT"), "last");
  // Where case tells names apart, no second file was made beside it.
  if (platform::kHostPathStyle.case_sensitive) {
    EXPECT_FALSE(drive.Exists("KALVOR/kalvor.cmp"));
  }
}

TEST_F(SelfArchiveTest, AFifoForTheArchiveEndsTheInstall) {
  TempDrive medium('M', TempDrive::Current::kYes);
  TempDrive target('D');
  if (!test_support::MakeFifo(medium.Host("KALVOR.CMP"))) GTEST_SKIP() << "no FIFOs on this host";
  ReleaseDisplayBuffer();
  const char* arguments[] = {"D:"};
  installer::InstallOutcome outcome;
  EXPECT_EQ(installer::RunInstaller(arguments, outcome), 1);
  EXPECT_TRUE(std::filesystem::is_empty(target.Host("KALVOR")));
}

// Two names that share their first 64 characters come out as one file: the
// first keeps it, the second fails with the reason and nothing is written
// for it, so no member silently replaces another.
TEST_F(SelfArchiveTest, ACutNameThatHitsAnEarlierMembersFileFails) {
  TempDrive medium('M', TempDrive::Current::kYes);
  TempDrive target('D');
  const std::string stem(64, 'X');
  medium.WriteFile("KALVOR.CMP", lzh_test::ArchiveBytes({lzh_test::Member(stem + ".ONE", "one"),
                                                         lzh_test::Member("README.TXT", "read me"),
                                                         lzh_test::Member(stem + ".TWO", "two")}));
  ReleaseDisplayBuffer();
  const char* arguments[] = {"D:"};
  installer::InstallOutcome outcome;
  EXPECT_EQ(installer::RunInstaller(arguments, outcome), 1);
  EXPECT_EQ(outcome.Line(), "kalvoset: 1 of 3 members failed: " + stem +
                                " (name too long: same file as " + stem + ".ONE)");
  EXPECT_EQ(target.ReadFile("KALVOR/" + stem), "one");
  EXPECT_EQ(target.ReadFile("KALVOR/README.TXT"), "read me");
  EXPECT_EQ(std::string(screen_.RowText(11)).substr(22, 39),
            "    Installation failed - see below    ");
}

}  // namespace
