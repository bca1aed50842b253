#include "util/folded_name_set.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

TEST(FoldedNameSetTest, NamesEqualButForAsciiCaseAreOne) {
  struct Row {
    const char* first;
    std::string second;
    bool same;
  };
  const Row rows[] = {
      {"B:\\DIR\\README.TXT", "b:\\dir\\readme.txt", true},
      {"B:\\Mixed.Txt", "B:\\mIXED.tXT", true},
      {"B:\\A", "B:\\A ", false},               // a longer name is another
      {"B:\\AB", "B:\\A", false},               // and so is a prefix
      {"B:\\\x81.TXT", "B:\\\x9A.TXT", false},  // CP437 u and U umlaut: DOS keeps them apart
      {"B:\\@[`{", "B:\\@[`{", true},           // the bytes around the letters are no letters
      {"B:\\@", "B:\\`", false},
      {"B:\\[", "B:\\{", false},
      {"", std::string(), true},
      {"B:\\X", std::string("B:\\X\0", 5), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    FoldedNameSet set;
    EXPECT_TRUE(set.Insert(row.first));
    EXPECT_EQ(set.Insert(row.second), !row.same);
    EXPECT_EQ(set.Size(), row.same ? 1u : 2u);
  }
}

// Many names move the table several times: each stays found, in any case,
// and none is taken twice.
TEST(FoldedNameSetTest, EveryNameStaysFoundAsTheTableGrows) {
  FoldedNameSet set;
  constexpr int kNames = 20000;
  const auto name = [](int i) { return "b:\\dir\\m" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < kNames; ++i) ASSERT_TRUE(set.Insert(name(i))) << i;
  EXPECT_EQ(set.Size(), static_cast<std::size_t>(kNames));
  for (int i = 0; i < kNames; ++i) {
    std::string upper = name(i);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    ASSERT_FALSE(set.Insert(upper)) << i;
  }
  EXPECT_EQ(set.Size(), static_cast<std::size_t>(kNames));
  EXPECT_TRUE(set.Insert(name(kNames)));
}

}  // namespace
}  // namespace util
