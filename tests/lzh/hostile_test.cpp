// Hostile archives through a whole extraction into T:\DEST: names, header
// sizes and member sizes that no archiver writes, truncation and bit flips.
// Whatever the bytes, every run ends with the engine's own status, leaves
// nothing outside the destination, leaves the archive as it was, closes the
// output file and releases every block it obtained.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/status.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"
#include "util/cp437.h"

namespace lzh {
namespace {

using lzh_test::ArchiveBytes;
using lzh_test::ArchivePtr;
using lzh_test::Member;
using test_support::TempDrive;

std::string HostileFixture(std::string_view name) {
  return test_support::Fixture("hostile/" + std::string(name));
}

std::string InstallerFixture() { return test_support::Fixture("installer/KALVOR.CMP"); }

// The members of small.lzh, as made by its script.
const std::string kSmallText = "Kalvor dials, captures and dials again: dials, captures.\r\n";
const std::string kSmallRaw = "stored!";

// The checksum as the reader forms it from the record: header bytes 2 to
// H - 1 and the two CRC bytes, whatever H says about the name.
void SetRecordChecksum(std::string& archive, std::size_t at) {
  const auto size = static_cast<unsigned char>(archive[at]);
  const auto name_length = static_cast<unsigned char>(archive[at + 21]);
  unsigned sum = static_cast<unsigned char>(archive[at + 22 + name_length]) +
                 static_cast<unsigned char>(archive[at + 23 + name_length]);
  const std::size_t end = std::min<std::size_t>(at + size, at + 22 + name_length);
  for (std::size_t i = at + 2; i < end; ++i) sum += static_cast<unsigned char>(archive[i]);
  archive[at + 1] = static_cast<char>(sum & 0xFF);
}

std::string WithHeaderSize(const Member& member, std::uint8_t size, bool record_checksum) {
  std::string archive = ArchiveBytes({member});
  archive[0] = static_cast<char>(size);
  if (record_checksum) SetRecordChecksum(archive, 0);
  return archive;
}

Member Stored(std::string name, std::string data = "data") {
  return Member(std::move(name), std::move(data));
}

Member WithPacked(std::int32_t packed) {
  Member member = Stored("A.TXT");
  member.packed_size = packed;
  return member;
}

Member WithOriginal(std::int32_t original, char method = '0') {
  Member member = Stored("A.TXT");
  member.original_size = original;
  member.method = method;
  return member;
}

// The first member of KALVOR.CMP (-lh1-, 19200 bytes) with another size.
std::string InstallerManualWithOriginal(std::int32_t original) {
  std::string archive = InstallerFixture();
  for (int i = 0; i < 4; ++i)
    archive[11 + i] = static_cast<char>((static_cast<std::uint32_t>(original) >> (8 * i)) & 0xFF);
  lzh_test::FixChecksum(archive, 0);
  return archive;
}

struct Outcome {
  bool opened = false;
  std::uint16_t status = 0;
  std::vector<std::string> dest;  // what DEST holds afterwards, relative to it
};

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseNullOnAllocationFailure(); }

  // Extracts `archive` into T:\DEST with no error hook, so that the first
  // failing member stops the run and its code stays in Status. `staged`
  // files and directories (relative to the drive) exist beforehand.
  Outcome Run(const std::string& archive, std::uint16_t options = 0) {
    Outcome outcome;
    std::filesystem::remove_all(drive_.Host("DEST"));
    drive_.MakeDirectories("DEST");
    std::vector<std::string> before = drive_.Contents();
    before.push_back("ARCHIVE.LZH");
    const std::int64_t outstanding = platform::OutstandingAllocations();
    const std::size_t descriptors = test_support::OpenDescriptorCount();
    {
      ArchivePtr arc = lzh_test::OpenArchive(drive_, archive);
      if (arc != nullptr) {
        outcome.opened = true;
        arc->SetOptions(options);
        arc->SetDestDir(drive_.Dos("DEST"));
        lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
        arc->Extract(*specs);
        outcome.status = arc->GetStatus();
      } else {
        EXPECT_EQ(ArcError, kNoHeader);
      }
    }
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding) << "a block was not released";
    EXPECT_EQ(test_support::OpenDescriptorCount(), descriptors) << "a file was left open";
    platform::TakeIoResult();  // a short name read may be left pending by a refused header
    EXPECT_EQ(drive_.ReadFile("ARCHIVE.LZH"), archive) << "the archive was changed";
    for (const std::string& path : drive_.Contents()) {
      if (path.rfind("DEST/", 0) == 0) {
        outcome.dest.push_back(path.substr(5));
      } else {
        EXPECT_NE(std::find(before.begin(), before.end(), path), before.end())
            << "written outside: " << path;
      }
    }
    return outcome;
  }

  TempDrive drive_;
};

