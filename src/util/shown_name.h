#pragma once
// Host names as they may reach a terminal, in both programs' messages.

#include <string>
#include <string_view>

namespace util {

// `name` with control bytes (C0, DEL, C1) and bytes that are no UTF-8
// shown as escapes, as "ls -b" shows them ("\e", "\n", "\302\233"), so that
// no name can move the cursor, set a title or change the colours.
std::string ShownHostName(std::string_view name);

}  // namespace util
