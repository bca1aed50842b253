// Which methods an archive type decodes: the engine's default, the
// installer's, knows stored and "-lh1-" members by their method letter; an
// archive type that asks for every described method decodes the others
// through the same pass, sinks and CRC check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "platform/status.h"
#include "support/host_files.h"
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

}  // namespace
}  // namespace lzh
