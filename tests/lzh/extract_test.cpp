// Whole extractions: the passes, the hooks around each member, the output
// sink and every failure of a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/console.h"
#include "platform/status.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/other_archiver.h"
#include "util/text.h"

namespace lzh {
namespace {

using lzh_test::ArchivePtr;
using lzh_test::Member;
using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

// These must match the bytes stored in the three-member fixture. Their lengths of 19, 52 and 6 are
// also the figures in the progress events, and since none reaches 4096 bytes, one progress call
// covers a whole member.
const std::string kOne = "The first member.\r\n";
const std::string kTwo = "Second member, a little longer than the first one.\r\n";
const std::string kThree = "Third.";

// What the hooks saw, and how they answer.
struct HookScript {
  // Kept in call order and compared as a whole, so a hook called too often, too early or not at
  // all fails the test as surely as a wrong argument.
  std::vector<std::string> events;
  std::string refuse;           // the accept hook refuses this output name's member
  // Left at 0 it matches no call, because the counter is already 1 when the first call compares
  // it.
  int progress_fails_at = 0;    // 1 = the first progress call answers false
  std::string report_stops_on;  // the report answers false for this member
  int progress_calls = 0;
};
// The hooks are plain functions without a context argument, so what they share has to be global. A
// test that extracts several times with differing answers must reset it between runs, as the
// failure table does.
HookScript script;

// Events and answers go by the file name part, which keeps the expected lists free of the
// destination directory.
std::string Bare(const util::String79& path) {
  return std::string(util::FileNamePart(path).View());
}

// The event is recorded before the answer is worked out, so a refused member still leaves its
// accept line behind.
bool ScriptAccept(ArchiveEntry&, util::String79& name, LzhArchive&) {
  script.events.push_back("accept " + Bare(name));
  return Bare(name) != script.refuse;
}
void ScriptStart(LzhArchive&) { script.events.push_back("start"); }
void ScriptName(ArchiveEntry&, util::String79 name, LzhArchive&) {
  script.events.push_back("name " + Bare(name));
}
// The counter is raised before it is compared and runs on across members: a value of 1 stops the
// first block of the first member that has data.
bool ScriptProgress(LzhArchive&, std::int32_t written, std::int32_t total) {
  script.events.push_back("progress " + std::to_string(written) + "/" + std::to_string(total));
  return ++script.progress_calls != script.progress_fails_at;
}
// Called for members that succeeded too, with status 0. The code is read during the call, since a
// run that goes on after a failure can still end with kOk.
bool ScriptError(ArchiveEntry&, util::String79 name, LzhArchive& arc) {
  script.events.push_back("report " + Bare(name) + " " + std::to_string(arc.GetStatus()));
  return Bare(name) != script.report_stops_on;
}

class ExtractTest : public ::testing::Test {
 protected:
  // The script outlives a single test and is therefore reset here. OUT has to exist before
  // extraction, which does not make it: the failure table expects status 3 for a directory that is
  // missing.
  void SetUp() override {
    script = HookScript();
    platform::UseNullOnAllocationFailure();
    drive_.MakeDirectories("OUT");
  }

  // Opens the archive with the script's hooks and T:\OUT as destination.
  ArchivePtr Open(const std::string& bytes) {
    // A fatal gtest assertion may only be used in a function returning void, so the failure is
    // noted with EXPECT and the null pointer is handed back to the caller.
    ArchivePtr arc = lzh_test::OpenArchive(drive_, bytes);
    EXPECT_NE(arc, nullptr) << ArcError;
    if (arc == nullptr) return arc;
    arc->SetAcceptHook(ScriptAccept);
    arc->SetStartHook(ScriptStart);
    arc->SetNameHook(ScriptName);
    arc->SetProgressHook(ScriptProgress);
    arc->SetErrorHook(ScriptError);
    // Tests that want another destination or another hook set it after this function returns,
    // replacing what was installed here.
    arc->SetDestDir(drive_.Dos("OUT"));
    return arc;
  }

  // Runs with an empty filter, which lets all members through, and hands back the status so that a
  // test can state the code it expects.
  std::uint16_t ExtractAll(LzhArchive& arc) {
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    arc.Extract(*specs);
    return arc.GetStatus();
  }

