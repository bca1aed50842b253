// Which methods an archive type decodes: the engine's default, the
// installer's, knows stored and "-lh1-" members by their method letter; an
// archive type that asks for every described method decodes the others
// through the same pass, sinks and CRC check.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "codec_harness.h"
#include "lzh/archive.h"
#include "lzh/format/header_layout.h"
#include "platform/status.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"

namespace lzh {
namespace {

class EveryMethodArchive : public LzhArchive {
 public:
  EveryMethodArchive() : LzhArchive(MethodSet::kEveryDescribed) {}
};

// Each member's status after a decode into a CRC-only sink, in archive order.
std::vector<std::uint16_t> DecodeAll(LzhArchive& arc) {
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  EntryList list;
  arc.CollectEntries(*specs, list);
  EXPECT_EQ(arc.GetAndClearStatus(), kOk);
  CrcOnlySink sink;
  std::vector<std::uint16_t> statuses;
  for (ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    arc.DecodeEntry(*entry, sink);
    statuses.push_back(arc.GetAndClearStatus());
  }
  return statuses;
}

TEST(MethodSetTest, OnlyTheArchiveTypeThatAsksDecodesTheOtherMethods) {
  using Statuses = std::vector<std::uint16_t>;
  struct Row {
    const char* fixture;
    Statuses installer;  // the engine's default set
  };
  const std::uint16_t u = kUnknownMethod;
  const Row rows[] = {
      // Four compressed members, then a stored one and an empty stored one.
      {"jlha-lh5-level0.lzh", {u, u, u, u, kOk, kOk}},
      {"jlha-lh7-level0.lzh", {u, u, u, u, kOk, kOk}},
      {"lha_amiga_122_lh4.lzh", {u}},
      // "-lz5-" ends in a letter the installer does not know; "-lz4-" is
      // stored under the letter of "-lh4-".
      {"larc333_lz5.lzs", {u}},
      {"larc333_lz4.lzs", {u}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    test_support::TempDrive drive;
    const std::string bytes = test_support::Fixture(std::string("methods/") + row.fixture);
    lzh_test::ArchivePtr plain = lzh_test::OpenArchive(drive, bytes);
    ASSERT_NE(plain, nullptr) << ArcError;
    EXPECT_EQ(DecodeAll(*plain), row.installer);

    platform::Owned<EveryMethodArchive> every(
        LzhArchive::Init<EveryMethodArchive>(drive.Dos("ARCHIVE.LZH")));
    ASSERT_NE(every, nullptr) << ArcError;
    EXPECT_EQ(DecodeAll(*every), Statuses(row.installer.size(), kOk));
  }
}

// "-lh8-", one DOS archiver's name for the "-lh7-" scheme, decodes as
// "-lh7-" where every method is read; the installer knows it as little as
// "-lh7-" itself.
TEST(MethodSetTest, Lh8DecodesAsLh7) {
  std::string bytes = test_support::Fixture("methods/jlha-lh7-level0.lzh");
  std::size_t renamed = 0;
  for (std::size_t pos = 0; pos < bytes.size() && bytes[pos] != '\0';) {
    const auto header =
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + pos, bytes.size() - pos);
    const std::uint64_t next = layout::NextHeaderDistance(header).value_or(bytes.size());
    if (bytes.compare(pos + layout::kMethod, 5, "-lh7-") == 0) {
      bytes[pos + layout::kMethod + 3] = '8';
      lzh_test::FixChecksum(bytes, pos);
      ++renamed;
    }
    pos += static_cast<std::size_t>(next);
  }
  ASSERT_EQ(renamed, 4u);
  test_support::TempDrive drive;
  lzh_test::ArchivePtr plain = lzh_test::OpenArchive(drive, bytes);
  ASSERT_NE(plain, nullptr) << ArcError;
  const std::uint16_t u = kUnknownMethod;
  EXPECT_EQ(DecodeAll(*plain), (std::vector<std::uint16_t>{u, u, u, u, kOk, kOk}));
  platform::Owned<EveryMethodArchive> every(
      LzhArchive::Init<EveryMethodArchive>(drive.Dos("ARCHIVE.LZH")));
  ASSERT_NE(every, nullptr) << ArcError;
  EXPECT_EQ(DecodeAll(*every), std::vector<std::uint16_t>(6, kOk));
}

// The method table's "-lh1-" row decodes a member on its own as the first
// of an archive: the first member of a fixture comes out with its CRC.
TEST(MethodSetTest, TheMethod1RowDecodesAFirstMemberAlone) {
  const std::vector<codec_test::Member> members =
      codec_test::ReadMembers(test_support::Fixture("method1/members.lzh"));
  ASSERT_FALSE(members.empty());
  const codec_test::Member& first = members.front();
  ASSERT_EQ(first.method, "-lh1-");
  for (const std::uint32_t read_size : {1u << 30, 1u}) {
    const codec_test::Decoded d =
        codec_test::Decode(first.method, first.packed, first.original_size, read_size);
    EXPECT_EQ(d.status, kOk);
    EXPECT_EQ(d.bytes.size(), first.original_size);
    EXPECT_EQ(codec_test::Crc16(d.bytes), first.crc);
  }
}

// Opens `bytes` as an archive of each type, collects every member and
// answers the walk's status and count, or ArcError when Init refused it.
struct Walk {
  std::uint16_t status;
  std::uint32_t collected;
  bool operator==(const Walk&) const = default;
};
template <typename Archive>
Walk WalkWith(const test_support::TempDrive& drive, const std::string& bytes) {
  drive.WriteFile("ARCHIVE.LZH", bytes);
  platform::TakeIoResult();
  platform::Owned<Archive> arc(LzhArchive::Init<Archive>(drive.Dos("ARCHIVE.LZH")));
  if (!arc) return {ArcError, 0};
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  EntryList list;
  arc->CollectEntries(*specs, list);
  return {arc->GetAndClearStatus(), list.Count};
}

class InstallerArchive : public LzhArchive {};

// The installer's walk is the specified one: it ends at the 0 byte alone,
// and finds the first header by "-l??-" alone. kalvoarc's also ends where
// the file ends right after a member's data, takes a header cut short as
// the archive's end coming too soon, and opens PMarc's archives.
TEST(MethodSetTest, EndOfFileAndPmarcStartOnlyForEveryMethod) {
  const std::vector<lzh_test::Member> two = {lzh_test::Member("A.TXT", "abc"),
                                             lzh_test::Member("B.TXT", "defg")};
  const std::string unmarked = lzh_test::ArchiveBytes(two, false);
  // The first header's checksum fails: the installer stops there, the
  // walk that reads every method goes on at the next valid header.
  std::string first_damaged = lzh_test::ArchiveBytes(two);
  first_damaged[1] = static_cast<char>(first_damaged[1] ^ 0x55);
  std::string pmarc = lzh_test::ArchiveBytes({two[0]}, false);
  pmarc.replace(3, 2, "pm");
  lzh_test::FixChecksum(pmarc, 0);
  struct Row {
    const char* name;
    std::string bytes;
    Walk installer;
    Walk every_method;
  };
  const Row rows[] = {
      {"end marker", lzh_test::ArchiveBytes(two), {kOk, 2}, {kOk, 2}},
      {"no end marker", unmarked, {kShortRead, 3}, {kOk, 2}},
      {"cut inside the last data",
       unmarked.substr(0, unmarked.size() - 1),
       {kShortRead, 3},
       {kShortRead, 2}},
      {"cut inside the fixed part of a header",
       unmarked + std::string("\x1d\x00-lh0-", 7),
       {kBadHeader, 2},
       {kShortRead, 2}},
      {"PMarc member alone", pmarc, {kNoHeader, 0}, {kOk, 1}},
      {"first header damaged", first_damaged, {kBadHeader, 0}, {kOk, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDrive drive;
    EXPECT_EQ(WalkWith<InstallerArchive>(drive, row.bytes), row.installer);
    EXPECT_EQ(WalkWith<EveryMethodArchive>(drive, row.bytes), row.every_method);
  }
}

// A member whose 64-bit size record says 2 GiB or more: kept by the walk
// that reads every method, to fail alone when it is decoded, while the
// installer's walk refuses its header as it always has.
TEST(MethodSetTest, AMemberPastTwoGibFailsAloneWhereEveryMethodIsRead) {
  std::string sizes;
  for (const std::uint64_t value : {std::uint64_t{4}, std::uint64_t{0x100000000}}) {
    for (int i = 0; i < 8; ++i) sizes.push_back(static_cast<char>(value >> (8 * i)));
  }
  lzh_test::Leveled sized;
  sized.level = 2;
  sized.records = {{0x42, sizes}};
  lzh_test::Leveled plain;
  plain.level = 2;
  // Compressed: a stored member of any size is read (64-bit counts).
  lzh_test::Member big("big.bin", "data");
  big.method = '5';
  const std::string bytes =
      lzh_test::LeveledArchiveBytes({big}, sized, false) +
      lzh_test::LeveledArchiveBytes({lzh_test::Member("ok.txt", "ok")}, plain);
  test_support::TempDrive drive;
  EXPECT_EQ(WalkWith<InstallerArchive>(drive, bytes), (Walk{kBadHeader, 0}));
  platform::Owned<EveryMethodArchive> every(
      LzhArchive::Init<EveryMethodArchive>(drive.Dos("ARCHIVE.LZH")));
  ASSERT_NE(every, nullptr) << ArcError;
  EXPECT_EQ(DecodeAll(*every), (std::vector<std::uint16_t>{platform::kMemberTooLarge, kOk}));
}

}  // namespace
}  // namespace lzh
