// Member names that name no file ("." and ".."), and level-0 headers with
// extra bytes after the CRC, as the Unix LHA and the OS-9 ports write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/fault_host.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"
#include "support/test_host.h"

namespace lzh {
namespace {

using lzh_test::ArchivePtr;
using lzh_test::Member;
using test_support::FaultHost;
using test_support::HostCall;
using test_support::TempDrive;

// Every member's status, in order, from an extraction that goes on after
// each failure.
std::vector<std::uint16_t> member_statuses;
bool Record(ArchiveEntry&, util::String79, LzhArchive& arc) {
  member_statuses.push_back(arc.GetAndClearStatus());
  return true;
}

// Extracts `bytes` into T:\OUT; answers the final status.
std::uint16_t ExtractInto(TempDrive& drive, const std::string& bytes, bool keep_dirs = false) {
  drive.MakeDirectories("OUT");
  member_statuses.clear();
  ArchivePtr arc = lzh_test::OpenArchive(drive, bytes);
  if (arc == nullptr) return ArcError;
  arc->SetErrorHook(Record);
  arc->SetDestDir(drive.Dos("OUT"));
  if (keep_dirs) arc->SetOptions(KeepDirs);
  arc->Extract(*lzh_test::NoSpecs());
  return arc->GetStatus();
}

TEST(DotNamesTest, RefusedBeforeAnyHostCall) {
  for (const char* name : {".", "..", "DIR\\..", "C:.."}) {
    SCOPED_TRACE(name);
    TempDrive drive;
    FaultHost host;
    EXPECT_EQ(
        ExtractInto(drive, lzh_test::ArchiveBytes({Member(name, "x"), Member("NEXT.TXT", "y")})),
        kOk);
    EXPECT_EQ(member_statuses, (std::vector<std::uint16_t>{kCannotCreate, kOk}));
    EXPECT_EQ(host.Paths(HostCall::kCreate, drive), std::vector<std::string>{"OUT/NEXT.TXT"});
    EXPECT_EQ(drive.Contents(), (std::vector<std::string>{"ARCHIVE.LZH", "OUT", "OUT/NEXT.TXT"}));
  }
}

// A member whose header carries `extra` after its CRC, with the header
// size and checksum counting them.
std::string WithExtraBytes(const Member& member, const std::string& extra) {
  std::string header = lzh_test::HeaderBytes(member);
  header += extra;
  header[0] = static_cast<char>(static_cast<unsigned char>(header[0]) + extra.size());
  lzh_test::FixChecksum(header, 0);
  return header + member.data;
}

const std::string kUnixExtension = std::string("U\x0c\x55\x2d\x64\xa4\x81\xe8\x03\x64\x00", 11);

TEST(ExtendedHeaderTest, DataStartsAfterEveryCountedByte) {
  const Member first("FIRST.TXT", "first data");
  const Member second("SECOND.TX", "second data");  // as long as the first
  struct Row {
    const char* name;
    std::string extra;
  };
  const Row rows[] = {
      {"one byte", "\x7f"},
      {"Unix extension", kUnixExtension},
      {"the largest header size", std::string(255 - 22 - 9, '\xA5')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDrive drive;
    const std::string archive =
        WithExtraBytes(first, row.extra) + WithExtraBytes(second, row.extra) + '\0';
    EXPECT_EQ(ExtractInto(drive, archive), kOk);
    EXPECT_EQ(member_statuses, (std::vector<std::uint16_t>{kOk, kOk}));
    EXPECT_EQ(drive.ReadFile("OUT/FIRST.TXT"), "first data");
    EXPECT_EQ(drive.ReadFile("OUT/SECOND.TX"), "second data");
  }
}

TEST(ExtendedHeaderTest, TheChecksumCoversTheExtraBytes) {
  TempDrive drive;
  std::string archive = WithExtraBytes(Member("A.TXT", "a"), kUnixExtension) + '\0';
  archive[2 + 22 + 5 + 3] ^= 0x10;  // a byte of the Unix time
  EXPECT_EQ(ExtractInto(drive, archive), kBadHeader);
  EXPECT_FALSE(drive.Exists("OUT/A.TXT"));
}

// Made by tests/fixtures/lzh/make_unix_extended.sh; lhasa extracts the same
// bytes from it.
TEST(ExtendedHeaderTest, AnArchiveOfTheUnixLha) {
  TempDrive drive;
  EXPECT_EQ(ExtractInto(drive, test_support::Fixture("lzh/unix_extended.lzh")), kOk);
  EXPECT_EQ(drive.ReadFile("OUT/STORED.TXT"), "Stored, with a Unix header extension.\n");
  std::string packed;
  for (int i = 0; i < 300; ++i) {
    packed += "line " + std::to_string(i) + " of a packed member with a Unix extension\n";
  }
  EXPECT_EQ(drive.ReadFile("OUT/PACKED.TXT"), packed);
  EXPECT_EQ(drive.DosStamp("OUT/PACKED.TXT"),
            static_cast<std::uint32_t>(lzh_test::DosDate(2023, 4, 5)) << 16 |
                lzh_test::DosTime(6, 7, 10));
}

// The owner that the level-0 Unix extension stores is given, on the open
// file, only by a sink asked to (a superuser's --same-owner); a refusal of
// the host leaves the member sound, as a refused stamp does.
TEST(ExtendedHeaderTest, StoredOwnerOnlyWhenTheSinkIsAskedTo) {
  // 'U', version 0, time, mode 0100644, uid 1000, gid 100.
  const std::string extension("U\x00\x00\x00\x00\x60\xa4\x81\xe8\x03\x64\x00", 12);
  const std::string archive = WithExtraBytes(Member("A.TXT", "data"), extension) + '\0';
  struct Row {
    const char* name;
    FileSink::Owner owner;
    std::optional<platform::HostError> refusal;  // the host's answer, if it refuses
    std::uint64_t owner_calls;
  };
  const Row rows[] = {
      {"the running user's", FileSink::Owner::kRunningUser, std::nullopt, 0},
      {"the stored owner", FileSink::Owner::kStored, std::nullopt, 1},
      {"the stored owner, refused", FileSink::Owner::kStored, platform::HostError::kNotPermitted,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDrive drive;
    ArchivePtr arc = lzh_test::OpenArchive(drive, archive);
    ASSERT_NE(arc, nullptr) << ArcError;
    EntryList list;
    arc->CollectEntries(*lzh_test::NoSpecs(), list);
    ASSERT_EQ(arc->GetAndClearStatus(), kOk);
    ASSERT_TRUE(list.Head->Details.has_unix_owner);
    FaultHost host;
    if (row.refusal) host.FailFrom(HostCall::kSetOwner, 1, *row.refusal);
    // Asking for the owner the file already has is allowed to anyone.
    list.Head->Details.uid = static_cast<std::uint16_t>(test_support::OwnUserId());
    list.Head->Details.gid = static_cast<std::uint16_t>(test_support::OwnGroupId());
    FileSink sink(FileSink::Stamp::kStoredMetadata, row.owner);
    arc->DecodeEntry(*list.Head, sink, drive.Dos("A.TXT"));
    EXPECT_EQ(arc->GetAndClearStatus(), kOk);
    EXPECT_EQ(drive.ReadFile("A.TXT"), "data");
    EXPECT_EQ(host.Calls(HostCall::kSetOwner), row.owner_calls);
  }
}

}  // namespace
}  // namespace lzh
