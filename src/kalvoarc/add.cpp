// c, a and u: what goes into the new archive, in which order. The old
// members stay where they were (a replaced member's new version takes its
// place), the files that replace nothing follow in the order of the walk.
#include "kalvoarc/add.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "kalvoarc/archive_replacement.h"
#include "kalvoarc/host_file_io.h"
#include "kalvoarc/input_collection.h"
#include "kalvoarc/member_writing.h"
#include "kalvoarc/old_archive.h"
#include "kalvoarc/output_text.h"
#include "platform/host_calls.h"

namespace kalvoarc {
namespace {

// The engine reads archives of less than 2 GiB: a larger one cannot be
// walked to be changed.
constexpr std::uint64_t kLargestChangedArchive = 0x7FFFFFFF;

NameRules RulesOf(const AddOptions& options, int level) {
  NameRules rules;
  rules.level = level;
  rules.encoding = options.names;
  rules.encoding_of_archive = options.names_of_archive;
  rules.junk_paths = options.junk_paths;
  return rules;
}

// Whether the file is newer than the member: to the second where the
// header stores seconds, else beyond the DOS stamp's two-second step.
bool IsNewer(const InputMember& input, const lzh::ArchiveEntry& entry) {
  long long stored = 0;
  bool exact = false;
  if (!StoredTimeOf(entry, stored, exact)) return true;
  const long long host = input.unix_time;
  return exact ? host > stored : host >= stored + 2;
}

// The plan of a or u over the old archive's members.
void PlanChanges(const AddOptions& options, int level, std::vector<InputMember>& inputs,
                 OldArchive& old, WritePlan& plan, unsigned& changed) {
  // Each new path as stored, and with its case folded, for old DOS names.
  std::map<std::string, const InputMember*> exact;
  std::map<std::string, const InputMember*> folded;
  const NameRules rules = RulesOf(options, level);
  for (const InputMember& input : inputs) {
    const std::string path = ShownStoredPath(input.stored_path, rules);
    exact.emplace(ReplacementKey(path, level == 0), &input);
    folded.emplace(ReplacementKey(path, true), &input);
  }
  std::map<const InputMember*, bool> placed;
  for (const OldMember& member : old.members) {
    const lzh::ArchiveEntry& entry = *member.entry;
    // Both sides in UTF-8: the old names as the reader decodes them (a
    // link by its own path), the new ones from their stored form.
    const std::string path = old.Walked().Names().Path(entry);
    const bool fold = level == 0 || entry.Details.level == 0;
    const auto& by_key = fold ? folded : exact;
    const auto found = by_key.find(ReplacementKey(path, fold));
    if (found == by_key.end()) {
      plan.members.push_back({nullptr, &member});
      continue;
    }
    const InputMember* input = found->second;
    if (placed.count(input) != 0) {
      if (placed[input]) ++changed;  // a later copy under the same path goes with it
      if (!placed[input]) plan.members.push_back({nullptr, &member});
      continue;
    }
    const bool replace = options.command == AddCommand::kAdd || IsNewer(*input, entry);
    placed[input] = replace;
    if (replace) {
      plan.members.push_back({input, nullptr});
      ++changed;
    } else {
      plan.members.push_back({nullptr, &member});
    }
  }
  for (const InputMember& input : inputs) {
    if (placed.count(&input) != 0) continue;
    plan.members.push_back({&input, nullptr});
    ++changed;
  }
}

WritePlan PlanOf(const AddOptions& options, int level) {
  WritePlan plan;
  plan.level = level;
  plan.method = options.method;
  plan.quiet = options.quiet;
  // With the archive on standard output, the members are listed beside the
  // progress line.
  plan.listing = options.archive == "-" ? stderr : stdout;
  return plan;
}

int CreateToStandardOutput(const AddOptions& options, int level) {
  InputCollector inputs(RulesOf(options, level), nullptr);
  if (!inputs.CollectAll(options.inputs)) return kExitMemberFailed;
  WritePlan plan = PlanOf(options, level);
  for (const InputMember& input : inputs.members) plan.members.push_back({&input, nullptr});
  return WriteToStandardOutput(&WritePlannedMembers, &plan) ? kExitOk : kExitMemberFailed;
}

int Create(const AddOptions& options, int level, const platform::FileStatus* existing) {
  if (existing != nullptr && !options.force && options.command == AddCommand::kCreate) {
    Complain(ShownHostName(options.archive) + ": exists (use -f to replace it, or a to add to it)");
    return kExitMemberFailed;
  }
  InputCollector inputs(RulesOf(options, level), existing ? &existing->identity : nullptr);
  if (!inputs.CollectAll(options.inputs)) return kExitMemberFailed;
  WritePlan plan = PlanOf(options, level);
  for (const InputMember& input : inputs.members) plan.members.push_back({&input, nullptr});
  Replacement replacement;
  replacement.archive = options.archive;
  replacement.existing = existing;
  replacement.create_only = options.command == AddCommand::kCreate;
  replacement.replace_any = options.force;
  return ReplaceArchive(replacement, &WritePlannedMembers, &plan) ? kExitOk : kExitMemberFailed;
}

// Whether a stored path holds a byte beyond ASCII (0xFF aside: it is a
// directory record's separator).
bool BeyondAscii(std::string_view stored) {
  return std::any_of(stored.begin(), stored.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte != 0xFF;
  });
}

// a and u with auto: the new names in the encoding the old ones are read
// in, once one of them is beyond ASCII, so that the archive keeps one
// encoding (an archive of two reads right in neither); UTF-8 otherwise, as
// c writes. Level 0 is code page 437 whatever the archive holds.
AddOptions WithTheArchivesEncoding(const AddOptions& options, int level, OldArchive& old) {
  AddOptions chosen = options;
  if (level == 0 || util::NameEncodingNamed(options.names_option)) return chosen;
  for (const OldMember& member : old.members) {
    if (!BeyondAscii(member.entry->StoredPath())) continue;
    chosen.names = old.Walked().Names().Encoding();
    chosen.names_of_archive = true;
    break;
  }
  return chosen;
}

int Change(const AddOptions& options, int level, const platform::FileStatus& existing) {
  if (existing.size > kLargestChangedArchive) {
    Complain(ShownHostName(options.archive) +
             ": an archive of 2 GiB or more cannot be changed (kalvoarc reads archives of less "
             "than 2 GiB); use c to write a new one");
    return kExitMemberFailed;
  }
  Options walk;
  walk.archive = options.archive;
  // The old names read in the encoding the new ones are written in, when
  // one is named, so that a member is replaced by its file's new version.
  walk.names = options.names_option;
  OldArchive old;
  int code = kExitOk;
  if (!old.Open(walk, code)) return code;
  const AddOptions written = WithTheArchivesEncoding(options, level, old);
  InputCollector inputs(RulesOf(written, level), &existing.identity);
  if (!inputs.CollectAll(options.inputs)) return kExitMemberFailed;
  WritePlan plan = PlanOf(options, level);
  plan.old = &old;
  unsigned changed = 0;
  PlanChanges(written, level, inputs.members, old, plan, changed);
  if (changed == 0) return kExitOk;  // u: every member is up to date; the archive is untouched
  Replacement replacement;
  replacement.archive = options.archive;
  replacement.existing = &existing;
  replacement.release = &OldArchive::Release;
  replacement.release_context = &old;
  return ReplaceArchive(replacement, &WritePlannedMembers, &plan) ? kExitOk : kExitMemberFailed;
}

}  // namespace

int DefaultHeaderLevel(lzh::PackMethod method) {
  switch (method) {
    case lzh::PackMethod::kLh5:
    case lzh::PackMethod::kLh6:
    case lzh::PackMethod::kLh7:
      return 2;
    case lzh::PackMethod::kAuto:
    case lzh::PackMethod::kLh1:
    case lzh::PackMethod::kLh0:
      break;
  }
  return 0;
}

int Add(const AddOptions& options) {
  const int level =
      options.header_level >= 0 ? options.header_level : DefaultHeaderLevel(options.method);
  if (options.archive == "-") return CreateToStandardOutput(options, level);
  platform::FileStatus existing;
  const int found = platform::Host().Stat(options.archive.c_str(), existing);
  // Only a name that is not there is free: any other failure could hide an
  // archive that is not to be replaced.
  if (found < 0 && !platform::FailedWith(found, platform::HostError::kNotFound)) {
    Complain(HostError(options.archive, found));
    return kExitMemberFailed;
  }
  const bool exists = found == 0;
  if (!exists || options.command == AddCommand::kCreate) {
    return Create(options, level, exists ? &existing : nullptr);
  }
  return Change(options, level, existing);
}

}  // namespace kalvoarc
