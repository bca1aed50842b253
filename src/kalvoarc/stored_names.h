#pragma once
// The names kalvoarc stores: a host path made a member path, by the rules
// of the header level it is written at. Level 0 is the installer's DOS
// world (code page 437, DOS's characters and device names); levels 1 and 2
// store the name in the chosen encoding, and level 2 keeps what a Unix
// host allows, except what the format itself gives a meaning to.

#include <string>
#include <string_view>

#include "util/name_encoding.h"

namespace kalvoarc {

// The names of levels 1 and 2 are written in the encoding --names gives
// (UTF-8 for auto), in the reader's terms (util::NameEncoding), so that
// kalvoarc reads back with the same --names what it wrote.
struct NameRules {
  int level = 0;
  util::NameEncoding encoding = util::NameEncoding::kUtf8;  // levels 1 and 2
  bool encoding_of_archive = false;  // a, u: the old names' encoding, not --names
  bool junk_paths = false;           // the last component alone
};

// The member path that `rules` store for the host file at `host_path`: its
// components without the root and ".", joined with "\" at level 0 and with
// 0xFF (lzh::kRecordSeparator) at levels 1 and 2, where a component's
// encoding may hold a 0x5C byte. Empty with `why` set when the name is
// refused; `why` says what a reader would do with it. A link's path
// (`link`) must hold no "|" byte, even inside a character: readers cut the
// link's name from its target at the first.
std::string StoredPathOf(std::string_view host_path, const NameRules& rules, std::string& why,
                         bool link = false);

// A symbolic link's target as stored (levels 1 and 2): the host's bytes in
// the names' encoding, refused with `why` when a reader could not take
// them back.
std::string StoredLinkTarget(std::string_view target, const NameRules& rules, std::string& why);

// The level-0 name of the host file at `host_path`, in code page 437 (the
// form the installer reads), as StoredPathOf at level 0.
std::string StoredNameOf(std::string_view host_path, bool junk_paths, std::string& why);

// A stored path as a message shows it: UTF-8 whatever the level and the
// encoding stored, "\" between its components (as the reader gives them).
std::string ShownStoredPath(std::string_view stored, const NameRules& rules);

}  // namespace kalvoarc
