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

// The names of levels 1 and 2 are written in UTF-8. The encoding is a rule
// of its own, in the reader's terms (util::NameEncoding, which --names
// reads), so that another one is one more case of the conversion in
// stored_names.cpp: today any other is refused.
struct NameRules {
  int level = 0;
  util::NameEncoding encoding = util::NameEncoding::kUtf8;  // levels 1 and 2
  bool junk_paths = false;                                  // the last component alone
};

// The member path that `rules` store for the host file at `host_path`: its
// components joined with "\", without the root and ".". Empty with `why`
// set when the name is refused; `why` says what a reader would do with it.
std::string StoredPathOf(std::string_view host_path, const NameRules& rules, std::string& why);

// A symbolic link's target as stored (levels 1 and 2): the host's bytes,
// refused with `why` when a reader could not take them back.
std::string StoredLinkTarget(std::string_view target, const NameRules& rules, std::string& why);

// The level-0 name of the host file at `host_path`, in code page 437 (the
// form the installer reads), as StoredPathOf at level 0.
std::string StoredNameOf(std::string_view host_path, bool junk_paths, std::string& why);

// A stored path as a message shows it: UTF-8 whatever the level stored.
std::string ShownStoredPath(std::string_view stored, int level);

}  // namespace kalvoarc
