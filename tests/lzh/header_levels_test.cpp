// Headers of levels 1 to 3: the layouts, the extended headers, the header
// CRC, and "-lh1-" streams of the independent encoder re-wrapped under each
// level, checked against the other archiver; and the rule that tells a
// damaged first header from leading data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "lzh/header.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/other_archiver.h"
#include "support/temp_drive.h"

namespace lzh {
namespace {

using namespace std::string_literals;
using lzh_test::ArchivePtr;
using lzh_test::Leveled;
using lzh_test::Member;
using lzh_test::Record;
using test_support::TempDrive;

// Every header the walk reads, with its details, until it stops.
struct Walked {
  // The three vectors grow together in Walk, so index i names the same member in each of them.
  std::vector<HeaderRecord> headers;
  std::vector<HeaderDetails> details;
  std::vector<std::int32_t> data_offsets;
  // Read once after the walk stops. It tells a clean end, kOk, from a failure, and the headers
  // read before a failure stay in the vectors.
  std::uint16_t status = kOk;
};

// Starts at the archive's first header and lets ReadHeader move pos on to the next one after each
// success. ReadHeader returns false both at the end marker and on an error, so callers must check
// status as well as the vectors.
Walked Walk(LzhArchive& arc) {
  Walked walked;
  std::int32_t pos = arc.FirstHeaderOffset;
  HeaderRecord header;
  HeaderDetails details;
  std::int32_t data_offset = 0;
  // The same header, details and data_offset are handed in each time, so a result has to be copied
  // out before the next call overwrites it.
  while (EngineDoor::ReadHeader(arc, pos, data_offset, header, details)) {
    walked.headers.push_back(header);
    walked.details.push_back(details);
    walked.data_offsets.push_back(data_offset);
  }
  walked.status = arc.GetStatus();
  return walked;
}

// The members of a level-0 archive with their data as stored, so that the
// encoder's streams can be put under other headers.
std::vector<Member> Level0Members(const std::string& archive) {
  // Steps through the headers by their own size fields without checking bounds, so the input must
  // be a whole, undamaged level-0 archive.
  std::vector<Member> members;
  std::size_t at = 0;
  // Reads a little-endian number by starting at its highest byte and shifting down to the lowest:
  // the bytes 13 00 00 00 (hex) give 19. The cast to an unsigned byte keeps values from 0x80 up
  // from being sign-extended into the bits above.
  auto number = [&](std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width; i-- > 0;)
      value = value << 8 | static_cast<std::uint8_t>(archive[offset + i]);
    return value;
  };
  // A size byte of 0 is the end marker. The length test also ends the loop for an archive that has
  // none.
  while (at < archive.size() && archive[at] != 0) {
    // The size byte leaves out itself and the checksum byte, so the whole header takes 2 + size
    // bytes. With the 7-byte name "ONE.TXT" that is 22 + 7 + 2 = 31 bytes, stored as 29.
    const std::size_t size = static_cast<std::uint8_t>(archive[at]);
    const std::size_t name_length = static_cast<std::uint8_t>(archive[at + 21]);
    const std::uint32_t packed = number(at + 7, 4);
    Member member(archive.substr(at + 22, name_length), archive.substr(at + 2 + size, packed));
    // The method string fills bytes 2 to 6, as in "-lh1-", so byte 5 is its digit.
    member.method = archive[at + 5];
    // The data here are still packed, so neither their length nor a CRC taken over them would
    // describe the original file. Both values are carried over from the old header.
    member.original_size = static_cast<std::int32_t>(number(at + 11, 4));
    member.crc = static_cast<std::uint16_t>(number(at + 22 + name_length, 2));
    members.push_back(member);
    at += 2 + size + packed;
  }
  return members;
}

// GoogleTest builds a new fixture object for each test, so archives and extracted files of one
// test can't reach another.
class HeaderLevelsTest : public ::testing::Test {
 protected:
  // A fatal ASSERT can't be used in a function that returns a value, so a failure is only recorded
  // here and null is returned. Callers must assert on the result before they use it.
  ArchivePtr Open(const std::string& bytes) {
    ArchivePtr arc = lzh_test::OpenArchive(drive_, bytes);
    EXPECT_NE(arc, nullptr) << ArcError;
    return arc;
  }

