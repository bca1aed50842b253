#pragma once
// Member selection as archivers on Unix do it (bsdtar, unzip): a
// shell-style pattern against the whole stored path. "*" is any run of
// characters, "/" included, "?" one character, "[...]" one of a set ("!"
// or "^" first negates it, "a-z" is a range). "\" and "/" both separate
// directories, ASCII letters match either case (the names come from DOS),
// and a pattern that matches a directory selects everything under it.

#include <string_view>

namespace kalvoarc {

// Whether `pattern` selects the member stored as `name`; both code page 437.
bool PatternSelects(std::string_view pattern, std::string_view name);

}  // namespace kalvoarc
