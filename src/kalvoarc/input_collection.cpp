// The walk over the inputs. Level 0 stores files only (the installer's
// form): the walk follows a link to a file and leaves directories to the
// paths of their files. Levels 1 and 2 store what the host has: a
// directory as a "-lhd-" member (so that an empty one is kept, with its
// mode and time), a link as a link, never followed.
#include "kalvoarc/input_collection.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kalvoarc/host_file_io.h"
#include "kalvoarc/output_text.h"
#include "platform/clock.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "util/cp437.h"
#include "util/folded_name_set.h"

namespace kalvoarc {
namespace {

constexpr std::uint16_t kFileType = 0100000;
constexpr std::uint16_t kDirectoryType = 0040000;
constexpr std::uint16_t kLinkType = 0120000;
// An id beyond the 16-bit fields is stored as "nobody": cut to 16 bits it
// could name another user, root among them.
constexpr std::uint16_t kNobody = 65534;

std::string Shown(std::string_view path) { return ShownHostName(path); }

// A path of no component but the root and ".".
bool NamesNothing(std::string_view path) {
  const std::vector<std::string> parts = platform::SplitHostPath(path);
  return std::all_of(parts.begin(), parts.end(),
                     [](const std::string& part) { return part == "." || part.empty(); });
}

std::uint16_t StoredId(std::uint32_t id) {
  return id > 0xFFFF ? kNobody : static_cast<std::uint16_t>(id);
}

// The DOS stamp of a modification time in local time, in two-second steps;
// a time DOS cannot hold becomes the nearest it can, with a warning (only
// where the stamp is the member's only time: level 0).
util::DosStamp StampOf(std::time_t mtime, const std::string& path, bool warn) {
  std::tm local{};
  util::DosDateTime moment{util::kLastDosYear + 1};  // what localtime cannot place is late
  if (platform::LocalTime(mtime, local)) {
    moment = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     local.tm_sec};
  }
  if (warn && moment.year > util::kLastDosYear) {
    Complain("warning: " + Shown(path) + ": time stamp after 2107, stored as 2107-12-31 23:59:58");
  } else if (warn && moment.year < util::kFirstDosYear) {
    Complain("warning: " + Shown(path) + ": time stamp before 1980, stored as 1980-01-01 00:00:00");
  }
  return util::PackDosStamp(util::ClampDosDateTime(moment));
}

}  // namespace

std::optional<std::time_t> SourceDateEpoch() {
  const char* value = platform::EnvironmentValue("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  long long seconds = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (end != text.data() + text.size() || failure != std::errc() || seconds < 0) {
    Complain("SOURCE_DATE_EPOCH is not a number of seconds; ignored");
    return std::nullopt;
  }
  return static_cast<std::time_t>(seconds);
}

InputCollector::InputCollector(const NameRules& rules, const platform::FileIdentity* archive)
    : rules_(rules), archive_(archive), epoch_(SourceDateEpoch()) {}

bool InputCollector::CollectAll(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (!Collect(input, true)) return false;
  }
  if (!StoredPathsDiffer()) return false;
  if (members.empty()) {
    Complain("no files to add (the directories are empty)");
    return false;
  }
  return true;
}

// A named input is looked at as it is at levels 1 and 2 (a link is stored
// as one) and through its links at level 0.
bool InputCollector::Collect(const std::string& path, bool top) {
  platform::FileStatus info;
  const bool keep_links = rules_.level > 0;
  const int result = keep_links || !top ? platform::Host().LinkStatus(path.c_str(), info)
                                        : platform::Host().Stat(path.c_str(), info);
  if (result < 0) {
    Complain(HostError(path, result));
    return false;
  }
  bool linked = top;
  if (info.kind == platform::EntryKind::kLink) {
    if (keep_links) return AddLink(path, info);
    // Level 0 follows a link to a file; one to a directory could lead in a
    // circle.
    platform::FileStatus target;
    if (const int found = platform::Host().Stat(path.c_str(), target); found < 0) {
      Complain(HostError(path, found));
      return false;
    }
    if (target.kind == platform::EntryKind::kDirectory) {
      Complain("warning: " + Shown(path) + ": link to a directory, not followed");
      return true;
    }
    info = target;
    linked = true;
  }
  if (info.kind == platform::EntryKind::kDirectory) return CollectDirectory(path, info);
  if (info.kind != platform::EntryKind::kFile) {
    Complain(Shown(path) + ": not a regular file");
    return false;
  }
  return AddFile(path, info, linked);
}

