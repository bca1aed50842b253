/*
 * Tests the archive object from opening a file to reporting a member's failure, then the CRC-16
 * that checks members. Opening reports through two channels: the returned pointer, and the global
 * ArcError, which holds the reason when the pointer is null. Later failures live in the object's
 * own status, which EngineDoor sets directly so that no damaged archive is needed. Hooks are
 * driven by calling the archive's methods one at a time and comparing the log they leave. The CRC
 * is checked against fixed answers first, then against a separate bitwise version.
 */
#include "lzh/archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/format/crc16.h"
#include "platform/console.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"

namespace lzh {
namespace {

using lzh_test::BareArchive;

TEST(ArchiveInitTest, FindsTheFirstHeaderOrSaysWhy) {
  const std::string three = test_support::Fixture("lzh/three.lzh");
  struct Row {
    const char* name;
    std::string bytes;
    std::uint16_t arc_error;
    std::int32_t first_header;
  };
  // The search accepts a header at offset 2040 and gives up at 2041, so these two rows pin both
  // sides of the limit. The five-byte row cuts out bytes 2 to 6, where an LZH header has its
  // method name, so a method without the header around it must not count.
  const Row rows[] = {
      {"header at the start", three, kOk, 0},
      {"2040 bytes of other data", test_support::Fixture("lzh/prefix2040.lzh"), kOk, 2040},
      {"2041 bytes of other data", test_support::Fixture("lzh/prefix2041.lzh"), kNoHeader, 0},
      {"five bytes", three.substr(2, 5), kNoHeader, 0},
      {"empty file", "", kNoHeader, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDrive drive;
    // A value no row expects, so a successful open has to store kOk itself.
    ArcError = 12345;
    lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, row.bytes);
    EXPECT_EQ(ArcError, row.arc_error);
    ASSERT_EQ(arc != nullptr, row.arc_error == kOk);
    if (arc == nullptr) continue;
    EXPECT_EQ(arc->FirstHeaderOffset, row.first_header);
    EXPECT_EQ(arc->GetStatus(), kOk);
    EXPECT_TRUE(arc->DestDir.Empty());
    EXPECT_EQ(arc->Options, DefaultOptions);
    EXPECT_EQ(arc->ArchiveName.View(), drive.Dos("ARCHIVE.LZH"));
  }
}

TEST(ArchiveInitTest, MissingArchiveAndNoMemory) {
  test_support::TempDrive drive;
  EXPECT_EQ(LzhArchive::Init(drive.Dos("NONE.LZH")), nullptr);
  EXPECT_EQ(ArcError, 2);

  drive.WriteFile("A.LZH", test_support::Fixture("lzh/three.lzh"));
  platform::UseNullOnAllocationFailure();
  // Taken before the failing Init, so the equal count at the end shows that a half-made archive
  // gives back whatever it had allocated.
  const std::int64_t before = platform::OutstandingAllocations();
  ArcError = 77;
  platform::FailAllocationAfter(1);
  EXPECT_EQ(LzhArchive::Init(drive.Dos("A.LZH")), nullptr);
  platform::FailAllocationAfter(0);
  // Not a left-over value: a caller reads why there is no object.
  EXPECT_EQ(ArcError, kOutOfMemory);
  EXPECT_EQ(platform::OutstandingAllocations(), before);
}

TEST(ArchiveOptionsTest, SetClearAndTest) {
  BareArchive arc;
  // An empty mask counts as set, because the test asks whether all the given bits are on, not
  // whether one is.
  EXPECT_TRUE(arc.OptionsSet(0));
  EXPECT_FALSE(arc.OptionsSet(KeepDirs));
  // 0x0800 is on from the start. It survives both calls below: SetOptions adds bits to those
  // present, and ClearOptions takes away just the bits named.
  EXPECT_TRUE(arc.OptionsSet(0x0800));
  arc.SetOptions(KeepDirs | 0x0300);
  EXPECT_TRUE(arc.OptionsSet(KeepDirs | 0x0800));
  arc.ClearOptions(0x0300);
  EXPECT_EQ(arc.Options, KeepDirs | 0x0800);
  lzh::EngineDoor::SetStatus(arc, 9964);
  EXPECT_EQ(arc.GetAndClearStatus(), 9964);
  EXPECT_EQ(arc.GetStatus(), kOk);
}

// What the hooks saw, in order.
std::vector<std::string> events;

// The name comes by reference, so the new text reaches the caller and the later hooks; the name
// and error hooks get copies.
bool RecordAccept(ArchiveEntry&, util::String79& name, LzhArchive&) {
  events.push_back("accept " + std::string(name.View()));
  name = "CHANGED";
  return true;
}
void RecordStart(LzhArchive&) { events.push_back("start"); }
void RecordName(ArchiveEntry&, util::String79 name, LzhArchive&) {
  events.push_back("name " + std::string(name.View()));
}
bool RecordError(ArchiveEntry&, util::String79 name, LzhArchive& arc) {
  events.push_back("error " + std::string(name.View()) + " " + std::to_string(arc.GetStatus()));
  return false;
}
bool RecordProgress(LzhArchive&, std::int32_t written, std::int32_t total) {
  events.push_back("progress " + std::to_string(written) + "/" + std::to_string(total));
  return false;
}

TEST(ArchiveHooksTest, DefaultsAndInstalledHooks) {
  BareArchive arc;
  ArchiveEntry entry;
  util::PathString name("T:\\OUT\\A.TXT");
  // The log is shared at file scope, so it is emptied before each sequence that is checked.
  events.clear();
  const std::uint16_t status_before = arc.GetStatus();
  EXPECT_TRUE(arc.Accept(entry, name));
  EXPECT_TRUE(arc.Progress(1, 2));
  // Without hooks, starting and showing a name do nothing at all.
  arc.Start();
  arc.ShowName(entry, name);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(name.View(), "T:\\OUT\\A.TXT");
  EXPECT_EQ(arc.GetStatus(), status_before);
  // Without a hook the report goes on exactly when the member succeeded.
  lzh::EngineDoor::SetStatus(arc, kCrcMismatch);
  // The default answer leaves the status in place, unlike StandardErrorReporter, which resets it
  // to kOk.
  EXPECT_FALSE(arc.ReportError(entry, name));
  EXPECT_EQ(arc.GetStatus(), kCrcMismatch);
  lzh::EngineDoor::SetStatus(arc, kOk);
  EXPECT_TRUE(arc.ReportError(entry, name));

  events.clear();
  arc.SetAcceptHook(RecordAccept);
  arc.SetStartHook(RecordStart);
  arc.SetNameHook(RecordName);
  arc.SetErrorHook(RecordError);
  arc.SetProgressHook(RecordProgress);
  arc.Start();
  EXPECT_TRUE(arc.Accept(entry, name));
  EXPECT_EQ(name.View(), "CHANGED");  // what the accept hook leaves is the name
  arc.ShowName(entry, name);
  // The false comes from the hook; without one, Progress answered true above.
  EXPECT_FALSE(arc.Progress(4096, 4097));
  lzh::EngineDoor::SetStatus(arc, 3);
  EXPECT_FALSE(arc.ReportError(entry, name));
  const std::vector<std::string> expected = {"start", "accept T:\\OUT\\A.TXT", "name CHANGED",
                                             "progress 4096/4097", "error CHANGED 3"};
  EXPECT_EQ(events, expected);

  arc.SetStartHook(nullptr);  // null removes a hook
  arc.Start();
  EXPECT_EQ(events.size(), expected.size());
}

TEST(StandardErrorReporterTest, WritesTheMessageAndDecidesByTheStopRule) {
  struct Row {
    std::uint16_t status;
    const char* text;
    bool go_on;
  };
  const Row rows[] = {
      {kOk, "", true},
      {kUnknownMethod, "Unknown compression method used", true},
      {kCannotCreate, "Cannot create output file", true},
      {kCrcMismatch, "CRC error: Is 1A2B, should be 00FF", true},
      {kAborted, "", false},
      {kOutOfMemory, "", false},
      {3, "", false},
      {kShortRead, "", false},
      {kShortWrite, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // The rule every front end asks, and the reporter's answer, agree.
    EXPECT_EQ(MemberFailureStopsRun(row.status), !row.go_on);
    platform::Screen screen;
    platform::SetConsole(&screen);
    // Columns count from 1 and the row text from 0, so text written at column 38 starts at index
    // 37 below.
    screen.MoveCursor(38, 11);
    BareArchive arc;
    lzh::EngineDoor::SetStatus(arc, row.status);
    arc.RunningCrc = 0x1A2B;
    ArchiveEntry entry;
    // Only the low byte of the stored CRC is set, which the message prints as 00FF; the "Is" value
    // comes from RunningCrc.
    entry.Header.bytes[HeaderRecord::kCrcOffset] = 0xFF;
    EXPECT_EQ(StandardErrorReporter(entry, "ignored", arc), row.go_on);
    EXPECT_EQ(arc.GetStatus(), kOk);
    const std::string text(row.text);
    EXPECT_EQ(screen.RowText(11).substr(37, text.size()), text);
    EXPECT_EQ(screen.RowText(11).substr(37 + text.size()), std::string(80 - 37 - text.size(), ' '));
    // Always a line end: the cursor is at column 1 of the next row.
    EXPECT_EQ(screen.CursorColumn(), 1);
    EXPECT_EQ(screen.CursorRow(), 12);
    // The status is passed in because the reporter has already cleared the archive's own.
    EXPECT_EQ(ErrorMessage(row.status, arc, entry).View(), text);
    // The console points at this iteration's screen, so it is detached before that screen is
    // destroyed.
    platform::SetConsole(nullptr);
  }
}

TEST(Crc16Test, KnownAnswers) {
  const std::string digits = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(digits.data());
  std::uint16_t crc = 0;
  UpdateCrc16(crc, {bytes, 9});
  // The published check value for this CRC: start 0, reflected polynomial 0xA001, no final
  // inversion.
  EXPECT_EQ(crc, 0xBB3D);
  // In pieces, as the sink sees a member block by block.
  crc = 0;
  UpdateCrc16(crc, {bytes, 4});
  // An empty piece must leave the running value alone.
  UpdateCrc16(crc, {bytes + 4, 0});
  UpdateCrc16(crc, {bytes + 4, 5});
  EXPECT_EQ(crc, 0xBB3D);
  const std::uint8_t one = 1;
  crc = 0;
  UpdateCrc16(crc, {&one, 1});
  EXPECT_EQ(crc, 0xC0C1);
  EXPECT_EQ(crc, lzh_test::Crc16("\x01"));
}

TEST(Crc16Test, BlocksAndFoldedLanesAgreeWithTheBitwiseDefinition) {
  // Every length and split around the eight-byte blocks and the 16-byte
  // lanes (folded four at a time from 64 bytes on), from every start.
  std::string data(400, '\0');
  unsigned seed = 12345;
  // A fixed seed repeats the same data on every run. The shift takes higher bits, since the low
  // bits of such a generator repeat after short periods.
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // Sixteen starts cover every offset within a 16-byte lane.
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); ++length) {
      const std::uint16_t expected = lzh_test::Crc16(std::string_view(data).substr(start, length));
      std::uint16_t whole = 0;
      UpdateCrc16(whole, {bytes + start, length});
      std::uint16_t split = 0;
      // An uneven split puts the second piece at varying offsets with a nonzero running value:
      // length 200 gives 66 and 134 bytes, both long enough for folding, while length 2 gives an
      // empty first piece.
      const std::size_t first = length / 3;
      UpdateCrc16(split, {bytes + start, first});
      UpdateCrc16(split, {bytes + start + first, length - first});
      ASSERT_EQ(whole, expected) << "start " << start << " length " << length;
      ASSERT_EQ(split, expected) << "start " << start << " length " << length;
    }
  }
}

}  // namespace
}  // namespace lzh
