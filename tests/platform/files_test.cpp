// DOS file variables on host files: reads, writes, positions, stamps,
// deletion and the errors each reports.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>

#include "platform/status.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace platform {
namespace {

using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

// Packs a DOS time stamp with the date in the high word (year from 1980, 4 bits of month, 5 of
// day) and the time in the low word (hour, 6 bits of minute, 5 of half seconds). June 15, 1994,
// 12:34:56 gives date 0x1CCF and time 0x645C. An odd second is rounded down. Nothing is checked,
// so tests can build impossible dates, but a field too wide for its bits would spill into its
// neighbour.
std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return date << 16 | time;
}

class FilesTest : public ::testing::Test {
 protected:
  // Drops a result that an earlier test may have left pending.
  void SetUp() override { TakeIoResult(); }

  // Binds `file` to T:\<name> and creates it with `content`.
  void CreateWith(File& file, std::string_view name, std::string_view content) {
    Bind(file, drive_.Dos(name));
    CreateOrEmpty(file);
    WriteExact(file, content.data(), static_cast<std::uint32_t>(content.size()));
    // One check covers create and write, since a later success does not clear an earlier error. A
    // failed ASSERT leaves this helper but not the test that called it, which runs on.
    ASSERT_EQ(TakeIoResult(), 0);
  }

  TempDrive drive_{'T'};
};

