// The member list of one extraction: kept in archive order across its
// blocks, small and large; a block that cannot come leaves the list as it
// was; a long path and a comment are kept apart from the entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lzh/archive.h"
#include "platform/memory.h"

namespace lzh {
namespace {

HeaderRecord Named(const std::string& name) {
  HeaderRecord header;
  header.bytes[21] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), header.bytes.begin() + HeaderRecord::kNameOffset);
  return header;
}

std::string NameOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%05d.TXT", i);
  return name;
}

class EntryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseNullOnAllocationFailure();
    platform::FailAllocationAfter(0);
    outstanding_ = platform::OutstandingAllocations();
  }
  void TearDown() override {
    platform::FailAllocationAfter(0);
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding_);
  }
  std::int64_t outstanding_ = 0;
};

// 8 + 16 + ... + 512 entries fill the small blocks; the next comes from a
// large one.
constexpr int kInSmallBlocks = 1016;

TEST_F(EntryListTest, ThousandsOfEntriesStayInOrderAndAFailedBlockChangesNothing) {
  EntryList list;
  const int count = kInSmallBlocks + 3000;
  for (int i = 0; i < count; ++i) {
    if (i == kInSmallBlocks) {
      platform::FailAllocationAfter(1);
      EXPECT_FALSE(list.Add(Named("LOST"), -1));
      EXPECT_EQ(list.Count, static_cast<std::uint32_t>(kInSmallBlocks));
      EXPECT_EQ(list.Tail->Header.Name(), NameOf(i - 1));
      EXPECT_EQ(list.Tail->Next, nullptr);
    }
    ASSERT_TRUE(list.Add(Named(NameOf(i)), i)) << i;
  }
  EXPECT_EQ(list.Count, static_cast<std::uint32_t>(count));
  int i = 0;
  for (const ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next, ++i) {
    ASSERT_EQ(entry->Header.Name(), NameOf(i));
    ASSERT_EQ(entry->DataOffset, i);
  }
  EXPECT_EQ(i, count);
}

TEST_F(EntryListTest, LongPathAndCommentAreKeptApart) {
  const std::string whole(300, 'p');
  struct Row {
    const char* what;
    bool name_cut;
    const char* comment;
    std::string whole_name;
    std::string comment_kept;
  };
  const Row rows[] = {
      {"neither", false, "", "SHORT", ""},
      {"comment only", false, "said so", "SHORT", "said so"},
      {"long path only", true, "", whole, ""},
      {"both", true, "said so", whole, "said so"},
  };
  EntryList list;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeaderDetails details;
    details.name_cut = row.name_cut;
    details.comment = row.comment;
    ASSERT_TRUE(list.Add(Named("SHORT"), 0, details, row.name_cut ? whole : std::string()));
    EXPECT_EQ(list.Tail->WholeName(), row.whole_name);
    EXPECT_EQ(list.Tail->Comment(), row.comment_kept);
  }
  // The room for a path and comment is the entry's first request: when it
  // fails, nothing is added.
  platform::FailAllocationAfter(1);
  HeaderDetails details;
  details.comment = "lost";
  EXPECT_FALSE(list.Add(Named("LOST"), 0, details));
  EXPECT_EQ(list.Count, 4u);
}

}  // namespace
}  // namespace lzh