struct Row {
  const char* name;
  std::string archive;
  std::uint16_t status;
  std::vector<std::string> dest;
  std::uint16_t options = 0;
};

std::string Utf8(std::string_view cp437) {
  std::string out;
  util::AppendCp437AsUtf8(cp437, out);
  return out;
}

TEST_F(HostileTest, ArchiveTable) {
  // T:\DEST\ takes 8 of the 79 characters of a path.
  const std::string name71(71, 'N');
  const std::string cut_alike =
      ArchiveBytes({Stored(name71 + "1.TXT", "first"), Stored(name71 + "2.TXT", "second")});
  std::string name_beyond_file = ArchiveBytes({Stored(std::string(60, 'L'))});
  name_beyond_file.resize(22 + 10);
  std::string back_to_first = ArchiveBytes({Stored("A.TXT"), WithPacked(-(24 + 5) - 29)});
  std::string header_size_255 = ArchiveBytes({Stored("A.TXT")});
  header_size_255[0] = static_cast<char>(255);
  header_size_255 += std::string(300, 'x');

  const Row rows[] = {
      // Names that do not fit.
      {"name length 80", ArchiveBytes({Stored(std::string(80, 'L'))}), kBadHeader, {}},
      {"name runs past the end of the file", name_beyond_file, kBadHeader, {}},
      {"name longer than its header size says",
       WithHeaderSize(Stored(std::string(40, 'L')), 22 + 5, true),
       kBadHeader,
       {}},
      // Header sizes: 0 ends the archive at once; one too small for the name
      // and CRC is refused even with a checksum that matches its range.
      {"header size 0", WithHeaderSize(Stored("A.TXT"), 0, false), kNothingCollected, {}},
      {"header size 1, checksum of the CRC alone",
       WithHeaderSize(Stored("A.TXT"), 1, true),
       kBadHeader,
       {}},
      {"header size 21, record checksum",
       WithHeaderSize(Stored("A.TXT"), 21, true),
       kBadHeader,
       {}},
      {"header size 21, archiver's checksum",
       WithHeaderSize(Stored("A.TXT"), 21, false),
       kBadHeader,
       {}},
      {"header size 104", WithHeaderSize(Stored("A.TXT"), 104, false), kBadHeader, {}},
      {"header size 255", header_size_255, kBadHeader, {}},
      // Packed sizes steer the walk.
      {"packed size -1", ArchiveBytes({WithPacked(-1)}), kBadHeader, {}},
      {"packed size that stays in place", ArchiveBytes({WithPacked(-(24 + 5))}), kBadHeader, {}},
      {"packed size back to the first header", back_to_first, kBadHeader, {}},
      {"packed size 2^31 - 1", ArchiveBytes({WithPacked(0x7FFFFFFF)}), kBadHeader, {}},
      // Original sizes steer the decoders; the CRC of nothing is not the data's.
      {"stored, original size -1", ArchiveBytes({WithOriginal(-1)}), kCrcMismatch, {"A.TXT"}},
      {"stored, original size -2^31",
       ArchiveBytes({WithOriginal(INT32_MIN)}),
       kCrcMismatch,
       {"A.TXT"}},
      {"-lh1-, original size -1", ArchiveBytes({WithOriginal(-1, '1')}), kCrcMismatch, {"A.TXT"}},
      {"stored, original size 2^31 - 1", ArchiveBytes({WithOriginal(0x7FFFFFFF)}), kShortRead, {}},
      {"-lh1-, original size 2^31 - 1", InstallerManualWithOriginal(0x7FFFFFFF), kShortRead, {}},
      {"-lh1- noise", ArchiveBytes({WithOriginal(100000, '1')}), kShortRead, {}},
      // Names the host must take as they come.
      {"control bytes and bytes above 127",
       ArchiveBytes({Stored("\x01\x1b[2J\x7f\x80\xe9\xff.TXT")}),
       kOk,
       {Utf8("\x01\x1b[2J\x7f\x80\xe9\xff.TXT")}},
      {"a code 0 in the name, flat",
       ArchiveBytes({Stored(std::string("A\0B.TXT", 7))}),
       kOk,
       {"B.TXT"}},
      {"a code 0 in the name, keeping directories",
       ArchiveBytes({Stored(std::string("A\0B.TXT", 7))}),
       kOk,
       {"A"},
       KeepDirs},
      {"a name of code 0 alone", ArchiveBytes({Stored(std::string(1, '\0'))}), kCannotCreate, {}},
      {"an empty name", ArchiveBytes({Stored("")}), kCannotCreate, {}},
      // The drive of the destination itself, rooted and drive-relative.
      {"T:\\ rooted, flat", ArchiveBytes({Stored("T:\\EVIL.TXT")}), kOk, {"EVIL.TXT"}},
      {"T:\\ rooted, keeping directories",
       ArchiveBytes({Stored("T:\\EVIL.TXT")}),
       kOk,
       {"EVIL.TXT"},
       KeepDirs},
      {"T:.. , keeping directories",
       ArchiveBytes({Stored("T:..\\..\\EVIL.TXT")}),
       kOk,
       {"EVIL.TXT"},
       KeepDirs},
      {"UNC name, keeping directories",
       ArchiveBytes({Stored("\\\\HOST\\SHARE\\EVIL.TXT")}),
       kOk,
       {"HOST", "HOST/SHARE", "HOST/SHARE/EVIL.TXT"},
       KeepDirs},
      {"parents only, flat", ArchiveBytes({Stored("..\\..\\..")}), kCannotCreate, {}},
      {"parents only, keeping directories",
       ArchiveBytes({Stored("../../..")}),
       kCannotCreate,
       {},
       KeepDirs},
      // Two names that are one after the cut to 79 characters of a path or
      // to the 64 of a bare name: the second fails, the first keeps its file.
      {"same after the 79-character cut", cut_alike, kSameFileAsEarlier, {name71}, KeepDirs},
      {"same after the 64-character cut",
       ArchiveBytes({Stored(std::string(64, 'N') + "1", "first"),
                     Stored(std::string(64, 'N') + "2", "second")}),
       kSameFileAsEarlier,
       {std::string(64, 'N')}},
      // A cut name that collides with nothing is written under it.
      {"cut, alone",
       ArchiveBytes({Stored(std::string(64, 'N') + "1", "only")}),
       kOk,
       {std::string(64, 'N')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = Run(row.archive, row.options);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.dest, row.dest);
  }
  // The earlier of two colliding members keeps its file, whole.
  Run(cut_alike, KeepDirs);
  EXPECT_EQ(drive_.ReadFile("DEST/" + name71), "first");
}

TEST_F(HostileTest, SomethingAlreadyAtTheOutputPath) {
  const std::string archive = ArchiveBytes({Stored("ONE.TXT", "new")});
  for (const bool keep_dirs : {false, true}) {
    SCOPED_TRACE(keep_dirs ? "keeping directories" : "flat");
    const std::uint16_t options = keep_dirs ? KeepDirs : 0;

    // A directory of that name, with a file in it: refused, both untouched.
    std::filesystem::remove_all(drive_.Host("DEST"));
    drive_.MakeDirectories("DEST/ONE.TXT");
    drive_.WriteFile("DEST/ONE.TXT/INSIDE.TXT", "mine");
    ArchivePtr arc = lzh_test::OpenArchive(drive_, archive);
    ASSERT_NE(arc, nullptr);
    arc->SetOptions(options);
    arc->SetDestDir(drive_.Dos("DEST"));
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    arc->Extract(*specs);
    EXPECT_EQ(arc->GetStatus(), kCannotCreate);
    EXPECT_EQ(drive_.ReadFile("DEST/ONE.TXT/INSIDE.TXT"), "mine");

    // A read-only file: refused (even for root, as DOS would), unchanged.
    std::filesystem::remove_all(drive_.Host("DEST"));
    drive_.MakeDirectories("DEST");
    drive_.WriteFile("DEST/ONE.TXT", "mine");
    ASSERT_TRUE(test_support::ChangeMode(drive_.Host("DEST/ONE.TXT"), 0444));
    arc = lzh_test::OpenArchive(drive_, archive);
    ASSERT_NE(arc, nullptr);
    arc->SetOptions(options);
    arc->SetDestDir(drive_.Dos("DEST"));
    arc->Extract(*specs);
    EXPECT_EQ(arc->GetStatus(), kCannotCreate);
    EXPECT_EQ(drive_.ReadFile("DEST/ONE.TXT"), "mine");
    // Writable again, so that the next round can remove it (Windows removes
    // no read-only file).
    ASSERT_TRUE(test_support::ChangeMode(drive_.Host("DEST/ONE.TXT"), 0644));
  }
}

// Every proper prefix of an archive lacks its end marker, so the walk fails
// and nothing at all is extracted, wherever the cut falls.
TEST_F(HostileTest, TruncationAtEveryByte) {
  for (const auto& [name, archive] : {std::pair{"stored", test_support::Fixture("lzh/three.lzh")},
                                      std::pair{"-lh1- and stored", InstallerFixture()}}) {
    for (std::size_t cut = 0; cut < archive.size(); ++cut) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const Outcome outcome = Run(archive.substr(0, cut));
      if (outcome.opened) {
        EXPECT_TRUE(outcome.status == kShortRead || outcome.status == kBadHeader ||
                    outcome.status == kNothingCollected)
            << outcome.status;
      }
      EXPECT_TRUE(outcome.dest.empty());
      if (HasFailure()) return;
    }
  }
}

