// d: the archive rewritten without the members the patterns select, the
// others copied as they are. A pattern that selects nothing changes
// nothing: a mistyped name never deletes half of what was meant.
#include <cstdio>

#include "kalvoarc/add.h"
#include "kalvoarc/archive_replacement.h"
#include "kalvoarc/host_file_io.h"
#include "kalvoarc/member_writing.h"
#include "kalvoarc/old_archive.h"
#include "kalvoarc/output_text.h"
#include "platform/host_calls.h"

namespace kalvoarc {

int Delete(const Options& options) {
  platform::FileStatus existing;
  // This status is used twice: for the size limit below, and by ReplaceArchive through
  // `replacement.existing`.
  if (const int found = platform::Host().Stat(options.archive.c_str(), existing); found < 0) {
    Complain(HostError(options.archive, found));
    return kExitUsage;
  }
  // 0x7FFFFFFF is 2147483647, so a file of that size still passes and one of 2147483648 bytes,
  // exactly 2 GiB, is refused before it is opened.
  if (existing.size > 0x7FFFFFFF) {
    Complain(ShownHostName(options.archive) +
             ": an archive of 2 GiB or more cannot be changed (kalvoarc reads archives of less "
             "than 2 GiB)");
    return kExitMemberFailed;
  }
  OldArchive old;
  int code = kExitOk;
  if (!old.Open(options, code)) return code;
  if (old.Walked().ReportUnmatchedPatterns() != 0) {
    Complain(ShownHostName(options.archive) + ": nothing deleted");
    return kExitMemberFailed;
  }
  WritePlan plan;
  plan.old = &old;
  plan.quiet = options.quiet;
  // The plan keeps pointers into `old.members`, in the old order, so that container must not
  // change until ReplaceArchive has returned.
  for (const OldMember& member : old.members) {
    if (!member.entry->Selected) plan.members.push_back({nullptr, &member});
  }
  if (plan.members.empty()) {
    Complain(ShownHostName(options.archive) +
             ": every member would be deleted, and an archive of no member is none the readers "
             "open; nothing deleted (remove the file instead)");
    return kExitMemberFailed;
  }
  Replacement replacement;
  replacement.archive = options.archive;
  replacement.existing = &existing;
  // OldArchive::Release receives `old` through `release_context`. It must leave the entries and
  // names usable, because the loop after the replacement still reads them.
  replacement.release = &OldArchive::Release;
  replacement.release_context = &old;
  if (!ReplaceArchive(replacement, &WritePlannedMembers, &plan)) return kExitMemberFailed;
  if (!options.quiet) {
    // Names are printed only once the replacement has succeeded, so a failed run reports no member
    // as deleted.
    for (const OldMember& member : old.members) {
      if (member.entry->Selected) {
        std::printf("  %s  deleted\n", old.Walked().Names().Shown(*member.entry).c_str());
      }
    }
  }
  return kExitOk;
}

}  // namespace kalvoarc
