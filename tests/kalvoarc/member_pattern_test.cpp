// Member patterns against stored paths, with the answers bsdtar and unzip
// give for the same names.
#include "kalvoarc/member_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(MemberPattern, MatchesAsBsdtar) {
  const struct {
    const char* pattern;
    const char* name;
    bool selects;
  } cases[] = {
      {"changelog*", "CHANGELOG.DEBIAN.GZ", true},  // no 8.3 name part
      {"*.gz", "DOC\\CHANGELOG.DEBIAN.GZ", true},   // "*" crosses directories
      {"*.gz", "DOC\\CHANGELOG.GZ.TXT", false},
      {"doc", "DOC\\README.TXT", true},  // a directory selects its tree
      {"doc/", "DOC\\README.TXT", true},
      {"./doc", "DOC\\README.TXT", true},
      {"do", "DOC\\README.TXT", false},          // only whole directory names
      {"readme.txt", "DOC\\README.TXT", false},  // anchored at the start
      {"doc\\*.txt", "DOC/README.TXT", true},    // either separator on either side
      {"doc/?eadme.txt", "DOC\\README.TXT", true},
      {"doc/?eadme.txt", "DOC\\EADME.TXT", false},  // "?" is exactly one
      {"*", "A\\B\\C", true},
      {"*.*", "README", false},  // no DOS rule for a missing dot
      {"[a-c]*.txt", "BOOK.TXT", true},
      {"[!a-c]*.txt", "BOOK.TXT", false},
      {"[^a-c]*.txt", "DOOR.TXT", true},
      {"[]]x", "]X", true},  // "]" first is a member of the set
      {"[ab", "[AB", true},  // no "]": an ordinary "["
      {"*a*a*a*a*a*b", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
      {"docs\\", "DOCS\\", true},  // a directory entry
      {"", "README", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kalvoarc::PatternSelects(c.pattern, c.name), c.selects)
        << c.pattern << " against " << c.name;
  }
}

}  // namespace
