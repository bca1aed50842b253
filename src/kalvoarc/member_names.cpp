#include "kalvoarc/member_names.h"

#include "lzh/header.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

constexpr unsigned kTypeBits = 0xF000;
constexpr unsigned kLinkType = 0xA000;

util::StoredPathForm FormOf(const lzh::ArchiveEntry& entry) {
  return {entry.Details.directory_record, entry.Details.name_record};
}

// The stored path up to a NUL, which ends a name (Amiga writers put a
// comment after one).
std::string_view StoredName(const lzh::ArchiveEntry& entry) {
  const std::string_view stored = entry.StoredPath();
  return stored.substr(0, stored.find('\0'));
}

bool HasLinkMode(const lzh::EntryDetails& details) {
  return details.has_unix_mode && (details.unix_mode & kTypeBits) == kLinkType;
}

}  // namespace

bool IsLinkEntry(const lzh::ArchiveEntry& entry, std::string_view decoded_path) {
  if (HasLinkMode(entry.Details)) return true;
  return entry.Header.Method() == "-lhd-" && decoded_path.find('|') != std::string_view::npos;
}

void MemberNames::Choose(const lzh::EntryList& list, std::string_view option) {
  if (const std::optional<util::NameEncoding> named = util::NameEncodingNamed(option)) {
    encoding_ = *named;
    by_rule_ = false;
    return;
  }
  util::NameEncodingGuess guess;
  for (const lzh::ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    guess.Add(StoredName(*entry), entry->Details.os_id);
  }
  encoding_ = guess.Choose();
  by_rule_ = true;
}

std::string MemberNames::Description() const {
  std::string text(util::NameEncodingName(encoding_));
  if (by_rule_) text += " (auto)";
  return text;
}

std::string MemberNames::Path(const lzh::ArchiveEntry& entry) const {
  // Code page 437 reads as the engine reads: its path is the whole name,
  // byte for byte, a NUL kept for the engine's path rules.
  std::string path;
  if (encoding_ == util::NameEncoding::kCp437) {
    for (const char c : entry.WholeName()) {
      if (c == '\0') {
        path += c;
      } else {
        util::AppendCp437AsUtf8(std::string_view(&c, 1), path);
      }
    }
  } else {
    path = util::DecodeStoredPath(StoredName(entry), FormOf(entry), encoding_, '\\');
  }
  if (!IsLinkEntry(entry, path)) return path;
  const std::optional<util::DecodedLink> link =
      util::DecodeStoredLink(StoredName(entry), FormOf(entry), encoding_, '\\');
  return link ? link->path : path;
}

std::optional<std::string> MemberNames::LinkTarget(const lzh::ArchiveEntry& entry) const {
  const std::string path =
      util::DecodeStoredPath(StoredName(entry), FormOf(entry), encoding_, '\\');
  if (!IsLinkEntry(entry, path)) return std::nullopt;
  std::optional<util::DecodedLink> link =
      util::DecodeStoredLink(StoredName(entry), FormOf(entry), encoding_, '\\');
  // A link mode without "|" holds no target: an empty one, refused on x.
  return link ? std::move(link->target) : std::string();
}

std::string MemberNames::Shown(const lzh::ArchiveEntry& entry) const {
  const std::optional<std::string> target = LinkTarget(entry);
  // Code page 437 names are shown as they always were, a NUL as a blank.
  if (!target && encoding_ == util::NameEncoding::kCp437)
    return util::Cp437AsUtf8(entry.WholeName());
  std::string shown = Path(entry);
  if (target) shown += " -> " + *target;
  return shown;
}

}  // namespace kalvoarc
