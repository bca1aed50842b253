#include "kalvoarc/member_pattern.h"

#include <cstddef>

namespace kalvoarc {
namespace {

char Folded(char c) {
  if (c == '\\') return '/';
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// A path without its leading "/" and "./" and its trailing "/": "./DOCS/"
// and "DOCS" name the same member, as in bsdtar.
std::string_view Trimmed(std::string_view path) {
  for (;;) {
    if (!path.empty() && Folded(path.front()) == '/') {
      path.remove_prefix(1);
    } else if (path.size() >= 2 && path[0] == '.' && Folded(path[1]) == '/') {
      path.remove_prefix(2);
    } else {
      break;
    }
  }
  while (!path.empty() && Folded(path.back()) == '/') path.remove_suffix(1);
  return path;
}

// Matches `c` against the set that starts after the "[" at `pattern[at]`;
// `at` is left after the closing "]". False with `at` unchanged when the
// set has no "]": the "[" is then an ordinary character.
bool SetHolds(std::string_view pattern, std::size_t& at, char c, bool& holds) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  const std::size_t first = i;
  for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
    const char low = Folded(pattern[i]);
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = Folded(pattern[i + 2]);
      i += 2;
    }
    if (c >= low && c <= high) found = true;
  }
  if (i >= pattern.size()) return false;
  at = i + 1;
  holds = found != negated;
  return true;
}

// Whether the pattern character at `p` takes the name character `c`;
// advances `p` past it.
bool Takes(std::string_view pattern, std::size_t& p, char c) {
  if (pattern[p] == '[') {
    bool holds = false;
    if (SetHolds(pattern, p, c, holds)) return holds;
  }
  const bool same = pattern[p] == '?' || Folded(pattern[p]) == c;
  ++p;
  return same;
}

}  // namespace

// Greedy matching with a return to the last "*": linear in the name per
// star, never exponential. The pattern may end where the name reaches a
// directory separator, which selects what is under a directory.
bool PatternSelects(std::string_view pattern, std::string_view name) {
  pattern = Trimmed(pattern);
  name = Trimmed(name);
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // just after the last "*"
  std::size_t star_n = 0;                     // where that "*"'s run ends
  for (;;) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_n = n;
      continue;
    }
    if (p == pattern.size() && (n == name.size() || Folded(name[n]) == '/')) return true;
    if (n < name.size() && p < pattern.size()) {
      std::size_t next = p;
      if (Takes(pattern, next, Folded(name[n]))) {
        p = next;
        ++n;
        continue;
      }
    }
    if (star == std::string_view::npos || star_n >= name.size()) return false;
    p = star;
    n = ++star_n;
  }
}

}  // namespace kalvoarc
