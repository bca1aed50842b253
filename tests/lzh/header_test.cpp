#include "lzh/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive/header_parse.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/lzh_builder.h"

namespace lzh {
namespace {

using namespace std::string_literals;

using lzh_test::ArchiveBytes;
using lzh_test::Member;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The parser reads headers from bytes alone: given less than a header of any
// level, it asks for more, never for bytes it has nor past the header's
// end, and given exactly the header it gives the member.
TEST(HeaderParserTest, AsksForWhatEachLevelNeedsAndNoMore) {
  const Member member("dir\\f.txt", "some data");
  for (const int level : {0, 1, 2, 3}) {
    SCOPED_TRACE(level);
    lzh_test::Leveled layout;
    layout.level = level;
    layout.records = {{0x3F, std::string(300, 'c')}};  // a comment past the small block
    const std::string header =
        level == 0 ? lzh_test::HeaderBytes(member) : lzh_test::LeveledHeaderBytes(member, layout);
    HeaderRecord record;
    HeaderDetails details;
    util::PathString path;
    ParsedHeader parsed{&record, &details, &path};
    const HeaderRules rules{true, true};
    std::size_t held = 0;
    int rounds = 0;
    ParseOutcome outcome = ParseHeader(Bytes(header).first(held), rules, parsed);
    while (outcome.status == ParseOutcome::kNeedMore) {
      ASSERT_GT(outcome.needed, held);
      ASSERT_LE(outcome.needed, header.size());
      held = outcome.needed;
      ++rounds;
      outcome = ParseHeader(Bytes(header).first(held), rules, parsed);
    }
    ASSERT_EQ(outcome.status, kOk);
    EXPECT_EQ(held, header.size());
    EXPECT_EQ(parsed.data_at, header.size());
    EXPECT_EQ(parsed.next, header.size() + member.data.size());
    EXPECT_EQ(record.Name(), "dir\\f.txt");
    EXPECT_EQ(record.OriginalSize(), 9);
    EXPECT_EQ(record.Crc(), lzh_test::Crc16(member.data));
    EXPECT_EQ(details.level, level);
    EXPECT_EQ(details.comment.View(), level == 0 ? "" : std::string(127, 'c'));
    EXPECT_GE(rounds, level == 0 ? 2 : 3);
  }
}

// A 64-bit size record past 4 GiB: a host tool's parser places the next
// header that far, with both sizes whole and their low 32 bits in the
// record; the installer's rules refuse the header. At level 1 the record
// leaves the 32-bit packed size (which counts the extended headers) aside.
TEST(HeaderParserTest, SixtyFourBitSizesPlaceTheNextHeaderPastFourGib) {
  constexpr std::uint64_t kHuge = 0x11999999A;  // 4.4 GiB
  std::string sizes;
  for (const std::uint64_t value : {kHuge, kHuge + 1}) {
    for (int i = 0; i < 8; ++i) sizes += static_cast<char>(value >> (8 * i) & 0xFF);
  }
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    lzh_test::Leveled layout;
    layout.level = level;
    layout.records = {{0x42, sizes}};
    const std::string header = lzh_test::LeveledHeaderBytes(Member("big.bin"), layout);
    for (const bool host_tool : {true, false}) {
      SCOPED_TRACE(host_tool);
      HeaderRecord record;
      HeaderDetails details;
      util::PathString path;
      ParsedHeader parsed{&record, &details, &path};
      const HeaderRules rules{host_tool, host_tool};
      const ParseOutcome outcome = ParseHeader(Bytes(header), rules, parsed);
      if (!host_tool) {
        EXPECT_EQ(outcome.status, kBadHeader);
        continue;
      }
      ASSERT_EQ(outcome.status, kOk);
      EXPECT_EQ(parsed.data_at, header.size());
      EXPECT_EQ(parsed.data_size, kHuge);
      EXPECT_EQ(parsed.original_size, kHuge + 1);
      EXPECT_EQ(parsed.next, header.size() + kHuge);
      EXPECT_EQ(static_cast<std::uint32_t>(record.PackedSize()), kHuge & 0xFFFFFFFF);
      EXPECT_EQ(static_cast<std::uint32_t>(record.OriginalSize()), (kHuge + 1) & 0xFFFFFFFF);
    }
  }
}

TEST(FindFirstHeaderTest, FindsTheFirstMethodPattern) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::int32_t> found;
  };
  const Row rows[] = {
      {"header at 0", "\x1d\x00-lh0-xx"s, 0},
      {"match at byte 0", "-lh0-\x00\x00"s, -2},
      {"match at byte 1", "x-lh1-\x00"s, -1},
      {"offsets 2 and 3 not looked at",
       "\x00\x00-l?"
       "?-\x00"s,
       0},
      {"offset 3 must be l", "\x00\x00-Lh0-\x00"s, std::nullopt},
      {"first match wins", "\x00\x00-lh0--lh1-\x00"s, 0},
      {"five bytes hold no candidate", "-lh0-"s, std::nullopt},
      {"six bytes hold one", "-lh0-\x00"s, -2},
      {"nothing", std::string(100, 'x'), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindFirstHeader(Bytes(row.bytes)), row.found);
  }
}