TEST_F(FilesTest, WriteSeekAndReadBack) {
  File file;
  CreateWith(file, "DATA.BIN", "0123456789");
  EXPECT_EQ(Position(file), 10);
  Seek(file, 3);
  char bytes[4] = {};
  ReadExact(file, bytes, 4);
  // The read leaves the file at position 7, and the write that follows goes there: "xy" replaces
  // the 7 and the 8.
  EXPECT_EQ(std::string(bytes, 4), "3456");
  EXPECT_EQ(Position(file), 7);
  WriteExact(file, "xy", 2);
  Seek(file, 0);
  char all[16] = {};
  // Asks for 16 bytes where 10 exist and gets the number actually read.
  EXPECT_EQ(ReadAtMost(file, all, sizeof all), 10u);
  EXPECT_EQ(TakeIoResult(), 0);  // a short ReadAtMost is no error
  EXPECT_EQ(std::string(all, 10), "0123456xy9");
  Close(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(drive_.ReadFile("DATA.BIN"), "0123456xy9");
}

TEST_F(FilesTest, ExactReadPastTheEndAnswers100) {
  File file;
  CreateWith(file, "SHORT", "abc");
  Seek(file, 1);
  char bytes[8] = {};
  // Two of the eight bytes wanted are left after position 1. They are delivered although the read
  // as a whole is an error.
  ReadExact(file, bytes, 8);
  EXPECT_EQ(TakeIoResult(), kShortRead);
  EXPECT_EQ(std::string(bytes, 2), "bc");
  Seek(file, 100);  // beyond the end is a valid position, as on DOS
  EXPECT_EQ(TakeIoResult(), 0);
  ReadExact(file, bytes, 1);
  EXPECT_EQ(TakeIoResult(), kShortRead);
  // Reading nothing succeeds even beyond the end, as there is nothing to fall short of.
  ReadExact(file, bytes, 0);
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(FilesTest, ANegativePositionIsASeekError) {
  File file;
  CreateWith(file, "F", "abc");
  Seek(file, 2);
  Seek(file, -1);
  EXPECT_EQ(TakeIoResult(), kSeekError);
  // A refused seek leaves the file where it stood.
  EXPECT_EQ(Position(file), 2);
  // The lowest value has no positive counterpart in 32 bits, so code that negates the position
  // would overflow.
  Seek(file, INT32_MIN);
  EXPECT_EQ(TakeIoResult(), kSeekError);
}

TEST_F(FilesTest, OperationsOnAClosedFileAnswer103) {
  File file;
  Bind(file, drive_.Dos("NEVER.OPN"));
  char byte = 0;
  struct Row {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; the file and the byte
    // are handed in.
    void (*operation)(File&, char&);
  };
  // The two operations with a return value must also give 0 along with the error.
  const Row rows[] = {
      {"ReadExact", [](File& f, char& b) { ReadExact(f, &b, 1); }},
      {"ReadAtMost", [](File& f, char& b) { EXPECT_EQ(ReadAtMost(f, &b, 1), 0u); }},
      {"WriteExact", [](File& f, char& b) { WriteExact(f, &b, 1); }},
      {"Seek", [](File& f, char&) { Seek(f, 0); }},
      {"Position", [](File& f, char&) { EXPECT_EQ(Position(f), 0); }},
      {"SetDateTime", [](File& f, char&) { SetDateTime(f, DosStamp(2000, 1, 1, 0, 0, 0)); }},
      {"Close", [](File& f, char&) { Close(f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.operation(file, byte);
    // Taken in each row, so that an operation which reports nothing cannot pass on the code of the
    // one before.
    EXPECT_EQ(TakeIoResult(), kFileNotOpen);
  }
  // A write to a bound but unopened file must not create it.
  EXPECT_FALSE(drive_.Exists("NEVER.OPN"));
}

TEST_F(FilesTest, OpenTellsAMissingFileFromAMissingDirectory) {
  drive_.MakeDirectories("DIR");
  struct Row {
    const char* name;
    std::uint16_t open;
    std::uint16_t create;
  };
  // Code 2 means that just the last name is missing, and a create can then succeed. Code 3 means
  // that a directory on the way is missing, which stops both calls.
  const Row rows[] = {
      {"DIR\\MISSING", kFileNotFound, 0},
      {"NODIR\\MISSING", kPathNotFound, kPathNotFound},
      {"NODIR\\DEEPER\\MISSING", kPathNotFound, kPathNotFound},
      {"DIR", kAccessDenied, kAccessDenied},  // a directory is no file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    File file;
    Bind(file, drive_.Dos(row.name));
    OpenExisting(file);
    EXPECT_EQ(TakeIoResult(), row.open);
    EXPECT_FALSE(file.IsOpen());
    CreateOrEmpty(file);
    EXPECT_EQ(TakeIoResult(), row.create);
    // The variable is open exactly when the create succeeded.
    EXPECT_EQ(file.IsOpen(), row.create == 0);
  }
  File under_a_file;
  drive_.WriteFile("PLAIN", "x");
  // PLAIN is a file, so it cannot serve as a directory on the way to X.
  Bind(under_a_file, drive_.Dos("PLAIN\\X"));
  CreateOrEmpty(under_a_file);
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  SKIP_UNLESS_HOST_SUPPORTS(test_support::Capability::kCaseSensitiveNames);
  drive_.WriteFile("OLD.TXT", "old contents");
  File file;
  // The lower-case name has to find OLD.TXT, so that this file is emptied and no second one
  // appears beside it.
  Bind(file, drive_.Dos("old.txt"));
  CreateOrEmpty(file);
  ASSERT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(Position(file), 0);
  Close(file);
  EXPECT_EQ(drive_.ReadFile("OLD.TXT"), "");
  EXPECT_FALSE(drive_.Exists("old.txt"));
}

TEST_F(FilesTest, ExactWriteToAFullDiskAnswers101) {
  if (!test_support::StatusOf("/dev/full").found) GTEST_SKIP() << "no /dev/full";
  TempDrive dev('D');
  // Points the letter at the host's device directory, where FULL finds the device full.
  MapDrive('D', "/dev");
  File file;
  Bind(file, "D:\\FULL");
  CreateOrEmpty(file);
  ASSERT_EQ(TakeIoResult(), 0);
  // The device can be opened but answers a write with a full disk, so the error appears here and
  // not at the create.
  WriteExact(file, "data", 4);
  EXPECT_EQ(TakeIoResult(), kShortWrite);
  WriteExact(file, "", 0);  // nothing to move, nothing to fail
  EXPECT_EQ(TakeIoResult(), 0);
  Close(file);
}

TEST_F(FilesTest, TheStampSurvivesTheClose) {
  struct Row {
    const char* name;
    std::uint32_t stamp;
    int year, month, day, hour, minute, second;
  };
  // Each row gives the stamp and the local time expected on the host. Clamping works field by
  // field: minute 63 becomes 59, and second 62, stored as 31 half units, becomes 58. The day is
  // held to the length of its month, so February 29 becomes 28 in 1990 but stays in 2024.
  const Row rows[] = {
      {"ordinary", DosStamp(1994, 6, 15, 12, 34, 56), 1994, 6, 15, 12, 34, 56},
      {"earliest", DosStamp(1980, 1, 1, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
      {"latest", DosStamp(2107, 12, 31, 23, 59, 58), 2107, 12, 31, 23, 59, 58},
      {"leap day", DosStamp(2024, 2, 29, 12, 0, 0), 2024, 2, 29, 12, 0, 0},
      // Fields a DOS word can hold but no calendar has are clamped.
      {"month 0", DosStamp(1990, 0, 10, 12, 0, 0), 1990, 1, 10, 12, 0, 0},
      {"month 15", DosStamp(1990, 15, 10, 12, 0, 0), 1990, 12, 10, 12, 0, 0},
      {"day 0", DosStamp(1990, 5, 0, 12, 0, 0), 1990, 5, 1, 12, 0, 0},
      {"April 31", DosStamp(1990, 4, 31, 12, 0, 0), 1990, 4, 30, 12, 0, 0},
      {"February 29, 1990", DosStamp(1990, 2, 29, 12, 0, 0), 1990, 2, 28, 12, 0, 0},
      {"hour 25", DosStamp(1990, 5, 5, 25, 0, 0), 1990, 5, 5, 23, 0, 0},
      {"minute 63, second 62", DosStamp(1990, 5, 5, 12, 63, 62), 1990, 5, 5, 12, 59, 58},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    File file;
    CreateWith(file, "STAMPED", "contents");
    SetDateTime(file, row.stamp);
    // The stamp is set while the file is open, after a write; neither that write nor the close may
    // replace it with the present time.
    Close(file);
    ASSERT_EQ(TakeIoResult(), 0);
    const test_support::HostStatus status = test_support::StatusOf(drive_.Host("STAMPED"));
    ASSERT_TRUE(status.found);
    EXPECT_EQ(status.accessed, status.modified);
    // A DOS stamp carries no time zone and is read as local time, so the comparison has to be made
    // in local time too.
    const std::tm local = test_support::LocalTimeOf(static_cast<std::time_t>(status.modified));
    EXPECT_EQ(local.tm_year + 1900, row.year);
    EXPECT_EQ(local.tm_mon + 1, row.month);
    EXPECT_EQ(local.tm_mday, row.day);
    EXPECT_EQ(local.tm_hour, row.hour);
    EXPECT_EQ(local.tm_min, row.minute);
    EXPECT_EQ(local.tm_sec, row.second);
  }
}

TEST_F(FilesTest, DeleteRemovesTheBoundName) {
  drive_.WriteFile("sub/member.txt", "x");
  File file;
  Bind(file, "T:\\SUB\\MEMBER.TXT");
  OpenExisting(file);
  ASSERT_EQ(TakeIoResult(), 0);
  // The refusal must come from the open variable; the name itself exists and could be erased, as
  // the second attempt shows.
  Delete(file);  // an open file is not erased
  EXPECT_EQ(TakeIoResult(), kAccessDenied);
  EXPECT_TRUE(drive_.Exists("sub/member.txt"));
  Close(file);
  Delete(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_FALSE(drive_.Exists("sub/member.txt"));
  Delete(file);
  EXPECT_EQ(TakeIoResult(), kFileNotFound);
  // With the directory missing as well, the answer changes from 2 to 3.
  Bind(file, "T:\\NOSUB\\MEMBER.TXT");
  Delete(file);
  EXPECT_EQ(TakeIoResult(), kPathNotFound);
}

// Installer media are often write-protected: the archive must still open.
TEST_F(FilesTest, AMediumThatRefusesWritingStillOpensForReading) {
  drive_.WriteFile("KALVOR.CMP", "archive");
  for (const HostError refusal :
       {platform::HostError::kReadOnly, platform::HostError::kPermissionDenied,
        platform::HostError::kNotPermitted}) {
    SCOPED_TRACE(HostErrorText(refusal));
    FaultHost faults;
    // The first open of the archive is refused; the three errors in turn must lead to the same
    // second attempt.
    faults.FailCall(HostCall::kOpen, 1, refusal);
    File file;
    Bind(file, "T:\\KALVOR.CMP");
    OpenExisting(file);
    ASSERT_EQ(TakeIoResult(), 0);
    // One refused open and one that succeeds for reading.
    EXPECT_EQ(faults.Calls(HostCall::kOpen), 2u);
    char bytes[7];
    ReadExact(file, bytes, sizeof bytes);
    EXPECT_EQ(TakeIoResult(), 0);
    EXPECT_EQ(std::string(bytes, 7), "archive");
    // After the fallback the variable can be read but not written, and the write reports 5 instead
    // of going unnoticed.
    WriteExact(file, "x", 1);
    EXPECT_EQ(TakeIoResult(), kAccessDenied);
    Close(file);
    EXPECT_EQ(TakeIoResult(), 0);
  }
  EXPECT_EQ(drive_.ReadFile("KALVOR.CMP"), "archive");
}

TEST_F(FilesTest, HostErrorsBecomeDosCodes) {
  struct Row {
    const char* name;
    HostCall kind;
    HostError error;
    std::uint16_t code;
  };
  // The code depends on the call as well as on the host error. An I/O error becomes a read fault
  // at a read and a write fault at a write or close; an invalid argument is a seek error at a seek
  // and a general failure elsewhere. A full disk gives 101 even at the create.
  const Row rows[] = {
      {"create on a read-only mount", HostCall::kCreate, platform::HostError::kReadOnly,
       kWriteProtected},
      {"create refused", HostCall::kCreate, platform::HostError::kPermissionDenied, kAccessDenied},
      {"no descriptors left", HostCall::kCreate, platform::HostError::kTooManyOpen,
       kTooManyOpenFiles},
      {"system table full", HostCall::kCreate, platform::HostError::kTooManyOpenInSystem,
       kTooManyOpenFiles},
      {"full disk at create", HostCall::kCreate, platform::HostError::kDiskFull, kShortWrite},
      {"medium gone", HostCall::kCreate, platform::HostError::kNotReady, kDriveNotReady},
      {"name too long", HostCall::kCreate, platform::HostError::kNameTooLong, kPathNotFound},
      {"write fault", HostCall::kWrite, platform::HostError::kIo, kWriteFault},
      {"quota", HostCall::kWrite, platform::HostError::kQuota, kShortWrite},
      {"file too large", HostCall::kWrite, platform::HostError::kTooLarge, kShortWrite},
      {"read fault", HostCall::kRead, platform::HostError::kIo, kReadFault},
      {"seek refused", HostCall::kSeek, platform::HostError::kInvalid, kSeekError},
      {"close fault", HostCall::kClose, platform::HostError::kIo, kWriteFault},
      {"a host error of no known kind", HostCall::kWrite, platform::HostError::kOther,
       kGeneralFailure},
      {"descriptor gone", HostCall::kRead, platform::HostError::kBadHandle, kInvalidHandle},
      {"invalid argument outside a seek", HostCall::kWrite, platform::HostError::kInvalid,
       kGeneralFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FaultHost faults;
    faults.FailCall(row.kind, 1, row.error);
    // Each step's result is taken at once, as the engine does, and the
    // first failure is kept.
    std::uint16_t first_failure = 0;
    auto keep = [&first_failure]() {
      const std::uint16_t code = TakeIoResult();
      // After a failed create the later steps answer 103 for a file that is not open, and that
      // must not hide the code under test.
      if (first_failure == 0) first_failure = code;
    };
    File file;
    Bind(file, drive_.Dos("F"));
    CreateOrEmpty(file);
    keep();
    WriteExact(file, "ab", 2);
    keep();
    Seek(file, 0);
    keep();
    char bytes[2];
    ReadExact(file, bytes, 2);
    keep();
    Close(file);
    keep();
    EXPECT_EQ(first_failure, row.code);
    // Shows that the run really reached the call that was to fail, and that it failed once.
    EXPECT_EQ(faults.FailedCalls(), 1u);
    // Holds for the close fault too: a close that reports an error still leaves the variable
    // closed.
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(FilesTest, FaultHostFailsTheNthCallOfAKind) {
  FaultHost faults;
  // The first write is the one inside CreateWith, so the failure hits "second".
  faults.FailCall(HostCall::kWrite, 2, platform::HostError::kIo);
  File file;
  CreateWith(file, "F", "first");
  WriteExact(file, "second", 6);
  EXPECT_EQ(TakeIoResult(), kWriteFault);
  WriteExact(file, "third", 5);
  EXPECT_EQ(TakeIoResult(), 0);
  Close(file);
  // The failed write did not move the position, so "third" follows directly on "first".
  EXPECT_EQ(drive_.ReadFile("F"), "firstthird");
  EXPECT_EQ(faults.Calls(HostCall::kWrite), 3u);
  EXPECT_EQ(faults.Calls(HostCall::kClose), 1u);
}

// A file that gathers its writes writes nothing until it is stamped; a
// host write that fails there is owed to the close, and the stamp is set
// all the same.
TEST_F(FilesTest, GatheredWritesFailAtTheStampAndAgainAtTheClose) {
  FaultHost faults;
  // The two writes make 7 bytes, of which the host takes 5.
  faults.LimitWrittenBytes(5);
  File file;
  Bind(file, drive_.Dos("F"));
  CreateOrEmpty(file);
  GatherWrites(file);
  WriteExact(file, "abc", 3);
  WriteExact(file, "defg", 4);
  // Both writes report success because no byte has gone to the host yet.
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(faults.Calls(HostCall::kWrite), 0u);
  SetDateTime(file, DosStamp(2001, 2, 3, 4, 5, 6));
  // Setting the stamp first writes out what was gathered, and this is where the short write shows.
  EXPECT_EQ(TakeIoResult(), kShortWrite);
  EXPECT_EQ(faults.Calls(HostCall::kSetFileTime), 1u);
  Close(file);
  // Callers may ignore the result of a stamp, so the loss is reported once more by the close.
  EXPECT_EQ(TakeIoResult(), kShortWrite);
  EXPECT_EQ(drive_.ReadFile("F"), "abcde");
}

TEST_F(FilesTest, GatheredWritesAreSeenByPositionsAndReads) {
  File file;
  Bind(file, drive_.Dos("F"));
  CreateOrEmpty(file);
  GatherWrites(file);
  WriteExact(file, "hello", 5);
  // The position counts the gathered bytes, although the host file may still be empty.
  EXPECT_EQ(Position(file), 5);
  Seek(file, 1);
  std::array<char, 3> bytes{};
  // The read must see "hello" as written and not what the host happens to hold.
  ReadExact(file, bytes.data(), 3);
  EXPECT_EQ(std::string(bytes.data(), 3), "ell");
  // The read ended at position 4, so the p replaces the o.
  WriteExact(file, "p", 1);
  Close(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(drive_.ReadFile("F"), "hellp");
}

// Small reads and seeks within the block read ahead cost no host call;
// a position outside it, and a read of a decoder's block, go to the host.
TEST_F(FilesTest, ReadAheadServesSmallReadsAndNearSeeksFromMemory) {
  std::string data(100000, '\0');
  // The pattern repeats after 23 bytes, which divides no power of two, so data from a wrong block
  // offset does not look right by chance.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  drive_.WriteFile("A", data);
  File file;
  Bind(file, drive_.Dos("A"));
  OpenForReading(file);
  ASSERT_EQ(TakeIoResult(), 0);
  // Installed after the open, so the counts cover reads and seeks alone.
  FaultHost faults;
  std::array<char, 10> bytes{};
  auto read_at = [&](std::int32_t position) {
    Seek(file, position);
    ReadExact(file, bytes.data(), 10);
    EXPECT_EQ(TakeIoResult(), 0);
    EXPECT_EQ(Position(file), position + 10);
    return std::string(bytes.data(), 10);
  };
  // The jumps go back and forth inside what the first read fetched. The last one covers bytes
  // 65526 to 65535, the end of the first 64 KiB.
  for (const std::int32_t position : {0, 50000, 20, 65526}) {
    EXPECT_EQ(read_at(position), data.substr(static_cast<std::size_t>(position), 10)) << position;
  }
  EXPECT_EQ(faults.Calls(HostCall::kRead), 1u);
  EXPECT_EQ(faults.Calls(HostCall::kSeek), 0u);
  // Lies beyond the block in memory, so the host has to be positioned once.
  EXPECT_EQ(read_at(90000), data.substr(90000, 10));
  EXPECT_EQ(faults.Calls(HostCall::kSeek), 1u);
  std::string block(4096, '\0');
  Seek(file, 99000);
  // 1000 bytes remain after position 99000. A request this large goes past the memory block to the
  // host.
  EXPECT_EQ(ReadAtMost(file, block.data(), 4096), 1000u);
  EXPECT_EQ(block.substr(0, 1000), data.substr(99000));
  // The block is dropped and the host put back where the file stands.
  EXPECT_EQ(faults.Calls(HostCall::kSeek), 2u);
  EXPECT_EQ(faults.Recorded(HostCall::kSeek).back().count, 99000);
  Close(file);
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(FilesTest, AShortWriteFillsTheDiskThenAnswers101) {
  FaultHost faults;
  faults.LimitWrittenBytes(5);
  File file;
  Bind(file, drive_.Dos("F"));
  CreateOrEmpty(file);
  WriteExact(file, "abc", 3);
  EXPECT_EQ(TakeIoResult(), 0);
  // Two of the four bytes still fit. They are written before the error is reported, and the
  // position counts them: 3 + 2 = 5.
  WriteExact(file, "defg", 4);
  EXPECT_EQ(TakeIoResult(), kShortWrite);
  EXPECT_EQ(Position(file), 5);
  Close(file);
  EXPECT_EQ(drive_.ReadFile("F"), "abcde");
}

TEST_F(FilesTest, PartialTransfersAreCompleted) {
  // A host that moves one byte per call still gives whole exact transfers.
  class OneByteAtATime : public FaultHost {
   public:
    long Read(HostHandle fd, void* buffer, std::size_t count) override {
      // A count of 0 stays 0, so an empty transfer is not turned into one of a byte.
      return FaultHost::Read(fd, buffer, count > 0 ? 1 : 0);
    }
    long Write(HostHandle fd, const void* buffer, std::size_t count) override {
      return FaultHost::Write(fd, buffer, count > 0 ? 1 : 0);
    }
  };
  OneByteAtATime host;
  File file;
  CreateWith(file, "F", "whole");
  Seek(file, 0);
  char bytes[5];
  ReadExact(file, bytes, 5);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(std::string(bytes, 5), "whole");
  // Five bytes at one byte per call take five calls, which shows that the write was continued and
  // not begun anew.
  EXPECT_EQ(host.Calls(HostCall::kWrite), 5u);
}

TEST_F(FilesTest, InterruptedTransfersAreRetried) {
  FaultHost faults;
  // An interrupted call moved nothing and is no error for the caller. CreateWith checks the write
  // side itself.
  faults.FailCall(HostCall::kWrite, 1, platform::HostError::kInterrupted);
  faults.FailCall(HostCall::kRead, 1, platform::HostError::kInterrupted);
  File file;
  CreateWith(file, "F", "abc");
  Seek(file, 0);
  char bytes[3];
  ReadExact(file, bytes, 3);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(std::string(bytes, 3), "abc");
}

// The pattern for reaching every failure: count the calls of a clean run,
// then fail each of them in turn. Whatever fails, the outcome is a DOS code,
// never a crash, and no descriptor is left open.
TEST_F(FilesTest, EveryFailingCallOfAWriteRunIsReported) {
  // One whole life of a file. The result is 0 or some failure; a failed create gives a plain 1,
  // since the callers just ask whether it is 0.
  auto run = [this]() {
    File file;
    Bind(file, drive_.Dos("OUT\\FILE.TXT"));
    CreateOrEmpty(file);
    if (TakeIoResult() != 0) return std::uint16_t{1};
    WriteExact(file, "one", 3);
    WriteExact(file, "two", 3);
    const std::uint16_t written = TakeIoResult();
    SetDateTime(file, DosStamp(2001, 2, 3, 4, 5, 6));
    TakeIoResult();  // a stamp that fails is ignored, as the engine does
    Close(file);
    const std::uint16_t closed = TakeIoResult();
    // The write's code goes before that of the close, as it came first.
    return written != 0 ? written : closed;
  };
  drive_.MakeDirectories("OUT");
  std::array<std::uint64_t, test_support::kHostCallKinds> clean{};
  {
    // The inner scope removes the counting host before the fault hosts below are installed.
    FaultHost counting;
    ASSERT_EQ(run(), 0);
    for (std::size_t kind = 0; kind < clean.size(); ++kind) {
      clean[kind] = counting.Calls(static_cast<HostCall>(kind));
    }
  }
  // The stamp is left out because run ignores its failure, so failing it would still give 0.
  for (const HostCall kind : {HostCall::kCreate, HostCall::kWrite, HostCall::kClose}) {
    // FailCall counts from 1, so k runs up to and including the number of calls in the clean run.
    for (std::uint64_t k = 1; k <= clean[static_cast<std::size_t>(kind)]; ++k) {
      SCOPED_TRACE(std::string(test_support::HostCallName(kind)) + " " + std::to_string(k));
      FaultHost faults;
      faults.FailCall(kind, k, platform::HostError::kIo);
      const std::size_t descriptors = test_support::OpenDescriptorCount();
      EXPECT_NE(run(), 0);
      EXPECT_EQ(faults.FailedCalls(), 1u);
      // Every descriptor opened was closed (a create over an existing
      // name tries an exclusive open first, which opens nothing).
      EXPECT_EQ(test_support::OpenDescriptorCount(), descriptors);
    }
  }
}

TEST_F(FilesTest, OpeningAnOpenFileClosesItFirst) {
  FaultHost faults;
  File file;
  CreateWith(file, "F", "abc");
  // The file still stands at position 3 from the write. Opening it again closes the old handle, so
  // no descriptor is lost, and starts at 0.
  OpenExisting(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(faults.Calls(HostCall::kClose), 1u);
  EXPECT_EQ(Position(file), 0);
}

TEST_F(FilesTest, DestroyingAnOpenFileClosesItQuietly) {
  FaultHost faults;
  // The failure is arranged for the close that the destructor makes.
  faults.FailCall(HostCall::kClose, 1, platform::HostError::kIo);
  {
    File file;
    CreateWith(file, "F", "abc");
  }
  EXPECT_EQ(faults.Calls(HostCall::kClose), 1u);
  // The destructor has no caller to report to. A code left pending here would be taken for the
  // failure of some later operation.
  EXPECT_EQ(TakeIoResult(), 0);
}

}  // namespace
}  // namespace platform
