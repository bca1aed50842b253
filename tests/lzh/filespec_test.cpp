/*
 * Tests the wildcard patterns that select archive members, from parsing through matching to
 * sorting. Add turns a pattern into an element of a linked list, with directory, name and
 * extension held apart in upper case and "*" written out as "?". Matches puts a whole member name
 * against the list, while MatchesSplit puts a name already cut into parts against one element.
 * Expected results mostly sit in tables whose rows are named in failures through SCOPED_TRACE. The
 * last test makes allocations fail and checks that the list and the allocation count stay as they
 * were.
 */
#include "lzh/filespec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "platform/memory.h"

namespace lzh {
namespace {

using ListPtr = platform::Owned<FileSpecList>;

// Call this only while no allocation failure is armed: Init gives null when its allocation fails,
// and the list is used at once.
ListPtr MakeList(std::initializer_list<std::string_view> patterns) {
  ListPtr list(FileSpecList::Init());
  for (const std::string_view pattern : patterns) EXPECT_TRUE(list->Add(pattern));
  return list;
}

// A "*" fills the rest of its field with "?", so "T*X.T*X" becomes "T" plus seven in the name of 8
// and "T" plus two in the extension of 3. The split is at the first dot, which is why "A.B.C" has
// the extension "B.C".
TEST(FileSpecTest, AddWritesPatternsOutInUpperCase) {
  struct Row {
    std::string_view pattern, dir, name, ext;
  };
  const Row rows[] = {
      {"DOCS\\*.TXT", "DOCS\\", "????????", "TXT"},
      {"docs/api/read??.*", "DOCS\\API\\", "READ??", "???"},
      {"*", "", "????????", "???"},      // no dot: any name, any extension
      {"READ*", "", "READ????", "???"},  // likewise with a fixed start
      {"README", "", "README", ""},      // a plain name has no extension
      {"README.", "", "README", ""},
      {"T*X.T*X", "", "T???????", "T??"},  // what follows "*" is not looked at
      {"A.B.C", "", "A", "B.C"},
      {"LONGFILENAME.TEXT", "", "LONGFILE", "TEX"},
      {"C:*.*", "C:", "????????", "???"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    ListPtr list = MakeList({row.pattern});
    ASSERT_NE(list->Head, nullptr);
    EXPECT_EQ(list->Head->Dir->View(), row.dir);
    EXPECT_EQ(list->Head->Name.View(), row.name);
    EXPECT_EQ(list->Head->Ext.View(), row.ext);
  }
}

TEST(FileSpecTest, MatchesSplitComparesWidthsAndPositions) {
  // Left empty so that only the name and the extension decide.
  util::ShortString<67> any_dir;
  FileSpec spec;
  spec.Dir = &any_dir;
  struct Row {
    std::string_view name_pattern, ext_pattern, name, ext;
    bool accepted;
  };
  const Row rows[] = {
      {"AB??", "???", "AB", "", true},
      {"AB??", "???", "ABC", "", true},
      {"AB??", "???", "ABCD", "", true},
      {"AB??", "???", "A", "", false},  // the pattern's "B" meets character 0
      {"AB??", "???", "ABCDE", "", false},
      {"AB??", "???", "XBCD", "", false},
      {"ABC", "???", "ABC", "", true},
      {"ABC", "???", "AB", "", false},
      {"????????", "???", "", "", true},
      {"????????", "???", "ANYNAME", "ABC", true},
      {"", "???", "", "", true},
      {"", "???", "A", "", false},
      {"?", "", "A", "", true},  // an empty extension pattern: no extension only
      {"?", "", "A", "T", false},
      {"?", "TX?", "A", "TX", true},
      {"?", "TX?", "A", "T", false},
      {"?", "TX?", "A", "TXTX", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name_pattern) + "." + std::string(row.ext_pattern) + " / " +
                 std::string(row.name) + "." + std::string(row.ext));
    spec.Name = row.name_pattern;
    spec.Ext = row.ext_pattern;
    EXPECT_EQ(spec.MatchesSplit("", row.name, row.ext), row.accepted);
  }
}

TEST(FileSpecTest, DirectoryMustMatchExactlyUnlessEmpty) {
  util::ShortString<67> docs("DOCS\\");
  FileSpec spec;
  spec.Dir = &docs;
  spec.Name = "????????";
  spec.Ext = "???";
  EXPECT_TRUE(spec.MatchesSplit("DOCS\\", "A", "TXT"));
  EXPECT_FALSE(spec.MatchesSplit("", "A", "TXT"));
  EXPECT_FALSE(spec.MatchesSplit("DOCS\\SUB\\", "A", "TXT"));
  EXPECT_FALSE(spec.MatchesSplit("DOC", "A", "TXT"));
}

TEST(FileSpecTest, MatchesMemberNames) {
  struct Row {
    // The arrays behind these lists live as long as rows, because rows is a brace-initialized
    // plain array. In a std::vector<Row> filled from braces they would be gone before the loop
    // ran.
    std::initializer_list<std::string_view> patterns;
    std::string_view member;
    bool accepted;
  };
  const Row rows[] = {
      {{}, "", true},
      {{}, "ANY/WHERE.BIN", true},
      {{"*.*"}, "DOCS/DEEP/ANY.TXT", true},
      {{"DOCS\\*.*"}, "DOCS/A.TXT", true},
      {{"DOCS\\*.*"}, "docs\\b", true},
      {{"DOCS\\*.*"}, "A.TXT", false},
      {{"DOCS\\*.*"}, "DOCS\\SUB\\A.TXT", false},
      {{"README"}, "README", true},
      {{"README"}, "README.", true},
      {{"README"}, "README.TXT", false},
      {{"README"}, "READ", false},
      {{"*.TXT"}, "X.TXT", true},
      {{"*.TXT"}, "x.txtx", true},  // the split keeps four characters, dot included
      {{"*.TXT"}, "X.TX", false},
      {{"*.TXT"}, "X", false},
      {{"A.B.C"}, "a.b.c", true},
      {{"*.PRO"}, ".PROFILE", true},
      {{"*.BAT", "*.TXT"}, "X.TXT", true},  // the second element accepts
      {{"*.BAT", "*.EXE"}, "X.TXT", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    ListPtr list = MakeList(row.patterns);
    EXPECT_EQ(list->Matches(row.member), row.accepted);
  }
}

TEST(FileSpecTest, SplitPathCutsEachPart) {
  util::ShortString<67> dir;
  util::ShortString<8> name;
  // One more than the three characters of an extension, since SplitPath leaves the dot on it.
  util::ShortString<4> ext;
  SplitPath("C:\\DOCS\\LONGFILENAME.TEXT", dir, name, ext);
  EXPECT_EQ(dir.View(), "C:\\DOCS\\");
  EXPECT_EQ(name.View(), "LONGFILE");
  EXPECT_EQ(ext.View(), ".TEX");
  // 70 letters and the backslash make 71 characters, of which dir keeps 67.
  const std::string long_dir(70, 'D');
  SplitPath(long_dir + "\\X.Y", dir, name, ext);
  EXPECT_EQ(dir.Length(), 67u);
  EXPECT_EQ(name.View(), "X");  // the split goes on after the whole directory part
  EXPECT_EQ(ext.View(), ".Y");
}

TEST(FileSpecTest, SortIsAscendingAndMovesContentsNotLinks) {
  ListPtr list = MakeList({"B\\X.Y", "B\\X.Y", "A\\X.Y", "A\\W.Z", "A\\W.Y"});
  FileSpec* const links[] = {list->Head, list->Head->Next, list->Head->Next->Next};
  // Equal keys read the same, so the address in Dir is what tells the two B elements apart after
  // the sort.
  const util::ShortString<67>* const first_b = list->Head->Dir;
  const util::ShortString<67>* const second_b = list->Head->Next->Dir;
  list->Sort();
  EXPECT_EQ(list->Head, links[0]);
  EXPECT_EQ(list->Head->Next, links[1]);
  EXPECT_EQ(list->Head->Next->Next, links[2]);
  const char* const expected[][3] = {{"A\\", "W", "Y"},
                                     {"A\\", "W", "Z"},
                                     {"A\\", "X", "Y"},
                                     {"B\\", "X", "Y"},
                                     {"B\\", "X", "Y"}};
  const FileSpec* spec = list->Head;
  for (const auto& key : expected) {
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->Dir->View(), key[0]);
    EXPECT_EQ(spec->Name.View(), key[1]);
    EXPECT_EQ(spec->Ext.View(), key[2]);
    spec = spec->Next;
  }
  // Not stable: the two equal B keys come out in reverse order.
  EXPECT_EQ(list->Head->Next->Next->Next->Dir, second_b);
  EXPECT_EQ(list->Head->Next->Next->Next->Next->Dir, first_b);
}

TEST(FileSpecTest, SortOfThreeReversesEqualKeys) {
  ListPtr list = MakeList({"B\\X.Y", "B\\X.Y", "A\\X.Y"});
  const util::ShortString<67>* const c1 = list->Head->Dir;
  const util::ShortString<67>* const c2 = list->Head->Next->Dir;
  const util::ShortString<67>* const c3 = list->Head->Next->Next->Dir;
  list->Sort();
  // The same order results from exchanging the contents of the first and last elements and leaving
  // the middle one alone.
  EXPECT_EQ(list->Head->Dir, c3);
  EXPECT_EQ(list->Head->Next->Dir, c2);
  EXPECT_EQ(list->Head->Next->Next->Dir, c1);
}

TEST(FileSpecTest, EveryAllocationCanFailWithoutLeaking) {
  platform::UseNullOnAllocationFailure();
  // Taken before the first list exists, so that the balance at the end covers the Init and Add
  // calls below.
  const std::int64_t before = platform::OutstandingAllocations();
  platform::FailAllocationAfter(1);
  EXPECT_EQ(FileSpecList::Init(), nullptr);
  platform::FailAllocationAfter(0);

  // Add makes at least two allocations, and each pass fails a different one. The list is built
  // before the failure is armed, so the count starts with Add's own first allocation.
  for (std::uint64_t nth = 1; nth <= 2; ++nth) {
    SCOPED_TRACE(nth);
    ListPtr list = MakeList({"FIRST.TXT"});
    platform::FailAllocationAfter(nth);
    EXPECT_FALSE(list->Add("SECOND.TXT"));
    platform::FailAllocationAfter(0);
    EXPECT_EQ(list->Head, list->Tail);  // unchanged
    EXPECT_TRUE(list->Matches("FIRST.TXT"));
    EXPECT_FALSE(list->Matches("SECOND.TXT"));
  }
  EXPECT_EQ(platform::OutstandingAllocations(), before);
}

}  // namespace
}  // namespace lzh
