/*
 * Checks how mount lines in DOSBox configuration text become a table of drive letters, and how
 * reading such a file fails. The parsing tests hand text and a home directory straight to
 * ParseDosboxConf, so they touch no disk, and most flatten the resulting table with Summary to
 * compare it whole. The reading tests go through ReadDosboxConf, which returns false and leaves
 * its message in the caller's error string.
 */
#include "installer/dosbox_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host_error.h"
#include "support/test_host.h"

namespace {

using installer::DosboxDrives;
using installer::ParseDosboxConf;

// "X=dir" for a mapped letter, "X!reason" for a refused one, in letter order.
std::string Summary(const DosboxDrives& drives) {
  std::string summary;
  // The index is the letter's distance from A, so index 4 is E, and counting upwards gives the
  // letter order the expected strings rely on.
  for (std::size_t index = 0; index < drives.size(); ++index) {
    if (!drives[index]) continue;
    if (!summary.empty()) summary += ' ';
    summary += static_cast<char>('A' + index);
    // A non-empty refusal wins: the reason is shown and the entry's directory is not compared.
    summary += drives[index]->refusal.empty() ? "=" + drives[index]->directory
                                              : "!" + drives[index]->refusal;
  }
  return summary;
}

TEST(DosboxConfTest, MountLinesOfTheAutoexecSectionMapDrives) {
  // In the options case, KAL and 200 must be consumed as values of -label and -freesize; otherwise
  // one of them could be taken for the letter or the directory, and C=/x would not come out.
  const struct {
    const char* name;
    const char* text;
    const char* drives;
  } kCases[] = {
      {"plain, home and quoted", "[autoexec]\nmount c ~/dos\nmount d \"/a b/c\"\n",
       "C=/home/u/dos D=/a b/c"},
      {"only the autoexec section",
       "[dosbox]\nmount c /x\n[autoexec]\nmount d /y\n[sdl]\nmount e /z\n", "D=/y"},
      {"case, @, CRLF, a letter with a colon", "[AutoExec]\r\n@MOUNT C: /x\r\n", "C=/x"},
      {"options anywhere", "[autoexec]\nmount -label KAL c -freesize 200 /x -t dir\n", "C=/x"},
      {"comments and other commands", "[autoexec]\n# mount c /x\nrem mount d /y\nc:\necho hi\n",
       ""},
      {"the first mount of a letter stays", "[autoexec]\nmount c /first\nmount c /second\n",
       "C=/first"},
      {"unmount frees the letter", "[autoexec]\nmount c /first\nmount -u c\nmount c /again\n",
       "C=/again"},
      {"relative and home alone", "[autoexec]\nmount c dos\nmount d ~\n", "C=dos D=/home/u"},
      {"no directory, no letter", "[autoexec]\nmount c\nmount 7 /x\nmount\n", ""},
      {"refused kinds",
       "[autoexec]\nmount d /cd -t cdrom\nimgmount e a.img\nmount f /o -t overlay\n"
       "mount g /r -ro\nmount h a.iso -t iso\n",
       "D!a CD-ROM mount, which is read-only E!an image mount, not a directory "
       "F!an overlay mount, whose files land elsewhere G!a read-only mount "
       "H!an image mount, not a directory"},
  };
  for (const auto& [name, text, drives] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Summary(ParseDosboxConf(text, "/home/u")), drives);
  }
}

TEST(DosboxConfTest, AMountKeepsItsLineForMessages) {
  const DosboxDrives drives = ParseDosboxConf("[sdl]\n\n[autoexec]\nmount e /cd -t cdrom\n", "");
  ASSERT_TRUE(drives[4].has_value());
  EXPECT_EQ(drives[4]->line, 4u);
}

TEST(DosboxConfTest, AnUnreadableFileIsAnError) {
  DosboxDrives drives;
  std::string error;
  EXPECT_FALSE(installer::ReadDosboxConf("/nonexistent/dosbox.conf", "", drives, error));
  EXPECT_EQ(error, "cannot read /nonexistent/dosbox.conf: " +
                       platform::HostErrorText(platform::HostError::kNotFound));
  // The error string still holds the previous message here, so the exact comparison also shows
  // that it is replaced, not appended to.
  EXPECT_FALSE(installer::ReadDosboxConf("/", "", drives, error));
  EXPECT_EQ(error, "cannot read /: not a regular file but a directory");
}

// A FIFO nobody writes to would hold the open, or the read, for ever; a
// device could be read without end. Neither is opened for reading.
TEST(DosboxConfTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string directory = test_support::MakeFreshDirectory("dosbox_fifo_");
  // Stops here because an empty name would put the FIFO at /conf, in the host's root.
  ASSERT_FALSE(directory.empty());
  const std::string fifo = directory + "/conf";
  if (!test_support::MakeFifo(fifo)) GTEST_SKIP() << "no FIFOs on this host";
  DosboxDrives drives;
  std::string error;
  EXPECT_FALSE(installer::ReadDosboxConf(fifo, "", drives, error));
  EXPECT_EQ(error, "cannot read " + fifo + ": not a regular file but a FIFO");
  std::filesystem::remove_all(directory);
  EXPECT_FALSE(installer::ReadDosboxConf("/dev/zero", "", drives, error));
  EXPECT_EQ(error, "cannot read /dev/zero: not a regular file but a device");
}

}  // namespace
