// The fault-injecting host of the tests: it must chain over whatever host
// calls are in use and put back exactly those, or a test that nests two of
// them (or one inside a fixture's) would silently lose the outer one.
#include "support/fault_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_calls.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace {

using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

// Opening with this intent counts as kCreate; a default OpenIntent, used further down for
// contrast, counts as kOpen.
constexpr platform::OpenIntent kCreateOrEmpty{platform::OpenIntent::Access::kReadWrite,
                                              platform::OpenIntent::Creation::kCreateOrEmpty};

TEST(FaultHostTest, ChainsOverTheHostInUseAndPutsItBack) {
  TempDrive drive;
  drive.WriteFile("A.TXT", "abc");
  FaultHost outer;
  {
    FaultHost inner;
    // Constructing a fault host is enough to put it in use.
    EXPECT_EQ(&platform::Host(), &inner);
    // Calls are counted from 1 for each kind, so the first Stat passes and the second fails.
    inner.FailCall(HostCall::kStat, 2, platform::HostError::kIo);
    platform::FileStatus info;
    const std::string path = drive.Host("A.TXT");
    EXPECT_EQ(platform::Host().Stat(path.c_str(), info), 0);
    EXPECT_EQ(platform::Host().Stat(path.c_str(), info),
              platform::HostFailure(platform::HostError::kIo));
    EXPECT_EQ(inner.Calls(HostCall::kStat), 2u);
    // The first Stat went through both hosts and the second ended at the inner one, hence 2 calls
    // there and 1 here.
    EXPECT_EQ(outer.Calls(HostCall::kStat), 1u);  // the failed call stops at the inner one
  }
  // The end of the inner host's scope brings back the outer one and not the real host calls.
  EXPECT_EQ(&platform::Host(), &outer);
}

TEST(FaultHostTest, CountsEveryCallAndTellsCreateFromOpen) {
  TempDrive drive;
  drive.MakeDirectories("D");
  drive.MakeDirectories("R");
  // Installed after D and R were made, so preparing the drive does not enter the counts.
  FaultHost host;
  // Taken while the fault host is in use; a reference fetched before it was built would go past
  // the counting.
  platform::HostCalls& calls = platform::Host();
  const std::string file = drive.Host("D/F.TXT");
  const platform::HostOpened made = calls.Open(file.c_str(), kCreateOrEmpty);
  ASSERT_TRUE(made.Succeeded());
  const platform::HostHandle created = made.handle;
  EXPECT_EQ(calls.Write(created, "xyz", 3), 3);
  EXPECT_EQ(calls.Seek(created, 1, platform::SeekOrigin::kStart), 1);
  char byte = 0;
  EXPECT_EQ(calls.Read(created, &byte, 1), 1);
  EXPECT_EQ(calls.SetFileTime(created, 0), 0);
  platform::FileStatus info;
  EXPECT_EQ(calls.HandleStatus(created, info), 0);
  EXPECT_EQ(calls.MakeBlocking(created), 0);
  // Cuts "xyz" to "xy", which is the size of 2 that Stat reports further down.
  EXPECT_EQ(calls.Truncate(created, 2), 0);
  EXPECT_EQ(calls.Sync(created), 0);
  // Reads by position reach the host only when asked for.
  EXPECT_EQ(calls.ReadAt(created, &byte, 1, 1),
            platform::HostFailure(platform::HostError::kNotSupported));
  host.AnswerReadsByPosition();
  EXPECT_EQ(calls.ReadAt(created, &byte, 1, 1), 1);
  // Position 1 of "xy" holds the y.
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(calls.Close(created), 0);
  // The default intent opens what exists, so this call is counted as an open and not as a create.
  const platform::HostOpened opened = calls.Open(file.c_str(), platform::OpenIntent{});
  ASSERT_TRUE(opened.Succeeded());
  EXPECT_EQ(calls.Close(opened.handle), 0);
  EXPECT_EQ(calls.Stat(file.c_str(), info), 0);
  EXPECT_EQ(info.size, 2u);
  EXPECT_EQ(calls.LinkStatus(file.c_str(), info), 0);
  std::vector<std::string> names;
  EXPECT_EQ(calls.ListDirectory(drive.Host("D").c_str(), names), 0);
  EXPECT_EQ(calls.MakeDirectory(drive.Host("E").c_str(), platform::Sharing::kUserDefaults), 0);
  // The process now stands in E, which is why the next line removes the otherwise unused R
  // instead.
  EXPECT_EQ(calls.ChangeDirectory(drive.Host("E").c_str()), 0);
  EXPECT_EQ(calls.RemoveDirectory(drive.Host("R").c_str()), 0);
  const std::string moved = drive.Host("D/G.TXT");
  EXPECT_EQ(calls.Rename(file.c_str(), moved.c_str()), 0);
  EXPECT_EQ(calls.Unlink(moved.c_str()), 0);
  const platform::HostOpened temporary = calls.OpenUnlinkedTemporary(drive.Host("D").c_str());
  ASSERT_TRUE(temporary.Succeeded());
  const platform::HostHandle unnamed = temporary.handle;
  EXPECT_EQ(calls.SetPermissions(unnamed, 0600), 0);
  // -1 leaves user and group as they are, which anyone may ask for.
  const int owned =
      calls.SetOwner(unnamed, static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1));
  // The call is made on hosts without user ids as well, so that its count comes out the same; its
  // result is checked just where such ids exist.
  if (test_support::Supports(test_support::Capability::kUserIds)) {
    EXPECT_EQ(owned, 0);
  }
  EXPECT_EQ(calls.Close(unnamed), 0);
  std::string real;
  EXPECT_EQ(calls.RealPath(drive.Host("D").c_str(), real), 0);
  const int linked = calls.MakeSymbolicLinkIn(platform::HostHandle::CurrentDirectory(),
                                              drive.Host("D/L").c_str(), "F.TXT");
  // As with the owner, the link is attempted on each host and judged where symbolic links are
  // supported.
  if (test_support::Supports(test_support::Capability::kSymlinks)) {
    EXPECT_EQ(linked, 0);
  }

  for (const HostCall kind : test_support::kAllHostCalls) {
    // The unnamed temporary counts as a create.
    const std::uint64_t expected = kind == HostCall::kClose    ? 3u
                                   : kind == HostCall::kCreate ? 2u
                                                               : 1u;
    EXPECT_EQ(host.Calls(kind), expected) << test_support::HostCallName(kind);
  }
  // Two creates and one plain open make three.
  EXPECT_EQ(host.Opens(), 3u);
  // Paths appear relative to the drive and in the order of the calls. The plain open, the rename
  // and the removals are not part of this walk, and the unnamed temporary shows up under its
  // directory D.
  EXPECT_EQ(host.PathWalk(drive),
            (std::vector<std::string>{"create D/F.TXT", "mkdir E", "create D"}));
  // For a write the recorded count is the number of bytes; for a seek it is the position asked
  // for.
  EXPECT_EQ(host.Recorded(HostCall::kWrite).front().count, 3);
  EXPECT_EQ(host.Recorded(HostCall::kSeek).front().count, 1);
}