  TempDrive drive_;
};

// Two members are written so that the second one's data offset also proves where the first one
// ended. Were the first header or its packed size misread, the second read would begin at the
// wrong byte.
TEST_F(HeaderLevelsTest, EachLevelGivesTheNameDataAndStampOfItsMember) {
  Member first("ONE.TXT", "The first member.\r\n");
  first.time = lzh_test::DosTime(5, 6, 8);
  first.date = lzh_test::DosDate(2021, 3, 4);
  const Member second("TWO.TXT", "Second.");
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    Leveled layout;
    layout.level = level;
    // The directory record's parts are joined in front of the base name with backslashes, which
    // gives "DOCS\API\ONE.TXT".
    layout.records = {{0x02, lzh_test::DirectoryRecord({"DOCS", "API"})}};
    const std::string bytes = lzh_test::LeveledArchiveBytes({first, second}, layout);
    ArchivePtr arc = Open(bytes);
    ASSERT_NE(arc, nullptr);
    const Walked walked = Walk(*arc);
    EXPECT_EQ(walked.status, kOk);
    ASSERT_EQ(walked.headers.size(), 2u);
    const HeaderRecord& h = walked.headers[0];
    EXPECT_EQ(h.Name(), "DOCS\\API\\ONE.TXT");
    EXPECT_EQ(h.PackedSize(), 19);  // data only, at level 1 too
    EXPECT_EQ(h.OriginalSize(), 19);
    EXPECT_EQ(h.Crc(), lzh_test::Crc16(first.data));
    EXPECT_EQ(h.Level(), level);
    // The offset counts from the start of the archive, so it can index the raw bytes. The 19 is
    // the length of the first member's text, with its line end counted as two bytes.
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(walked.data_offsets[0]), 19), first.data);
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(walked.data_offsets[1]), 7), second.data);
    EXPECT_EQ(walked.details[0].level, level);
    EXPECT_EQ(walked.details[0].os_id, 'U');
    // Level 1 stores a DOS date and time, which must come back unchanged. Levels 2 and 3 store
    // Unix seconds instead, and the record's DOS fields are converted from those.
    if (level == 1) {
      EXPECT_EQ(h.FileDate(), first.date);
      EXPECT_EQ(h.FileTime(), first.time);
      EXPECT_FALSE(walked.details[0].has_unix_time);
    } else {
      EXPECT_TRUE(walked.details[0].has_unix_time);
      EXPECT_EQ(walked.details[0].unix_time, layout.unix_time);
      // A DOS stamp keeps the date in its high 16 bits and the time in its low 16, so the two
      // fields are joined that way before the comparison.
      EXPECT_EQ(std::uint32_t{h.FileDate()} << 16 | h.FileTime(),
                platform::DosStampFromSeconds(layout.unix_time));
    }
  }
}

