// "-lh1-" archives made by another archiver (mklzh), through the whole
// engine: text past several model rebuilds, random data, long runs of one
// byte, leading spaces, a member ending exactly on a flush, an empty member,
// several members in a row, 2040 bytes in front, data ending at the end of
// the file, and data cut short. tests/fixtures/regenerate.sh
// made them and checked them against lhasa; expected.txt holds the size and
// CRC-32 of every original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/status.h"
#include "support/engine_door.h"
#include "support/expected_files.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/other_archiver.h"
#include "util/text.h"

namespace lzh {
namespace {

using lzh_test::ArchivePtr;
using test_support::TempDrive;

using test_support::Crc32;
using test_support::Original;

std::string MethodFixture(const std::string& name) {
  return test_support::Fixture("method1/" + name);
}

Original ExpectedOriginal(const std::string& name) {
  return test_support::ExpectedOriginal("method1", name);
}

// What the hooks saw.
std::vector<std::string> reports;
std::vector<std::int32_t> progress;

bool RecordReport(ArchiveEntry& entry, util::String79 /*name*/, LzhArchive& arc) {
  reports.push_back(std::string(entry.Header.Name()) + " " + std::to_string(arc.GetStatus()));
  return true;
}
bool RecordProgress(LzhArchive& /*arc*/, std::int32_t written, std::int32_t /*total*/) {
  progress.push_back(written);
  return true;
}

class Method1ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    progress.clear();
    platform::UseNullOnAllocationFailure();
    drive_.MakeDirectories("OUT");
  }

  ArchivePtr Open(const std::string& bytes) {
    ArchivePtr arc = lzh_test::OpenArchive(drive_, bytes);
    EXPECT_NE(arc, nullptr) << ArcError;
    if (arc == nullptr) return arc;
    arc->SetErrorHook(RecordReport);
    arc->SetProgressHook(RecordProgress);
    arc->SetDestDir(drive_.Dos("OUT"));
    return arc;
  }

  void ExpectOriginal(const std::string& name) {
    SCOPED_TRACE(name);
    const Original original = ExpectedOriginal(name);
    ASSERT_TRUE(drive_.Exists("OUT/" + name));
    const std::string bytes = drive_.ReadFile("OUT/" + name);
    EXPECT_EQ(bytes.size(), original.size);
    EXPECT_EQ(Crc32(bytes), original.crc32);
  }

  // Extracts the first `count` members one by one, without the header walk
  // of Extract, which refuses an archive that has no end marker.
  void ExtractFirst(LzhArchive& arc, int count) {
    std::int32_t pos = arc.FirstHeaderOffset;
    for (int n = 0; n < count; ++n) {
      ArchiveEntry entry;
      ASSERT_TRUE(EngineDoor::ReadHeader(arc, pos, entry.DataOffset, entry.Header))
          << arc.GetStatus();
      EngineDoor::ExtractEntry(arc, entry, drive_.Dos("OUT/" + std::string(entry.Header.Name())));
      reports.push_back(std::string(entry.Header.Name()) + " " + std::to_string(arc.GetStatus()));
      lzh::EngineDoor::SetStatus(arc, kOk);
    }
  }

  TempDrive drive_;
};

TEST_F(Method1ArchiveTest, EveryKindOfMemberDecodesByteExact) {
  ArchivePtr arc = Open(MethodFixture("members.lzh"));
  ASSERT_NE(arc, nullptr);
  arc->Extract(*lzh_test::NoSpecs());
  EXPECT_EQ(arc->GetStatus(), kOk);
  const std::vector<std::string> expected_reports = {"TEXT.TXT 0",   "RANDOM.BIN 0", "RUNS.BIN 0",
                                                     "SPACES.TXT 0", "BLOCK.BIN 0",  "EMPTY.TXT 0"};
  EXPECT_EQ(reports, expected_reports);
  for (const char* name :
       {"TEXT.TXT", "RANDOM.BIN", "RUNS.BIN", "SPACES.TXT", "BLOCK.BIN", "EMPTY.TXT"}) {
    ExpectOriginal(name);
  }
}