// A -lh1- member whose data is cut short but whose header and end marker are
// whole: the decoder meets the end of its data. It may still finish when
// only the last bits went; otherwise the member fails and its file goes.
TEST_F(HostileTest, MemberDataCutAtEveryByte) {
  const std::string archive = HostileFixture("small.lzh");
  const std::size_t name_length = static_cast<unsigned char>(archive[21]);
  const std::size_t data_start = 24 + name_length;
  const std::size_t packed = static_cast<unsigned char>(archive[7]);
  for (std::size_t keep = 0; keep < packed; ++keep) {
    SCOPED_TRACE("data bytes kept: " + std::to_string(keep));
    std::string cut = archive.substr(0, data_start + keep) + std::string(1, '\0');
    cut[7] = static_cast<char>(keep);
    lzh_test::FixChecksum(cut, 0);
    const Outcome outcome = Run(cut);
    ASSERT_TRUE(outcome.opened);
    if (outcome.status == kOk) {
      EXPECT_EQ(drive_.ReadFile("DEST/TEXT.TXT"), kSmallText);
    } else if (outcome.status == kCrcMismatch) {
      EXPECT_GE(drive_.ReadFile("DEST/TEXT.TXT").size(), kSmallText.size());
    } else {
      EXPECT_EQ(outcome.status, kShortRead);
      EXPECT_TRUE(outcome.dest.empty());
    }
    if (HasFailure()) return;
  }
}

// One bit of the archive flipped, for every bit: headers, data and the end
// marker. A run may fail in many ways, but what it reports as extracted is
// never wrong.
TEST_F(HostileTest, EveryBitFlipped) {
  const std::string archive = HostileFixture("small.lzh");
  for (std::size_t bit = 0; bit < archive.size() * 8; ++bit) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    std::string flipped = archive;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    const Outcome outcome = Run(flipped);
    if (!outcome.opened) continue;
    const std::uint16_t allowed[] = {
        kOk,          kShortRead,   kBadHeader, kNothingCollected, kUnknownMethod,
        kCrcMismatch, kCannotCreate};
    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), outcome.status), std::end(allowed))
        << outcome.status;
    if (outcome.status == kOk) {
      for (const std::string& name : outcome.dest) {
        const std::string& expected = name == "TEXT.TXT" ? kSmallText : kSmallRaw;
        EXPECT_EQ(drive_.ReadFile("DEST/" + name), expected) << name;
      }
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace lzh