// kalvoarc's scan also takes PMarc's signature, which begins its archives;
// the installer's finds "-l??-" alone.
TEST(FindFirstHeaderTest, PmarcSignatureOnlyForEveryMethod) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::int32_t> installer;
    std::optional<std::int32_t> every_method;
  };
  const Row rows[] = {
      {"-pm0- first", "\x1d\x00-pm0-xx"s, std::nullopt, 0},
      {"-pm2- after leading bytes", "MZ\x90\x00\x1d\x00-pm2-xx"s, std::nullopt, 4},
      {"an LZH signature first", "\x00\x00-lh5-\x00\x00-pm0-\x00"s, 0, 0},
      {"a PMarc signature first", "\x00\x00-pm1-\x00\x00-lh5-\x00"s, 7, 0},
      {"p without m", "\x00\x00-px0-\x00"s, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindFirstHeader(Bytes(row.bytes), MethodSet::kStoredAndLh1), row.installer);
    EXPECT_EQ(FindFirstHeader(Bytes(row.bytes), MethodSet::kEveryDescribed), row.every_method);
  }
}

TEST(FindFirstHeaderTest, LastFoundHeaderStartsAtByte2040) {
  const std::string header = lzh_test::HeaderBytes(Member("A"));
  for (const std::size_t prefix : {std::size_t{2040}, std::size_t{2041}}) {
    SCOPED_TRACE(prefix);
    const std::string archive = (std::string(prefix, '\0') + header).substr(0, 2048);
    const auto found = FindFirstHeader(Bytes(archive));
    if (prefix == 2040) {
      EXPECT_EQ(found, 2040);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

// A candidate for the first header proves itself by its level's own check;
// a method string in an extractor's code does not.
TEST(FirstHeaderCandidateTest, EachLevelHasItsOwnCheck) {
  lzh_test::Leveled level2;
  level2.level = 2;
  lzh_test::Leveled level2_without_crc = level2;
  level2_without_crc.header_crc = false;
  lzh_test::Leveled level3;
  level3.level = 3;
  const std::string level0 = lzh_test::HeaderBytes(Member("A.TXT", "data"));
  const std::string level1 = lzh_test::LeveledHeaderBytes(Member("A.TXT", "data"), {});
  const std::string with_crc = lzh_test::LeveledHeaderBytes(Member("A.TXT", "data"), level2);
  auto changed = [](std::string bytes, std::size_t at, char to) {
    bytes[at] = to;
    return bytes;
  };
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"level 0", level0, true},
      {"level 0, checksum off by one", changed(level0, 1, static_cast<char>(level0[1] + 1)), false},
      {"level 0 cut before its checksummed end", level0.substr(0, 24), false},
      {"level 1", level1, true},
      {"level 1, a name byte changed", changed(level1, 22, 'B'), false},
      {"level 2 with a header CRC", with_crc, true},
      {"level 2, a byte the CRC covers changed", changed(with_crc, with_crc.size() - 3, 'x'),
       false},
      {"level 2 without a CRC record",
       lzh_test::LeveledHeaderBytes(Member("A.TXT", "data"), level2_without_crc), true},
      {"level 2 with a total size below 26", changed(changed(with_crc, 0, 25), 1, 0), false},
      {"level 3", lzh_test::LeveledHeaderBytes(Member("A.TXT", "data"), level3), true},
      {"level 3 with a word size of 2",
       changed(lzh_test::LeveledHeaderBytes(Member("A.TXT", "data"), level3), 0, 2), false},
      {"level 4", changed(level0, 20, 4), false},
      {"a method string in code", "\x10\x20-lh5-" + std::string(40, '\0'), false},
      {"a PMarc signature", changed(changed(level0, 3, 'p'), 4, 'm'), false},  // checksum moved
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidHeaderStart(Bytes(row.bytes)), row.valid);
  }
}