bool InputCollector::CollectDirectory(const std::string& path, const platform::FileStatus& info) {
  if (rules_.level > 0 && !rules_.junk_paths) {
    InputMember member;
    member.host_path = path;
    member.kind = lzh::MemberKind::kDirectory;
    member.unix_mode = static_cast<std::uint16_t>(kDirectoryType | (info.permissions & 07777));
    SetTimes(member, info);
    // ".", "/" and the like store nothing of their own: only what is below.
    if (!NamesNothing(path)) {
      if (!Name(member)) return false;
      members.push_back(std::move(member));
    }
  }
  std::vector<std::string> names;
  if (const int result = platform::Host().ListDirectory(path.c_str(), names); result < 0) {
    Complain(HostError(path, result));
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!Collect(platform::JoinHostPath(path, name), false)) return false;
  }
  return true;
}

bool InputCollector::AddLink(const std::string& path, const platform::FileStatus& info) {
  InputMember member;
  member.host_path = path;
  member.kind = lzh::MemberKind::kSymbolicLink;
  member.unix_mode = static_cast<std::uint16_t>(kLinkType | 0777);
  SetTimes(member, info);
  std::string target;
  if (const int result = platform::Host().ReadLink(path.c_str(), target); result < 0) {
    Complain(HostError(path, result));
    return false;
  }
  std::string why;
  member.link_target = StoredLinkTarget(target, rules_, why);
  if (!why.empty()) {
    Complain(Shown(path) + ": " + why);
    return false;
  }
  if (!Name(member)) return false;
  members.push_back(std::move(member));
  return true;
}

bool InputCollector::AddFile(const std::string& path, const platform::FileStatus& info,
                             bool linked) {
  // The archive being replaced is not a member of itself.
  if (archive_ != nullptr && platform::SameFile(info.identity, *archive_)) return true;
  if (rules_.level < 2 && info.size > 0xFFFFFFFFu) {
    Complain(Shown(path) + ": a file of 4 GiB or more needs header level 2 (--header-level=2)");
    return false;
  }
  InputMember member;
  member.host_path = path;
  member.linked = linked;
  member.size = info.size;
  member.unix_mode = static_cast<std::uint16_t>(kFileType | (info.permissions & 07777));
  SetTimes(member, info);
  if (!Name(member)) return false;
  members.push_back(std::move(member));
  return true;
}

bool InputCollector::Name(InputMember& member) {
  std::string why;
  member.stored_path =
      StoredPathOf(member.host_path, rules_, why, member.kind == lzh::MemberKind::kSymbolicLink);
  if (!why.empty()) {
    Complain(Shown(member.host_path) + ": " + why);
    return false;
  }
  return true;
}

void InputCollector::SetTimes(InputMember& member, const platform::FileStatus& info) {
  auto seconds = static_cast<std::time_t>(info.modified_seconds);
  if (epoch_ && seconds > *epoch_) seconds = *epoch_;
  member.stamp = StampOf(seconds, member.host_path, rules_.level == 0);
  // The 32-bit field holds 1970 to 2106.
  member.unix_time = static_cast<std::uint32_t>(std::clamp<long long>(seconds, 0, 0xFFFFFFFFLL));
  member.uid = StoredId(info.user);
  member.gid = StoredId(info.group);
}

// Two inputs stored under one path would be one file for a reader; at
// level 0 DOS does not tell case apart either. False after naming both.
bool InputCollector::StoredPathsDiffer() const {
  std::map<std::string, const InputMember*> seen;
  for (const InputMember& member : members) {
    const std::string key =
        rules_.level == 0 ? FoldedAscii(member.stored_path) : member.stored_path;
    const auto [earlier, fresh] = seen.emplace(key, &member);
    if (fresh) continue;
    Complain(Shown(earlier->second->host_path) + " and " + Shown(member.host_path) +
             ": both would be stored as " + ShownStoredPath(earlier->second->stored_path, rules_) +
             (rules_.level == 0 ? " (DOS does not tell case apart)" : ""));
    return false;
  }
  return true;
}

}  // namespace kalvoarc