  std::vector<std::string> Out() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive_.Host("OUT"))) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no specified order. After sorting, THREE.TXT comes
    // before TWO.TXT, unlike in the archive.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDrive drive_;
};

TEST_F(ExtractTest, StoredMembersAreByteExactWithTheirStamps) {
  ArchivePtr arc = Open(test_support::Fixture("lzh/three.lzh"));
  EXPECT_EQ(ExtractAll(*arc), kOk);
  EXPECT_EQ(drive_.ReadFile("OUT/ONE.TXT"), kOne);
  EXPECT_EQ(drive_.ReadFile("OUT/TWO.TXT"), kTwo);
  EXPECT_EQ(drive_.ReadFile("OUT/THREE.TXT"), kThree);
  using lzh_test::DosDate;
  using lzh_test::DosTime;
  // A DOS stamp holds the date in the high 16 bits and the time in the low 16. DOS times count
  // seconds in steps of two, so the even seconds used in this test come back unchanged.
  EXPECT_EQ(drive_.DosStamp("OUT/ONE.TXT"),
            std::uint32_t{DosDate(2021, 3, 4)} << 16 | DosTime(5, 6, 8));
  EXPECT_EQ(drive_.DosStamp("OUT/TWO.TXT"),
            std::uint32_t{DosDate(1999, 12, 31)} << 16 | DosTime(23, 59, 58));
  EXPECT_EQ(drive_.DosStamp("OUT/THREE.TXT"),
            std::uint32_t{DosDate(1980, 1, 1)} << 16 | DosTime(0, 0, 0));
  // Start comes once for the whole run. Then each member goes through accept, name, progress and
  // report before the next one is accepted.
  const std::vector<std::string> expected = {"start",
                                             "accept ONE.TXT",
                                             "name ONE.TXT",
                                             "progress 19/19",
                                             "report ONE.TXT 0",
                                             "accept TWO.TXT",
                                             "name TWO.TXT",
                                             "progress 52/52",
                                             "report TWO.TXT 0",
                                             "accept THREE.TXT",
                                             "name THREE.TXT",
                                             "progress 6/6",
                                             "report THREE.TXT 0"};
  EXPECT_EQ(script.events, expected);
}

TEST_F(ExtractTest, SameBytesAsAnotherArchiver) {
  SKIP_WITHOUT_OTHER_ARCHIVER();
  // Both extractions work from the same archive bytes but write to different directories, so
  // neither can overwrite or stand in for the other's output.
  drive_.WriteFile("PREFIX.LZH", test_support::Fixture("lzh/prefix2040.lzh"));
  ASSERT_TRUE(
      test_support::ExtractWithOtherArchiver(drive_.Host("PREFIX.LZH"), drive_.Host("LHASA")));
  ArchivePtr arc = Open(test_support::Fixture("lzh/prefix2040.lzh"));
  // The first header is expected behind 2040 leading bytes, so the comparison below also covers
  // finding member data at shifted offsets.
  EXPECT_EQ(arc->FirstHeaderOffset, 2040);
  EXPECT_EQ(ExtractAll(*arc), kOk);
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) {
    const std::string theirs = test_support::OtherArchiverOutput(drive_.Host("LHASA"), name);
    EXPECT_EQ(drive_.ReadFile(std::string("OUT/") + name), theirs) << name;
  }
}

