#pragma once
// The members' names as kalvoarc reads them: in the encoding their archiver
// wrote them in (--names, or the rule of util::NameEncodingGuess once per
// archive), paths split after decoding, and a symbolic link's stored
// "name|target" read in its two halves.

#include <optional>
#include <string>
#include <string_view>

#include "lzh/archive.h"
#include "util/name_encoding.h"

namespace kalvoarc {

// A member that stands for a symbolic link: a Unix mode of type 0xA000, or
// a directory entry ("-lhd-") whose name holds "|", the link form, even
// without a mode record (no directory is ever made of "lnk|/etc/passwd").
bool IsLinkEntry(const lzh::ArchiveEntry& entry, std::string_view decoded_path);

class MemberNames {
 public:
  // `option`: "auto" or an encoding's spelling (the command line checked it).
  void Choose(const lzh::EntryList& list, std::string_view option);

  util::NameEncoding Encoding() const { return encoding_; }
  bool ChosenByRule() const { return by_rule_; }
  // "shift-jis (auto)", for l -v.
  std::string Description() const;

  // The member's whole path in UTF-8, components joined by "\" as the
  // engine's paths are (and as l has always shown them); a link's own path
  // without its target.
  std::string Path(const lzh::ArchiveEntry& entry) const;
  // The target a link member holds, or nothing for any other member.
  std::optional<std::string> LinkTarget(const lzh::ArchiveEntry& entry) const;
  // The path as shown: Path, and " -> target" for a link.
  std::string Shown(const lzh::ArchiveEntry& entry) const;

 private:
  util::NameEncoding encoding_ = util::NameEncoding::kCp437;
  bool by_rule_ = true;
};

}  // namespace kalvoarc