TEST_F(HeaderLevelsTest, ExtendedRecordsAreKept) {
  // The s suffix keeps the zero byte inside the string. A plain literal would end there and the
  // comment behind it would be lost.
  const Member member("name in base\0an Amiga comment"s, "x");
  struct Row {
    const char* name;
    int level;
    std::vector<Record> records;
    std::string expected_name;
    // Left empty in rows that have nothing to check beyond the name; the loop tests for that
    // before calling it.
    std::function<void(const HeaderDetails&)> check;
  };
  // The length is given because the text holds zero bytes, at which the constructor would
  // otherwise stop.
  std::string owner("\x0A\x00\x0B\x00", 4);  // gid 10, uid 11
  // Three 64-bit little-endian times of 8 bytes each. The last write is the second, so its lowest
  // byte is at index 8.
  std::string windows_times(24, '\0');
  windows_times[8] = 1;  // last write: 1
  // Two 64-bit little-endian sizes, packed at byte 0 and original at byte 8. Both agree with the
  // one-byte data "x", so the walk still finds the end marker and the common check for a packed
  // size of 1 holds.
  std::string large(16, '\0');
  large[0] = 1;  // packed 1
  large[8] = 1;  // original 1
  const std::vector<Row> rows = {
      {"Amiga comment in the level-1 name",
       1,
       {},
       "name in base",
       [](const HeaderDetails& d) { EXPECT_EQ(d.comment, "an Amiga comment"); }},
      {"name record replaces the base name", 1, {{0x01, "long name.txt"}}, "long name.txt", {}},
      // A name record holds one name: neither "/" nor 0xFF separates there.
      {"separators in a name record",
       2,
       {{0x01,
         "a\xFF"
         "b/c"}},
       "a\xFF"
       "b_c",
       {}},
      {"comment record",
       2,
       {{0x3F, "said"}},
       "name in base",
       [](const HeaderDetails& d) { EXPECT_EQ(d.comment, "said"); }},
      {"Unix mode, owner and time",
       1,
       {{0x50, std::string("\xED\x81", 2)},
        {0x51, owner},
        {0x54, std::string("\x01\x00\x00\x00", 4)}},
       "name in base",
       [](const HeaderDetails& d) {
         // The record's bytes ED 81 are little-endian, giving 0x81ED. In octal that is 0100755, a
         // regular file with mode rwxr-xr-x.
         EXPECT_EQ(d.unix_mode, 0x81ED);
         EXPECT_EQ(d.gid, 10);
         EXPECT_EQ(d.uid, 11);
         EXPECT_TRUE(d.has_unix_time);
         EXPECT_EQ(d.unix_time, 1u);
       }},
      {"Windows times",
       2,
       {{0x41, windows_times}},
       "name in base",
       [](const HeaderDetails& d) {
         EXPECT_TRUE(d.has_windows_times);
         EXPECT_EQ(d.windows_modified, 1u);
       }},
      {"unknown records are skipped", 3, {{0x7E, "whatever"}, {0x4F, ""}}, "name in base", {}},
      {"64-bit sizes", 2, {{0x42, large}}, "name in base", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Leveled layout;
    layout.level = row.level;
    layout.records = row.records;
    Member named = member;
    // Only the level-1 row expects the comment from behind the zero byte, so the higher levels get
    // the plain name.
    if (row.level > 1) named.name = "name in base";
    ArchivePtr arc = Open(lzh_test::LeveledArchiveBytes({named}, layout));
    ASSERT_NE(arc, nullptr);
    const Walked walked = Walk(*arc);
    EXPECT_EQ(walked.status, kOk);
    ASSERT_EQ(walked.headers.size(), 1u);
    EXPECT_EQ(walked.headers[0].Name(), row.expected_name);
    // The data are one byte in each row, so any other size would mean that extended records were
    // counted as data.
    EXPECT_EQ(walked.headers[0].PackedSize(), 1);
    if (row.check) row.check(walked.details[0]);
  }
}

// Checks two limits at once: a padding byte must be counted as part of the header, and a path too
// long for the record must be cut and flagged rather than refused.
TEST_F(HeaderLevelsTest, PaddingAndLongPathsAtLevels2And3) {
  const Member member("f", "data");
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    Leveled layout;
    layout.level = level;
    layout.padding = 1;
    // With its separator and the name "f" the path comes to 90 + 1 + 1 = 92 characters. The record
    // keeps the first 79, so the file's own name is gone and name_cut is the only sign of it.
    layout.records = {{0x02, lzh_test::DirectoryRecord({std::string(90, 'd')})}};
    const std::string bytes = lzh_test::LeveledArchiveBytes({member, member}, layout);
    ArchivePtr arc = Open(bytes);
    ASSERT_NE(arc, nullptr);
    const Walked walked = Walk(*arc);
    EXPECT_EQ(walked.status, kOk);
    ASSERT_EQ(walked.headers.size(), 2u);
    // The second member is reached only if the first header's padding was stepped over. One byte
    // off and its header would not be found.
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(walked.data_offsets[1]), 4), "data");
    EXPECT_EQ(walked.headers[0].Name(), std::string(79, 'd'));
    EXPECT_TRUE(walked.details[0].name_cut);
  }
}