// 4097 is one byte more than a 4096-byte block, so the second flush carries a single byte.
// Progress gives the running total, not the size of the block just flushed.
TEST_F(ExtractTest, MemberOf4097BytesFlushesTwice) {
  FaultHost host;
  ArchivePtr arc = Open(test_support::Fixture("lzh/big.lzh"));
  EXPECT_EQ(ExtractAll(*arc), kOk);
  const std::vector<std::string> expected = {"start",
                                             "accept BIG.BIN",
                                             "name BIG.BIN",
                                             "progress 4096/4097",
                                             "progress 4097/4097",
                                             "report BIG.BIN 0"};
  EXPECT_EQ(script.events, expected);
  // Both blocks reach the host in one write, when the file is stamped.
  std::vector<long long> writes;
  // The count of a recorded write is its size in bytes, so the list shows both how many writes
  // there were and how large they were.
  for (const auto& call : host.Recorded(HostCall::kWrite)) writes.push_back(call.count);
  EXPECT_EQ(writes, (std::vector<long long>{4097}));
  const std::string big = drive_.ReadFile("OUT/BIG.BIN");
  ASSERT_EQ(big.size(), 4097u);
  // The letters run A, H, O, V, C and repeat every 26 bytes. 4096 is no multiple of 26, so data
  // that restarted at the block boundary would show: byte 4096 must be U, not A.
  for (std::size_t i = 0; i < big.size(); ++i)
    ASSERT_EQ(big[i], static_cast<char>('A' + (i * 7) % 26)) << i;
}

TEST_F(ExtractTest, StoredMemberReadInLargeBlocksStillReportsEvery4096Bytes) {
  // Two large reads and a short one; progress and bytes as with 4 KiB reads.
  std::string data(2 * 65536 + 5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 >> 3);
  ArchivePtr arc = Open(lzh_test::ArchiveBytes({Member("BIG.BIN", data)}));
  EXPECT_EQ(ExtractAll(*arc), kOk);
  // Just the progress lines matter here; the order among the different hooks is checked by the
  // tests with smaller members.
  std::vector<std::string> progress;
  for (const std::string& event : script.events) {
    if (event.starts_with("progress ")) progress.push_back(event);
  }
  std::vector<std::string> expected;
  // Steps through the multiples of 4096 up to the first one that reaches the size, and cuts that
  // one down to the size. For 136072 bytes this makes 34 lines, the last two being 135168 and
  // 136072. A size that is an exact multiple would get no extra line.
  for (std::size_t done = 4096; done < data.size() + 4096; done += 4096) {
    expected.push_back("progress " + std::to_string(std::min(done, data.size())) + "/" +
                       std::to_string(data.size()));
  }
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(drive_.ReadFile("OUT/BIG.BIN"), data);
}

TEST_F(ExtractTest, EmptyMemberHasNoProgressButItsStamp) {
  ArchivePtr arc = Open(test_support::Fixture("lzh/empty.lzh"));
  EXPECT_EQ(ExtractAll(*arc), kOk);
  // Existence is checked apart from the content, so that the test does not depend on what reading
  // a missing file gives.
  EXPECT_TRUE(drive_.Exists("OUT/EMPTY.TXT"));
  EXPECT_EQ(drive_.ReadFile("OUT/EMPTY.TXT"), "");
  EXPECT_EQ(drive_.DosStamp("OUT/EMPTY.TXT"),
            std::uint32_t{lzh_test::DosDate(2000, 2, 29)} << 16 | lzh_test::DosTime(10, 20, 30));
  const std::vector<std::string> expected = {"start", "accept EMPTY.TXT", "name EMPTY.TXT",
                                             "report EMPTY.TXT 0"};
  EXPECT_EQ(script.events, expected);
}

// A refusal is not a failure: the status stays kOk, the next member is taken up as usual, and no
// file is made for the refused one.
TEST_F(ExtractTest, RefusedMemberIsNeitherShownNorReported) {
  script.refuse = "TWO.TXT";
  ArchivePtr arc = Open(test_support::Fixture("lzh/three.lzh"));
  EXPECT_EQ(ExtractAll(*arc), kOk);
  const std::vector<std::string> expected = {"start",
                                             "accept ONE.TXT",
                                             "name ONE.TXT",
                                             "progress 19/19",
                                             "report ONE.TXT 0",
                                             "accept TWO.TXT",
                                             "accept THREE.TXT",
                                             "name THREE.TXT",
                                             "progress 6/6",
                                             "report THREE.TXT 0"};
  EXPECT_EQ(script.events, expected);
  EXPECT_EQ(Out(), (std::vector<std::string>{"ONE.TXT", "THREE.TXT"}));
}