TEST(FaultHostTest, FailsOnlyTheCallsOfTheGivenSize) {
  TempDrive drive;
  FaultHost host;
  const std::string file = drive.Host("F.TXT");
  const platform::HostOpened opened = platform::Host().Open(file.c_str(), kCreateOrEmpty);
  ASSERT_TRUE(opened.Succeeded());
  const platform::HostHandle fd = opened.handle;
  // The last argument restricts the counting to writes of 4 bytes. The calls below have sizes 4,
  // 2, 4 and 4: the one of 2 is passed over, so the third call is the second that counts and
  // fails.
  host.FailCall(HostCall::kWrite, 2, platform::HostError::kDiskFull, 4);
  EXPECT_EQ(platform::Host().Write(fd, "abcd", 4), 4);
  EXPECT_EQ(platform::Host().Write(fd, "ab", 2), 2);
  EXPECT_EQ(platform::Host().Write(fd, "abcd", 4),
            platform::HostFailure(platform::HostError::kDiskFull));
  EXPECT_EQ(platform::Host().Write(fd, "abcd", 4), 4);  // one failure only
  EXPECT_EQ(host.FailedCalls(), 1u);
  EXPECT_EQ(platform::Host().Close(fd), 0);
}

}  // namespace

namespace {

// A file that appeared at the name is never replaced by a rename that must
// not replace.
TEST(RenameNoReplaceTest, KeepsWhatStandsAtTheName) {
  TempDrive drive;
  drive.WriteFile("NEW.TXT", "new");
  drive.WriteFile("THERE.TXT", "there");
  // The real host calls are used, because the promise under test is kept by the host itself and
  // not by the fault host.
  platform::HostCalls& calls = platform::RealHostCalls();
  const std::string from = drive.Host("NEW.TXT");
  // The refusal must leave both files alone. THERE.TXT is read back below, and NEW.TXT has to be
  // there still for the next rename to succeed.
  EXPECT_EQ(calls.RenameNoReplace(from.c_str(), drive.Host("THERE.TXT").c_str()),
            platform::HostFailure(platform::HostError::kExists));
  EXPECT_EQ(drive.ReadFile("THERE.TXT"), "there");
  EXPECT_EQ(calls.RenameNoReplace(from.c_str(), drive.Host("FREE.TXT").c_str()), 0);
  EXPECT_EQ(drive.ReadFile("FREE.TXT"), "new");
}

}  // namespace