// No memory for the block a header longer than a level-0 one is read
// through ends the walk with 8, never with a member read wrong or a block
// left behind.
TEST_F(HeaderLevelsTest, NoMemoryForTheRecordBlockEndsTheWalkWith8) {
  Leveled layout;
  layout.level = 2;
  layout.records = {{0x3F, std::string(400, 'c')}};  // past the small block
  ArchivePtr arc = Open(lzh_test::LeveledArchiveBytes({Member("f", "x")}, layout));
  ASSERT_NE(arc, nullptr);
  platform::UseNullOnAllocationFailure();
  // Counted after the archive is open, so its own blocks are in both counts and only what the walk
  // leaves behind would show.
  const std::int64_t before = platform::OutstandingAllocations();
  // Armed only now, so that the failure falls in the walk and not in Open. It is set back to 0
  // before the checks.
  platform::FailAllocationAfter(1);
  const Walked walked = Walk(*arc);
  platform::FailAllocationAfter(0);
  EXPECT_EQ(walked.status, kOutOfMemory);
  EXPECT_TRUE(walked.headers.empty());
  EXPECT_EQ(platform::OutstandingAllocations(), before);
}

// A plain LzhArchive ends its walk at the first bad header. Built with this method set, the walk
// searches on for the next good one, which the test below depends on.
class ToolWalkArchive : public LzhArchive {
 public:
  ToolWalkArchive() : LzhArchive(MethodSet::kEveryDescribed) {}
};

// The search past a damaged header takes blocks of its own: when there is
// no memory for them, the walk ends with 8 and the members read before,
// nothing left allocated; with memory, it goes on past the damage.
TEST_F(HeaderLevelsTest, NoMemoryForTheSearchPastDamageEndsTheWalkWith8) {
  std::string bytes = lzh_test::ArchiveBytes(
      {Member("ONE.TXT", "one"), Member("TWO.TXT", "two"), Member("THREE.TXT", "three")});
  // The first member takes a 31-byte header and 3 data bytes, so the second header starts at 34
  // and the byte changed below, the "l" of its method, is at 37.
  const std::size_t second = lzh_test::HeaderBytes(Member("ONE.TXT", "one")).size() + 3;
  bytes[second + 3] = 'X';  // no method: its place is unknown, so it is searched past
  drive_.WriteFile("ARCHIVE.LZH", bytes);
  platform::TakeIoResult();
  platform::Owned<ToolWalkArchive> arc(
      LzhArchive::Init<ToolWalkArchive>(drive_.Dos("ARCHIVE.LZH")));
  ASSERT_NE(arc, nullptr) << ArcError;
  platform::UseNullOnAllocationFailure();
  bool ran_out = false;
  // Each round lets the failure come one allocation later, so it strikes at different points of
  // the walk. A round in which the walk doesn't run out must give the full result. The flag
  // ran_out makes sure that at least one round did fail.
  for (std::uint64_t nth = 1; nth < 10; ++nth) {
    SCOPED_TRACE(nth);
    const std::int64_t before = platform::OutstandingAllocations();
    std::vector<std::string> names;
    std::uint16_t status = kOk;
    {
      // The specs and the list live in this inner block because they must be freed before the
      // allocation count is compared. The names are copied out for the checks that follow it.
      lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
      ASSERT_NE(specs, nullptr);
      EntryList list;
      platform::FailAllocationAfter(nth);
      arc->CollectEntries(*specs, list);
      platform::FailAllocationAfter(0);
      // The same archive object serves all rounds, so the status has to be cleared or one round's
      // failure would show up in the next.
      status = arc->GetAndClearStatus();
      for (const ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
        names.emplace_back(entry->Header.Name());
      }
    }
    EXPECT_EQ(platform::OutstandingAllocations(), before);
    if (status == kOutOfMemory) {
      ran_out = true;
      // ONE.TXT is the only member before the damage. It is missing too when the failure came
      // before its entry was made.
      EXPECT_LE(names.size(), 1u);
    } else {
      EXPECT_EQ(status, kOk);
      EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "THREE.TXT"}));
    }
  }
  EXPECT_TRUE(ran_out);
}