TEST_F(ExtractTest, ReportThatStopsKeepsTheMembersCode) {
  // A false answer from the report ends the run at TWO.TXT, so THREE.TXT is not even offered to
  // the accept hook.
  script.report_stops_on = "TWO.TXT";
  std::vector<Member> members = {Member("ONE.TXT", "1"), Member("TWO.TXT", "2"),
                                 Member("THREE.TXT", "3")};
  // The checksum can be judged only once the data has been decoded, so the progress line still
  // appears and TWO.TXT stays on the disk. The 19962 in its report line is kCrcMismatch printed in
  // decimal.
  members[1].crc = 0x1234;
  ArchivePtr arc = Open(lzh_test::ArchiveBytes(members));
  EXPECT_EQ(ExtractAll(*arc), kCrcMismatch);
  const std::vector<std::string> expected = {
      "start",          "accept ONE.TXT", "name ONE.TXT", "progress 1/1",        "report ONE.TXT 0",
      "accept TWO.TXT", "name TWO.TXT",   "progress 1/1", "report TWO.TXT 19962"};
  EXPECT_EQ(script.events, expected);
  EXPECT_EQ(Out(), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));

  // A further Extract calls Start and nothing else, and keeps the code.
  script.events.clear();
  EXPECT_EQ(ExtractAll(*arc), kCrcMismatch);
  EXPECT_EQ(script.events, std::vector<std::string>{"start"});
}

TEST_F(ExtractTest, WithoutErrorHookTheFirstFailureStops) {
  std::vector<Member> members = {Member("ONE.TXT", "1"), Member("TWO.TXT", "2"),
                                 Member("THREE.TXT", "3")};
  members[1].method = '5';
  ArchivePtr arc = Open(lzh_test::ArchiveBytes(members));
  // Has to follow Open, which installs the script's error hook. With none installed, a failed
  // member ends the run and its code stays in the status.
  arc->SetErrorHook(nullptr);
  EXPECT_EQ(ExtractAll(*arc), kUnknownMethod);
  EXPECT_EQ(Out(), std::vector<std::string>{"ONE.TXT"});
}

TEST_F(ExtractTest, StandardReporterGoesOnAfterAMemberFailure) {
  platform::Screen screen;
  // The console keeps a pointer to this local screen, so it is reset to null at the end of the
  // test, before the screen goes out of scope.
  platform::SetConsole(&screen);
  std::vector<Member> members = {Member("ONE.TXT", "1"), Member("TWO.TXT", "2"),
                                 Member("THREE.TXT", "3")};
  // The small value also shows that the message pads a checksum to four hex digits.
  members[0].crc = 0x00FF;
  members[1].method = '5';
  ArchivePtr arc = Open(lzh_test::ArchiveBytes(members));
  arc->SetErrorHook(StandardErrorReporter);
  // The failures of the first two members no longer show in the final status; the screen is where
  // they can be seen.
  EXPECT_EQ(ExtractAll(*arc), kOk);
  EXPECT_EQ(Out(), (std::vector<std::string>{"ONE.TXT", "THREE.TXT"}));
  const std::string crc = "CRC error: Is " +
                          std::string(util::HexWord(lzh_test::Crc16("1")).View()) +
                          ", should be 00FF";
  // Rows count from 1 and are filled with spaces to 80 columns, so just the start of the row is
  // compared with the message.
  EXPECT_EQ(screen.RowText(1).substr(0, crc.size()), crc);
  EXPECT_EQ(screen.RowText(2).substr(0, 31), "Unknown compression method used");
  EXPECT_EQ(screen.RowText(3), std::string(80, ' '));  // a line end only
  EXPECT_EQ(screen.CursorRow(), 4);
  platform::SetConsole(nullptr);
}