TEST(HeaderChecksumTest, SumsMethodToCrc) {
  HeaderRecord record;
  const std::string header = lzh_test::HeaderBytes(Member("NAME.TXT", "data"));
  std::memcpy(record.bytes.data(), header.data(), 22 + 8);
  std::memcpy(&record.bytes[HeaderRecord::kCrcOffset], header.data() + 30, 2);
  EXPECT_EQ(HeaderChecksum(record), static_cast<std::uint8_t>(header[1]));

  // H of 1: only the two CRC bytes.
  record.bytes[0] = 1;
  record.bytes[101] = 0x80;
  record.bytes[102] = 0x81;
  EXPECT_EQ(HeaderChecksum(record), 0x01);
  // A size beyond the record stays inside it.
  record.bytes.fill(1);
  record.bytes[0] = 255;
  // Bytes 2 to 102, then the CRC bytes again.
  EXPECT_EQ(HeaderChecksum(record), static_cast<std::uint8_t>(101 + 2));
}

// Archives for the walk: three good stored members, then a mutation.
std::vector<Member> ThreeMembers() {
  return {Member("ONE.TXT", "first"), Member("TWO.TXT", "second"), Member("THREE.TXT", "third")};
}

std::size_t HeaderPosition(const std::vector<Member>& members, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index; ++i)
    pos += 24 + members[i].name.size() + members[i].data.size();
  return pos;
}

TEST(HeaderWalkTest, StatusTable) {
  const std::vector<Member> three = ThreeMembers();
  const std::string good = ArchiveBytes(three);
  const std::size_t third = HeaderPosition(three, 2);
  struct Row {
    const char* name;
    std::string archive;
    std::uint16_t status;
    std::uint32_t collected;
  };
  auto mutated = [&](const std::function<void(std::string&)>& change) {
    std::string archive = good;
    change(archive);
    return archive;
  };
  auto with_third = [&](const std::function<void(Member&)>& change) {
    std::vector<Member> members = three;
    change(members[2]);
    return ArchiveBytes(members);
  };
  const Row rows[] = {
      {"end marker", good, kOk, 3},
      {"end marker first", std::string("\x00\x00-lh0-", 7) + std::string(30, '\0'),
       kNothingCollected, 0},
      {"no end marker", ArchiveBytes(three, false), kShortRead, 4},
      {"cut inside the last member's data", good.substr(0, good.size() - 3), kShortRead, 4},
      {"method byte 2 is not '-'", mutated([&](std::string& a) { a[third + 2] = 'x'; }), kBadHeader,
       2},
      {"method byte 6 is not '-'", mutated([&](std::string& a) { a[third + 6] = 'x'; }), kBadHeader,
       2},
      {"checksum byte", mutated([&](std::string& a) { a[third + 1] ^= 1; }), kBadHeader, 2},
      {"a byte of the name", mutated([&](std::string& a) { a[third + 23] ^= 1; }), kBadHeader, 2},
      {"a byte of the CRC", mutated([&](std::string& a) { a[third + 22 + 9] ^= 1; }), kBadHeader,
       2},
      {"unknown method letters pass", with_third([](Member& m) { m.method = '5'; }), kOk, 3},
      {"name length 80", mutated([&](std::string& a) {
         a[third + 21] = 80;
         lzh_test::FixChecksum(a, third);
       }),
       kBadHeader, 2},
      {"name length 255", mutated([&](std::string& a) {
         a[third + 21] = static_cast<char>(255);
         lzh_test::FixChecksum(a, third);
       }),
       kBadHeader, 2},
      {"header size 104", mutated([&](std::string& a) {
         a[third] = 104;
         a += std::string(120, 'x');
       }),
       kBadHeader, 2},
      {"negative packed size", with_third([](Member& m) { m.packed_size = -100; }), kBadHeader, 2},
      {"packed size past 2 GiB", with_third([](Member& m) { m.packed_size = 0x7FFFFFF0; }),
       kBadHeader, 2},
      // Passes once, then again past the end of the file, where the next
      // position would overflow.
      {"largest packed size that fits", with_third([](Member& m) { m.packed_size = 0x7FFFFF00; }),
       kBadHeader, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDrive drive;
    lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, row.archive);
    ASSERT_NE(arc, nullptr) << ArcError;
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    EntryList list;
    arc->CollectEntries(*specs, list);
    EXPECT_EQ(arc->GetStatus(), row.status);
    EXPECT_EQ(list.Count, row.collected);
  }
}