// One OS-9 writer stores a level-2 total 2 bytes short of its chain: the
// data start after the chain all the same.
TEST_F(HeaderLevelsTest, ALevel2TotalShortOfItsChainStillFindsTheData) {
  const Member member("f.txt", "some data");
  Leveled layout;
  layout.level = 2;
  std::string header = lzh_test::LeveledHeaderBytes(member, layout);
  // The shortened total is written little-endian into bytes 0 and 1. A header of 300 bytes, for
  // example, would claim 298, which is 0x012A, stored as 2A 01.
  const std::size_t total = header.size() - 2;
  header[0] = static_cast<char>(total & 0xFF);
  header[1] = static_cast<char>(total >> 8);
  header[27] = header[28] = 0;  // the CRC record's bytes, summed as zeros
  // The CRC covers only the bytes that the short total claims, so the header is consistent with
  // itself and the total is the one thing out of step with the chain.
  const std::uint16_t crc = lzh_test::Crc16(header.substr(0, total));
  header[27] = static_cast<char>(crc & 0xFF);
  header[28] = static_cast<char>(crc >> 8);
  // The single zero byte is the end marker, without which the walk could not end with kOk.
  ArchivePtr arc = Open(header + member.data + std::string(1, '\0'));
  ASSERT_NE(arc, nullptr);
  const Walked walked = Walk(*arc);
  EXPECT_EQ(walked.status, kOk);
  ASSERT_EQ(walked.headers.size(), 1u);
  // The data start after the full header. Trusting the stored total would put them 2 bytes too
  // early, inside the chain.
  EXPECT_EQ(walked.data_offsets[0], static_cast<std::int32_t>(header.size()));
}