// Headers are walked and collected before any member is extracted. A bad header met on that walk
// therefore costs the sound members before it as well, and not even the accept hook is called.
TEST_F(ExtractTest, FailedWalkExtractsNothing) {
  std::vector<Member> members = {Member("ONE.TXT", "1"), Member("TWO.TXT", "2"),
                                 Member("THREE.TXT", "3"), Member("FOUR.TXT", "4")};
  std::string archive = lzh_test::ArchiveBytes(members);
  archive[3 * 25 + 1] ^= 1;  // the fourth header's checksum
  ArchivePtr arc = Open(archive);
  EXPECT_EQ(ExtractAll(*arc), kBadHeader);
  EXPECT_EQ(script.events, std::vector<std::string>{"start"});
  EXPECT_TRUE(Out().empty());

  arc = Open(test_support::Fixture("lzh/three.lzh"));
  script.events.clear();
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  // This matches none of the three names. The walk itself succeeds, but an empty result has a
  // status of its own and ends the run before the first member.
  ASSERT_TRUE(specs->Add("*.EXE"));
  arc->Extract(*specs);
  EXPECT_EQ(arc->GetStatus(), kNothingCollected);
  EXPECT_EQ(script.events, std::vector<std::string>{"start"});
}

TEST_F(ExtractTest, FilterPicksMembers) {
  ArchivePtr arc = Open(test_support::Fixture("lzh/three.lzh"));
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  // Lower case on purpose: the pattern must match the upper-case names in the archive.
  ASSERT_TRUE(specs->Add("t*.txt"));
  arc->Extract(*specs);
  EXPECT_EQ(arc->GetStatus(), kOk);
  EXPECT_EQ(Out(), (std::vector<std::string>{"THREE.TXT", "TWO.TXT"}));
}

// One member that fails in the way a row of the table says.
struct FailureRow {
  const char* name;
  std::string archive;
  std::uint16_t status;
  // Whether OUT/ONE.TXT is on the disk after the run, which is not the same as success: a member
  // with a wrong checksum keeps its file.
  bool file_kept;
  // Also read by the checks after the run, which skip the content or the stamp where the injected
  // failure makes them meaningless.
  HostCall fail_kind = HostCall::kOpen;
  int fail_nth = 0;                     // 0: no injected failure
  platform::HostError fail_error = {};  // with fail_nth
  const char* dest = "OUT";
  // Singles out one call among others of the same kind, such as the read of 10000 bytes or the
  // seek to position 31, where the data begins after a header of 24 bytes and a 7-byte name.
  long long only_count = -1;  // count only the host calls with this size or position
};