TEST_F(Method1ArchiveTest, AMemberEndingOnAFlushStillGetsItsFinalFlush) {
  ArchivePtr arc = Open(MethodFixture("members.lzh"));
  ASSERT_NE(arc, nullptr);
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  ASSERT_TRUE(specs->Add("BLOCK.BIN"));
  arc->Extract(*specs);
  // Every symbol is a literal: two full blocks, then an empty final flush.
  EXPECT_EQ(progress, (std::vector<std::int32_t>{4096, 8192, 8192}));
  ExpectOriginal("BLOCK.BIN");
}

TEST_F(Method1ArchiveTest, AnEmptyMemberMakesOnlyTheFinalFlush) {
  ArchivePtr arc = Open(MethodFixture("members.lzh"));
  ASSERT_NE(arc, nullptr);
  lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
  ASSERT_TRUE(specs->Add("EMPTY.TXT"));
  arc->Extract(*specs);
  EXPECT_EQ(reports, std::vector<std::string>{"EMPTY.TXT 0"});
  EXPECT_EQ(progress, std::vector<std::int32_t>{0});
  ExpectOriginal("EMPTY.TXT");
}

TEST_F(Method1ArchiveTest, DataInFrontAndDataEndingAtTheEndOfTheFile) {
  ArchivePtr arc = Open(MethodFixture("prefix.lzh"));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->FirstHeaderOffset, 2040);
  ExtractFirst(*arc, 2);
  EXPECT_EQ(reports, (std::vector<std::string>{"SPACES.TXT 0", "SHORT.TXT 0"}));
  ExpectOriginal("SPACES.TXT");
  ExpectOriginal("SHORT.TXT");  // its last byte is the file's last byte
}

TEST_F(Method1ArchiveTest, DataCutShortIsAShortReadAndLeavesNoFile) {
  {
    SCOPED_TRACE("cut at the end of the file");
    ArchivePtr arc = Open(MethodFixture("truncated.lzh"));
    ASSERT_NE(arc, nullptr);
    ExtractFirst(*arc, 2);
    EXPECT_EQ(reports, (std::vector<std::string>{"SHORT.TXT 0", "TEXT.TXT 100"}));
    EXPECT_FALSE(drive_.Exists("OUT/TEXT.TXT"));
  }
  {
    SCOPED_TRACE("a packed size too small, the end marker after it");
    reports.clear();
    // The first 2000 bytes of TEXT.TXT's data; the header still promises
    // all 120000 bytes of the original.
    const std::string members = MethodFixture("members.lzh");
    const std::size_t data = 2 + static_cast<unsigned char>(members[0]);
    lzh_test::Member cut("TEXT.TXT", members.substr(data, 2000));
    cut.method = '1';
    cut.original_size = 120000;
    ArchivePtr arc = Open(lzh_test::ArchiveBytes({cut}));
    ASSERT_NE(arc, nullptr);
    arc->Extract(*lzh_test::NoSpecs());
    EXPECT_EQ(reports, std::vector<std::string>{"TEXT.TXT 100"});
    EXPECT_FALSE(drive_.Exists("OUT/TEXT.TXT"));
    // Stopped within a few blocks of the data, not after 120000 bytes.
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 20000);
  }
}

TEST_F(Method1ArchiveTest, SameBytesAsLhasa) {
  SKIP_WITHOUT_OTHER_ARCHIVER();
  drive_.WriteFile("MEMBERS.LZH", MethodFixture("members.lzh"));
  ASSERT_TRUE(
      test_support::ExtractWithOtherArchiver(drive_.Host("MEMBERS.LZH"), drive_.Host("LHASA")));
  ArchivePtr arc = Open(MethodFixture("members.lzh"));
  ASSERT_NE(arc, nullptr);
  arc->Extract(*lzh_test::NoSpecs());
  for (const char* name :
       {"TEXT.TXT", "RANDOM.BIN", "RUNS.BIN", "SPACES.TXT", "BLOCK.BIN", "EMPTY.TXT"}) {
    const std::string theirs = test_support::OtherArchiverOutput(drive_.Host("LHASA"), name);
    EXPECT_TRUE(drive_.ReadFile(std::string("OUT/") + name) == theirs) << name;
  }
}

}  // namespace
}  // namespace lzh