TEST(HeaderWalkTest, ReadHeaderMovesOnlyOnSuccessOrChecksum) {
  const std::vector<Member> members = {Member("A", "abc")};
  std::string archive = ArchiveBytes(members);
  test_support::TempDrive drive;
  lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, archive);
  ASSERT_NE(arc, nullptr);
  HeaderRecord record;
  std::int32_t pos = 0;
  std::int32_t data_offset = -1;
  EXPECT_TRUE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  EXPECT_EQ(data_offset, 25);
  EXPECT_EQ(pos, 28);
  EXPECT_EQ(record.Name(), "A");
  EXPECT_EQ(record.OriginalSize(), 3);
  // The end marker leaves both positions alone.
  EXPECT_FALSE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  EXPECT_EQ(arc->GetStatus(), kOk);
  EXPECT_EQ(pos, 28);
  EXPECT_EQ(data_offset, 25);

  archive[1] ^= 1;
  arc = lzh_test::OpenArchive(drive, archive);
  pos = 0;
  EXPECT_FALSE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  EXPECT_EQ(arc->GetStatus(), kBadHeader);
  EXPECT_EQ(pos, 28);  // already moved, as the walk would
}

TEST(HeaderWalkTest, ShortNameReadSurfacesInTheNextReadHeader) {
  const std::vector<Member> members = {Member("A", "abc")};
  test_support::TempDrive drive;
  lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, ArchiveBytes(members, false));
  ASSERT_NE(arc, nullptr);
  HeaderRecord record;
  std::int32_t pos = 0;
  std::int32_t data_offset = 0;
  EXPECT_TRUE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  // Past the end: nothing is read, the record still holds the header, which
  // passes again while its name and CRC reads leave 100 pending.
  EXPECT_TRUE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  EXPECT_FALSE(EngineDoor::ReadHeader(*arc, pos, data_offset, record));
  EXPECT_EQ(arc->GetStatus(), kShortRead);
}

TEST(HeaderWalkTest, OverlongNameStaysInsideTheRecord) {
  // The record sits between two canaries; a reader that trusted the length
  // byte would overwrite the one after it (and ASan would see it).
  struct Guarded {
    std::array<std::uint8_t, 16> before;
    HeaderRecord record;
    std::array<std::uint8_t, 256> after;
  } guarded{};
  guarded.before.fill(0xAA);
  guarded.after.fill(0xAA);
  std::string archive = ArchiveBytes({Member("A", "abc")});
  archive[21] = static_cast<char>(200);
  lzh_test::FixChecksum(archive, 0);
  archive += std::string(300, 'n');
  test_support::TempDrive drive;
  lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, archive);
  ASSERT_NE(arc, nullptr);
  std::int32_t pos = 0;
  std::int32_t data_offset = 0;
  EXPECT_FALSE(EngineDoor::ReadHeader(*arc, pos, data_offset, guarded.record));
  EXPECT_EQ(arc->GetStatus(), kBadHeader);
  EXPECT_EQ(pos, 0);
  for (const std::uint8_t b : guarded.before) EXPECT_EQ(b, 0xAA);
  for (const std::uint8_t b : guarded.after) EXPECT_EQ(b, 0xAA);
  for (std::size_t i = HeaderRecord::kNameOffset; i < HeaderRecord::kSize; ++i) {
    EXPECT_EQ(guarded.record.bytes[i], 0) << i;
  }
}

TEST(HeaderWalkTest, FirstHeaderBeforeTheFileStartIsRefused) {
  test_support::TempDrive drive;
  // "-lh0-" at byte 0: the header would start two bytes before the file.
  lzh_test::ArchivePtr arc =
      lzh_test::OpenArchive(drive, std::string("-lh0-") + std::string(40, '\0'));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->FirstHeaderOffset, -2);
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  arc->Extract(*specs);
  EXPECT_EQ(arc->GetStatus(), kBadHeader);
}

TEST(HeaderWalkTest, ManyMembersNeverLookLikeNone) {
  // 65536 empty stored members: a 16-bit count would wrap to 0.
  const std::string header = lzh_test::HeaderBytes(Member("E"));
  std::string archive;
  archive.reserve(header.size() * 65536 + 1);
  for (int i = 0; i < 65536; ++i) archive += header;
  archive.push_back('\0');
  test_support::TempDrive drive;
  lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive, archive);
  ASSERT_NE(arc, nullptr);
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  EntryList list;
  arc->CollectEntries(*specs, list);
  EXPECT_EQ(arc->GetStatus(), kOk);
  EXPECT_EQ(list.Count, 65536u);
}

}  // namespace
}  // namespace lzh