TEST_F(ExtractTest, MemberFailureTable) {
  // Cuts the first member out of the fixture: 24 + 7 header bytes and 19 data bytes, then the zero
  // byte that ends an LZH archive, 51 bytes in all.
  const std::string one =
      test_support::Fixture("lzh/three.lzh").substr(0, 24 + 7 + kOne.size()) + std::string(1, '\0');
  Member bad_crc("ONE.TXT", kOne);
  bad_crc.crc = 0xBEEF;
  Member unknown("ONE.TXT", kOne);
  unknown.method = '5';
  // The header promises 1000 bytes while the archive ends soon after the 19 that are there, so the
  // stored copy runs out of input.
  Member past_end("ONE.TXT", kOne);
  past_end.original_size = 1000;
  // 23 bytes are packed but the original size says 19. The copy goes by the original size, so the
  // file and the checksum must cover the first 19 bytes and leave out the tail.
  Member differing_sizes("ONE.TXT", kOne + "tail");
  differing_sizes.original_size = static_cast<std::int32_t>(kOne.size());
  differing_sizes.crc = lzh_test::Crc16(kOne);
  // A small member's data comes from the block that the walk read ahead; a
  // member of several blocks reads and seeks on the host while it decodes.
  // The stored copy reads up to 64 KiB at once: this member in one read.
  constexpr long long kLargeSize = 10000;
  const std::string large =
      lzh_test::ArchiveBytes({Member("ONE.TXT", std::string(kLargeSize, 's'))});
  // Among the failure codes, a wrong checksum is the one that leaves the file in place by itself;
  // the others take it away if it was made. The last row shows that when the delete fails too, the
  // file remains but the member's own code is still the one reported.
  const FailureRow rows[] = {
      {"progress hook aborts", one, kAborted, false},
      {"CRC mismatch", lzh_test::ArchiveBytes({bad_crc}), kCrcMismatch, true},
      {"unknown method", lzh_test::ArchiveBytes({unknown}), kUnknownMethod, false},
      {"missing directory", one, 3, false, HostCall::kOpen, 0, {}, "NOPE"},
      {"stored data past the end", lzh_test::ArchiveBytes({past_end}), kShortRead, false},
      {"packed size is not consulted", lzh_test::ArchiveBytes({differing_sizes}), kOk, true},
      {"create refused", one, kCannotCreate, false, HostCall::kCreate, 1,
       platform::HostError::kPermissionDenied},
      {"disk full", one, kShortWrite, false, HostCall::kWrite, 1, platform::HostError::kDiskFull},
      {"write fails", one, 160, false, HostCall::kWrite, 1, platform::HostError::kIo},
      {"stored data read fails", large, 161, false, HostCall::kRead, 1, platform::HostError::kIo,
       "OUT", kLargeSize},
      {"close fails", one, 160, false, HostCall::kClose, 1, platform::HostError::kIo},
      {"seek to the data fails", large, 25, false, HostCall::kSeek, 1,
       platform::HostError::kInvalid, "OUT", 31},
      {"stamp fails, member does not", one, kOk, true, HostCall::kSetFileTime, 1,
       platform::HostError::kNotPermitted},
      {"delete fails after a failure", lzh_test::ArchiveBytes({unknown}), kUnknownMethod, true,
       HostCall::kUnlink, 1, platform::HostError::kPermissionDenied},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    script = HookScript();
    // The aborted row injects no host failure; its cause is the progress hook answering false on
    // the first call.
    script.progress_fails_at = row.status == kAborted ? 1 : 0;
    script.report_stops_on = "ONE.TXT";  // keeps the member's code in Status
    // Clears what the row before left behind, since a leftover ONE.TXT would be taken for a file
    // kept by this row.
    std::filesystem::remove_all(drive_.Host("OUT"));
    drive_.MakeDirectories("OUT");
    ArchivePtr arc = Open(row.archive);
    arc->SetDestDir(drive_.Dos(row.dest));
    // Made after the archive is open, so the calls that opened it are neither counted nor hit by
    // the injected failure.
    FaultHost host;
    if (row.fail_nth > 0)
      host.FailCall(row.fail_kind, row.fail_nth, row.fail_error, row.only_count);
    EXPECT_EQ(ExtractAll(*arc), row.status);
    EXPECT_EQ(drive_.Exists("OUT/ONE.TXT"), row.file_kept);
    // In the row where the delete fails, the file left over is the empty one made for the unknown
    // method, so it has neither the content nor a need for the stamp check.
    if (row.file_kept && row.fail_kind != HostCall::kUnlink) {
      EXPECT_EQ(drive_.ReadFile("OUT/ONE.TXT"), kOne);
      if (row.fail_kind != HostCall::kSetFileTime) {
        // The stamp that the archive builder gives a member when the test sets none, again with
        // the date in the high half.
        EXPECT_EQ(drive_.DosStamp("OUT/ONE.TXT"), std::uint32_t{0x5A21} << 16 | 0x6000);
      }
    }
    // A file that was made is stamped and closed before it is deleted.
    if (host.Calls(HostCall::kUnlink) != 0) {
      EXPECT_EQ(host.Calls(HostCall::kSetFileTime), 1u);
      EXPECT_EQ(host.Calls(HostCall::kClose), 1u);
    }
  }
}

TEST_F(ExtractTest, UnknownMethodCreatesAndDeletesAnEmptyFile) {
  Member unknown("ONE.TXT", kOne);
  unknown.method = '5';
  ArchivePtr arc = Open(lzh_test::ArchiveBytes({unknown}));
  // Without a hook the failure's code stays in the status after the run.
  arc->SetErrorHook(nullptr);
  FaultHost host;
  EXPECT_EQ(ExtractAll(*arc), kUnknownMethod);
  // The output file is made before the method is looked at, so an unknown method is noticed with
  // an empty file already there, which then has to be deleted again.
  EXPECT_EQ(host.Paths(HostCall::kCreate, drive_), std::vector<std::string>{"OUT/ONE.TXT"});
  EXPECT_EQ(host.Paths(HostCall::kUnlink, drive_), std::vector<std::string>{"OUT/ONE.TXT"});
  EXPECT_TRUE(host.Calls(HostCall::kWrite) == 0);
  EXPECT_FALSE(drive_.Exists("OUT/ONE.TXT"));
}

