// t, x and p: the engine's extraction pass over the selected members, into
// a CRC and nothing else, into files, or into standard output. A damaged
// header walk uses no member's data.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kalvoarc/commands.h"
#include "kalvoarc/host_paths.h"
#include "kalvoarc/mac_fork_sink.h"
#include "kalvoarc/open_archive.h"
#include "kalvoarc/output_text.h"
#include "kalvoarc/progress_line.h"
#include "kalvoarc/tool_archive.h"
#include "lzh/archive.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kalvoarc {
namespace {

// While one lives, DOS paths below the drives are the host's UTF-8.
struct HostNamesInUtf8 {
  HostNamesInUtf8() { platform::TakeDosNamesAsUtf8(true); }
  ~HostNamesInUtf8() { platform::TakeDosNamesAsUtf8(false); }
  HostNamesInUtf8(const HostNamesInUtf8&) = delete;
  HostNamesInUtf8& operator=(const HostNamesInUtf8&) = delete;
};

// For the commands that use members' data: a damaged walk uses none of them.
// An archive cut short is no damage of what comes before the cut, so its
// whole members are used, as other readers use them.
bool WalkedWhole(OpenArchive& open, const char* what_happens) {
  if (open.Collect()) return true;
  open.ReportWalkFailure();
  if (open.WalkCutShort()) return true;
  std::fprintf(stderr, "kalvoarc: %s: the archive %s, so %s (l lists the members read)\n",
               open.ShownName().c_str(),
               open.WalkMetDamage() ? "is damaged" : "cannot be read whole", what_happens);
  return false;
}

// The progress line over the selected members and their original bytes.
void StartProgress(OpenArchive& open, bool shown) {
  std::uint64_t total = 0;
  for (const lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    if (entry->Selected) total += lzh::OriginalSizeOf(*entry);
  }
  open.Archive().StartProgress(shown, open.Selected(), total);
}

// The summary of x: on standard error when a member failed, else on
// standard output when existing files were kept.
void ReportExtraction(OpenArchive& open, bool quiet) {
  const ToolArchive& arc = open.Archive();
  if (arc.Failed() == 0 && (arc.Kept() == 0 || quiet)) return;
  std::fflush(stdout);
  std::FILE* to = arc.Failed() != 0 ? stderr : stdout;
  const unsigned skipped =
      open.Selected() - arc.Done() - arc.Failed() - arc.PassedOver() - arc.Kept();
  std::fprintf(to, "kalvoarc: %u of %u members extracted", arc.Done(),
               open.Selected() - arc.PassedOver());
  if (arc.Failed() != 0) std::fprintf(to, "; %u failed", arc.Failed());
  if (arc.Kept() != 0)
    std::fprintf(to, "; %u existing file%s kept", arc.Kept(), arc.Kept() == 1 ? "" : "s");
  if (skipped != 0) std::fprintf(to, ", %u skipped", skipped);
  std::fputc('\n', to);
}

}  // namespace

int Test(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  if (!WalkedWhole(open, "nothing is checked")) return kExitMemberFailed;
  ToolArchive& arc = open.Archive();
  arc.SetJob(ToolArchive::Job::kTest);
  StartProgress(open, ProgressLine::Wanted(options.quiet));
  lzh::CrcOnlySink sink;
  arc.ExtractEntries(open.Entries(), sink);
  arc.EndProgress();
  arc.GetAndClearStatus();  // a stop was reported with its member
  const unsigned checked = arc.Done() + arc.Failed();
  if (arc.Failed() != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kalvoarc: %u of %u members failed", arc.Failed(), open.Selected());
    if (checked < open.Selected())
      std::fprintf(stderr, "; %u not checked", open.Selected() - checked);
    std::fputc('\n', stderr);
  }
  open.ReportBytesSkipped();
  return open.OutcomeOfSelection(arc.Failed());
}

int Extract(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  if (!WalkedWhole(open, "nothing is extracted")) return kExitMemberFailed;
  if (open.Selected() == 0) {
    open.ReportUnmatchedPatterns();
    std::fprintf(stderr, "kalvoarc: no member selected\n");
    return kExitMemberFailed;
  }
  std::string destination;
  std::string why;
  if (!MapDestination(options.destination, destination, why)) {
    PrintError(options.destination, why);
    return kExitUsage;
  }
  ToolArchive& arc = open.Archive();
  arc.SetJob(ToolArchive::Job::kExtract);
  arc.SetDestDir(destination);
  std::string host_destination;
  if (platform::ResolveDosPath(destination, host_destination) == lzh::kOk) {
    arc.SetHostDestinationLength(host_destination.size());
  }
  if (!options.junk_paths) arc.SetOptions(lzh::KeepDirs);
  arc.ExpectOutputNames(open.Selected());
  StartProgress(open, ProgressLine::Wanted(options.quiet));
  ExtractSink files(arc.Owner(), open.Names());
  // Read before the decode ahead starts a thread: reading it sets it.
  platform::CreationMask();
  // Only directories made by this run take what the archive stored.
  const platform::DirectoriesMadeRecord made;
  // The output names are the members' names read in their encoding, in
  // UTF-8, which the host takes as they are.
  const HostNamesInUtf8 utf8_names;
  {
    // Nothing else runs while the members are written: the output
    // directories are looked at once each, not once per member.
    const platform::SteadyDirectories steady;
    MacForkSink forks(files, options.mac_forks, options.force);
    arc.ExtractEntries(open.Entries(), forks);
  }
  arc.RestoreDirectoryStamps();
  arc.EndProgress();
  arc.GetAndClearStatus();  // a stop was reported with its member
  ReportExtraction(open, options.quiet);
  open.ReportBytesSkipped();
  return open.Outcome(arc.Failed());
}

int Print(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  if (!WalkedWhole(open, "nothing is written")) return kExitMemberFailed;
  ToolArchive& arc = open.Archive();
  StandardOutputSink sink;
  arc.PrintInto(sink);
  // Members' bytes on the terminal leave no line to keep.
  StartProgress(open, ProgressLine::Wanted(options.quiet) &&
                          !platform::IsTerminal(platform::StandardOutput()));
  std::fflush(stdout);  // nothing buffered may come after the members' bytes
  MacForkSink data_forks(sink, false, false);
  arc.ExtractEntries(open.Entries(), data_forks);
  arc.EndProgress();
  arc.GetAndClearStatus();  // a stop was reported with its member
  if (sink.Error() != 0) {
    PrintError("standard output", platform::HostErrorText(platform::HostErrorOf(sink.Error())));
    return kExitUsage;
  }
  open.ReportBytesSkipped();
  return open.OutcomeOfSelection(arc.Failed());
}

}  // namespace kalvoarc