// Each damage makes the header a bad one (9964), never a shifted read.
TEST_F(HeaderLevelsTest, DamagedLeveledHeadersAreBadHeaders) {
  struct Row {
    const char* name;
    int level;
    std::function<void(std::string&)> damage;
  };
  const Member member("f.txt", "some data");
  const std::vector<Row> rows = {
      {"level-2 header CRC", 2, [](std::string& b) { b[32] ^= 1; }},
      {"level-3 header CRC", 3, [](std::string& b) { b[40] ^= 1; }},
      {"level-1 checksum", 1, [](std::string& b) { b[10] ^= 1; }},
      {"level-3 word size not 4", 3, [](std::string& b) { b[0] = 2; }},
      {"level-2 total below its base", 2, [](std::string& b) { b[0] = 20; }},
      {"record size below its own fields", 2, [](std::string& b) { b[24] = 2; }},
      {"chain runs past the archive", 1, [](std::string& b) { b.resize(30); }},
      // A total that ends where the chain's first record begins: the CRC of
      // its 26 bytes and that of the whole chain are both taken, neither 0.
      {"level-2 total short of the chain, header CRC 0", 2,
       [](std::string& b) {
         // 26 is the smallest total level 2 accepts, so the header isn't refused for its size as
         // in the row with 20, and the CRC has to decide.
         b[0] = 26;
         b[1] = 0;
         b[27] = 0;
         b[28] = 0;
       }},
      {"level-1 packed size below its records", 1,
       [](std::string& b) {
         // At level 1 the packed size counts the extended records as well. The record for "f.txt"
         // alone needs 8 bytes, a type, 5 letters and a 2-byte size, so 3 can't hold it.
         b[7] = 3;
         b[8] = 0;
         // The checksum is renewed so that it passes and the packed size itself is what gets the
         // header refused.
         lzh_test::FixChecksum(b, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Leveled layout;
    layout.level = row.level;
    layout.name_in_base = false;  // so that level 1 has a chain too
    std::string bytes = lzh_test::LeveledHeaderBytes(member, layout) + member.data;
    // No row touches the method string in bytes 2 to 6, so the archive still opens with its first
    // header at 0 and the failure comes from the walk.
    row.damage(bytes);
    ArchivePtr arc = Open(bytes);
    ASSERT_NE(arc, nullptr);
    const Walked walked = Walk(*arc);
    EXPECT_EQ(walked.status, kBadHeader);
    EXPECT_TRUE(walked.headers.empty());
  }
}

// The encoder's "-lh1-" members under each level extract to the bytes the
// other archiver gives for the same archive and to those of the level-0
// original.
TEST_F(HeaderLevelsTest, EncoderStreamsUnderEachLevelMatchTheOtherArchiver) {
  SKIP_WITHOUT_OTHER_ARCHIVER();
  const std::string original = test_support::Fixture("method1/members.lzh");
  const std::vector<Member> members = Level0Members(original);
  // With no members the comparisons below would not run at all and the test would pass without
  // checking anything.
  ASSERT_FALSE(members.empty());
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    Leveled layout;
    layout.level = level;
    layout.records = {{0x02, lzh_test::DirectoryRecord({"SUB"})}};
    // Each level gets its own archive and output directories, since all three rounds share one
    // drive.
    const std::string level_name = "L" + std::to_string(level);
    drive_.WriteFile(level_name + ".LZH", lzh_test::LeveledArchiveBytes(members, layout));
    ASSERT_TRUE(test_support::ExtractWithOtherArchiver(drive_.Host(level_name + ".LZH"),
                                                       drive_.Host(level_name + "-OTHER")));
    drive_.MakeDirectories(level_name);
    ArchivePtr arc(LzhArchive::Init(drive_.Dos(level_name + ".LZH")));
    ASSERT_NE(arc, nullptr);
    arc->SetDestDir(drive_.Dos(level_name));
    // The members lie under SUB through their directory record. The option keeps that directory,
    // and the files are looked up there.
    arc->SetOptions(KeepDirs);
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    arc->Extract(*specs);
    EXPECT_EQ(arc->GetStatus(), kOk);
    for (const Member& member : members) {
      SCOPED_TRACE(member.name);
      const std::string ours = drive_.ReadFile(level_name + "/SUB/" + member.name);
      EXPECT_EQ(ours, test_support::OtherArchiverOutput(drive_.Host(level_name + "-OTHER/SUB"),
                                                        member.name));
      // Two outputs cut short in the same way would still match each other. The size from the
      // level-0 header rules that out.
      EXPECT_EQ(ours.size(), static_cast<std::size_t>(*member.original_size));
    }
  }
}

// Another archiver's level-1 and level-2 archives: stored members in
// directories, each extracted as the other archiver extracts it.
TEST_F(HeaderLevelsTest, AnotherArchiversLevelsExtractAsTheOtherArchiverDoes) {
  SKIP_WITHOUT_OTHER_ARCHIVER();
  const char* const members[] = {"ONE.TXT", "docs/api/index.txt", "docs/big.bin"};
  for (const char* fixture : {"levels/level1.lzh", "levels/level2.lzh"}) {
    SCOPED_TRACE(fixture);
    drive_.WriteFile("A.LZH", test_support::Fixture(fixture));
    // Index 12 is the level digit in "levels/level1.lzh", so the two rounds write to OTHER1 and
    // OTHER2, and to OURS1 and OURS2. Only A.LZH is overwritten.
    const std::filesystem::path other = drive_.Host(std::string("OTHER") + fixture[12]);
    ASSERT_TRUE(test_support::ExtractWithOtherArchiver(drive_.Host("A.LZH"), other));
    const std::string ours = std::string("OURS") + fixture[12];
    drive_.MakeDirectories(ours);
    ArchivePtr arc(LzhArchive::Init(drive_.Dos("A.LZH")));
    ASSERT_NE(arc, nullptr);
    arc->SetDestDir(drive_.Dos(ours));
    arc->SetOptions(KeepDirs);
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    arc->Extract(*specs);
    EXPECT_EQ(arc->GetStatus(), kOk);
    for (const char* member : members) {
      SCOPED_TRACE(member);
      // The other archiver's output is looked up by directory and file name apart:
      // "docs/api/index.txt" splits into "docs/api" and "index.txt".
      const std::filesystem::path path(member);
      EXPECT_EQ(
          drive_.ReadFile(ours + "/" + member),
          test_support::OtherArchiverOutput(other / path.parent_path(), path.filename().string()));
    }
  }
}

// --- A damaged first header is not leading data ----------------------------

std::span<const std::uint8_t> Bytes(const std::string& text) {
  // The span only points into the string, so the string must outlive it. The casts are needed
  // because the parser works on unsigned bytes.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Works on bytes alone, without a drive. FindFirstHeader gives the first intact method pattern,
// and PrefixHoldsDamagedHeader then judges whether what lies before it is a damaged member or only
// leading data.
TEST(DamagedPrefixTest, TellsADamagedHeaderFromLeadingData) {
  const Member one("ONE.TXT", "first");
  const Member two("TWO.TXT", "second");
  const std::string sound = lzh_test::ArchiveBytes({one, two});
  const std::string leveled = lzh_test::LeveledArchiveBytes({one, two}, Leveled{});
  // A self-extractor's stub: an "MZ" header, code and zero fill, with
  // words and level-like zero bytes everywhere but no method pattern (one
  // would be taken as the first header).
  std::string stub = "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF"s;
  // 14 header bytes and 200 times 5 code bytes make 1014. The resize fills the other 522 up to
  // 1536 with zeros.
  for (int i = 0; i < 200; ++i) stub += "\xB8\x00\x4C\xCD\x21"s;
  stub.resize(1536, '\0');
  struct Row {
    const char* name;
    std::string bytes;
    // Empty when the bytes in front are only leading data; otherwise the offset at which the
    // damaged header starts.
    std::optional<std::int32_t> damaged_at;
  };
  // Takes the bytes by value, so each row damages its own copy and the intact archives can be used
  // again.
  auto with = [](std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
  };
  // In the first row the damaged header's sizes, 31 + 5, lead to the second header at 36. In the
  // fourth, a packed size of 0x7F leads to 31 + 127 = 158 instead, past the end of the archive, so
  // the header must be recognized without that help.
  const std::vector<Row> rows = {
      {"method byte damaged, sizes lead to the next header", with(sound, 3, 'X'), 0},
      {"method dash damaged", with(sound, 2, '='), 0},
      {"level-1 header, method damaged", with(leveled, 3, '\0'), 0},
      {"damaged start whose sizes lead nowhere", with(with(sound, 3, 'X'), 7, '\x7F'), 0},
      {"damaged header after a stub", stub + with(sound, 3, 'X'),
       static_cast<std::int32_t>(stub.size())},
      {"self-extractor stub", stub + sound, std::nullopt},
      {"zero padding", std::string(2040, '\0') + sound, std::nullopt},
      {"text in front", std::string(500, 'x') + sound, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the first 2048 bytes are searched. The zero-padding row puts its header at 2040, the
    // last offset whose method pattern still fits in them.
    const std::string start = row.bytes.substr(0, 2048);
    const auto first = FindFirstHeader(Bytes(start));
    ASSERT_TRUE(first.has_value());
    std::int32_t damaged = -1;
    const bool found = PrefixHoldsDamagedHeader(Bytes(start), *first, damaged);
    EXPECT_EQ(found, row.damaged_at.has_value());
    if (found) {
      EXPECT_EQ(damaged, row.damaged_at);
    }
  }
}

// With its method broken, the first member no longer matches the scan, which would then settle on
// the second header at 36. The archive would look complete with one member missing.
TEST_F(HeaderLevelsTest, ADamagedFirstHeaderFailsTheWalkInsteadOfLosingItsMember) {
  const Member one("ONE.TXT", "first");
  const Member two("TWO.TXT", "second");
  std::string bytes = lzh_test::ArchiveBytes({one, two});
  bytes[3] = 'X';
  ArchivePtr arc = Open(bytes);
  ASSERT_NE(arc, nullptr);
  // Opening has to go back to the damaged header at 0, so that the walk starts there and reports
  // it instead of beginning at the second member.
  EXPECT_EQ(arc->FirstHeaderOffset, 0);
  const Walked walked = Walk(*arc);
  EXPECT_EQ(walked.status, kBadHeader);
  EXPECT_TRUE(walked.headers.empty());
}

}  // namespace
}  // namespace lzh