// Entries and the records of written files come in blocks of 8, then 16:
// twenty members make two of each. Entries fail before anything is
// written; a record block fails before the file that needs it is made, so
// that no written file goes unrecorded.
TEST_F(ExtractTest, OutOfMemoryAtEveryAllocation) {
  std::vector<Member> members;
  for (int i = 0; i < 20; ++i) members.emplace_back("M" + std::to_string(i) + ".TXT", "m");
  const std::string archive = lzh_test::ArchiveBytes(members);
  // One filter serves all the rows and is made before any failure is armed, so the request numbers
  // count just what Extract asks for.
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  struct Row {
    int nth;
    std::uint16_t status;
    std::size_t written;
  };
  // Requests 1 and 2 are the entry blocks, 8 + 16 being enough for 20 members; 3 and 4 are the
  // record blocks. Failing the third leaves no file. Failing the fourth comes at the ninth file,
  // after 8 were written. A fifth request is not made, so the last row succeeds.
  const Row rows[] = {{1, kOutOfMemory, 0},
                      {2, kOutOfMemory, 0},
                      {3, kOutOfMemory, 0},
                      {4, kOutOfMemory, 8},
                      {5, kOk, 20}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nth);
    std::filesystem::remove_all(drive_.Host("OUT"));
    drive_.MakeDirectories("OUT");
    ArchivePtr arc = Open(archive);
    arc->SetErrorHook(nullptr);
    // Taken with the archive already open, so the comparison after the run covers what Extract
    // took and must have given back, on failure as well as on success.
    const std::int64_t before = platform::OutstandingAllocations();
    platform::FailAllocationAfter(static_cast<std::uint64_t>(row.nth));
    arc->Extract(*specs);
    // Disarmed before the checks, so that a failure still pending in the last row cannot strike
    // something else.
    platform::FailAllocationAfter(0);
    EXPECT_EQ(arc->GetStatus(), row.status);
    EXPECT_EQ(platform::OutstandingAllocations(), before);
    EXPECT_EQ(Out().size(), row.written);
  }
}

// A caller that customises the engine by overriding its virtual operations
// instead of installing hooks.
class RecordingArchive : public LzhArchive {
 public:
  // The value arrives as the second argument of Init, which passes it on to this constructor.
  explicit RecordingArchive(int progress_fails_at) : progress_fails_at_(progress_fails_at) {}

  void ShowName(ArchiveEntry& entry, std::string_view /*name*/) override {
    events.push_back("name " + std::string(entry.Header.Name()));
  }
  bool Progress(std::int32_t written, std::int32_t total) override {
    events.push_back("progress " + std::to_string(written) + "/" + std::to_string(total));
    // Compares the number of all events so far, not of progress calls. A value of 1 therefore
    // stops the first block when DecodeEntry is called directly, where no name line comes first; 0
    // stops nothing.
    return static_cast<int>(events.size()) != progress_fails_at_;
  }
  bool ReportError(ArchiveEntry& entry, std::string_view /*name*/) override {
    events.push_back("report " + std::string(entry.Header.Name()) + " " + std::to_string(Status));
    // Answering true lets the run go on to the next member.
    return true;
  }

  std::vector<std::string> events;

 private:
  int progress_fails_at_;
};

TEST_F(ExtractTest, DerivedArchiveOverridesTheVirtualOperations) {
  drive_.WriteFile("THREE.LZH", test_support::Fixture("lzh/three.lzh"));
  platform::Owned<RecordingArchive> arc(
      LzhArchive::Init<RecordingArchive>(drive_.Dos("THREE.LZH"), 0));
  ASSERT_NE(arc, nullptr) << ArcError;
  arc->SetDestDir(drive_.Dos("OUT"));
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  arc->Extract(*specs);
  EXPECT_EQ(arc->GetStatus(), kOk);
  const auto size = [](const std::string& text) { return std::to_string(text.size()); };
  // There are no start or accept lines, because this type records just the three operations it
  // overrides.
  const std::vector<std::string> expected = {
      "name ONE.TXT",   "progress " + size(kOne) + "/" + size(kOne),     "report ONE.TXT 0",
      "name TWO.TXT",   "progress " + size(kTwo) + "/" + size(kTwo),     "report TWO.TXT 0",
      "name THREE.TXT", "progress " + size(kThree) + "/" + size(kThree), "report THREE.TXT 0"};
  EXPECT_EQ(arc->events, expected);
  EXPECT_EQ(drive_.ReadFile("OUT/TWO.TXT"), kTwo);

  // Construction of a derived type fails like the engine's own.
  EXPECT_EQ(LzhArchive::Init<RecordingArchive>(drive_.Dos("NONE.LZH"), 0), nullptr);
  // Init can return no object to ask for a status, so the reason for a failure is left in the
  // global ArcError.
  EXPECT_EQ(ArcError, 2);
  // Fails the very next request, so the archive cannot be built although its file exists.
  platform::FailAllocationAfter(1);
  EXPECT_EQ(LzhArchive::Init<RecordingArchive>(drive_.Dos("THREE.LZH"), 0), nullptr);
  platform::FailAllocationAfter(0);
  EXPECT_EQ(ArcError, kOutOfMemory);
}

// The decode path of extraction with the bytes going nowhere: the same
// statuses, the same progress, no file and no file call.
TEST_F(ExtractTest, DecodeEntryIntoTheCrcOnlySink) {
  Member good("ONE.TXT", kOne);
  Member bad_crc("ONE.TXT", kOne);
  bad_crc.crc = 0xBEEF;
  Member unknown("ONE.TXT", kOne);
  unknown.method = '5';
  Member past_end("ONE.TXT", kOne);
  past_end.original_size = 1000;
  struct Row {
    const char* name;
    Member member;
    int progress_fails_at;
    std::uint16_t status;
    std::uint16_t running_crc;
  };
  // The last column is the checksum after decoding. It stays 0 where no block was completed. In
  // the aborted row it already covers all 19 bytes, because a block is added to the checksum
  // before progress is called for it.
  const Row rows[] = {
      {"good", good, 0, kOk, lzh_test::Crc16(kOne)},
      {"CRC mismatch", bad_crc, 0, kCrcMismatch, lzh_test::Crc16(kOne)},
      {"unknown method", unknown, 0, kUnknownMethod, 0},
      {"stored data past the end", past_end, 0, kShortRead, 0},
      {"progress aborts", good, 1, kAborted, lzh_test::Crc16(kOne)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    drive_.WriteFile("ONE.LZH", lzh_test::ArchiveBytes({row.member}));
    platform::Owned<RecordingArchive> arc(
        LzhArchive::Init<RecordingArchive>(drive_.Dos("ONE.LZH"), row.progress_fails_at));
    ASSERT_NE(arc, nullptr) << ArcError;
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    EntryList list;
    // Decoding needs an entry from the walk, so the list is filled first. The list must also
    // outlive the decode call, which works on its head entry.
    arc->CollectEntries(*specs, list);
    ASSERT_EQ(arc->GetStatus(), kOk);
    // Watching starts after opening and collecting, so the counts below belong to the decoding
    // alone.
    FaultHost host;
    CrcOnlySink sink;
    const std::int64_t before = platform::OutstandingAllocations();
    // Called directly, this step neither shows the name nor reports the result, so the events can
    // hold nothing but progress lines.
    arc->DecodeEntry(*list.Head, sink);
    EXPECT_EQ(arc->GetStatus(), row.status);
    EXPECT_EQ(arc->RunningCrc, row.running_crc);
    EXPECT_EQ(platform::OutstandingAllocations(), before);
    EXPECT_EQ(host.Calls(HostCall::kCreate), 0u);
    EXPECT_EQ(host.Calls(HostCall::kWrite), 0u);
    // The 19 bytes make one block, so there is one progress event if that block was completed,
    // even when the checksum is then wrong or the call itself aborts. The other two rows fail
    // before that.
    const bool progressed =
        row.status == kOk || row.status == kCrcMismatch || row.status == kAborted;
    EXPECT_EQ(arc->events.size(), progressed ? 1u : 0u);
  }
  EXPECT_TRUE(Out().empty());
}

}  // namespace
}  // namespace lzh
