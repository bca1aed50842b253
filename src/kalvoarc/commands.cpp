// The three commands over the engine: l walks the headers, t decodes every
// member into a CRC and nothing else, x extracts through LzhArchive::Extract
// with the filter and KeepDirs. The tool's archive type derives from the
// engine's and shows each member on one line through the virtual
// operations.
#include "kalvoarc/commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kalvoarc/host_paths.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

std::string Utf8(std::string_view cp437) {
  std::string text;
  util::AppendCp437AsUtf8(cp437, text);
  return text;
}

// What a status word means, in the engine's words where it has them.
std::string StatusText(std::uint16_t status) {
  const std::string_view message = platform::StatusMessage(status);
  // The engine seeks in the archive, which a pipe cannot do.
  if (status == platform::kSeekError) return "seek error: the archive must be a file, not a pipe or FIFO";
  if (!message.empty()) return std::string(message);
  return "I/O error " + std::to_string(status);
}

// Why one member failed.
std::string MemberFailureText(std::uint16_t status, const lzh::LzhArchive& arc,
                              const lzh::ArchiveEntry& entry) {
  const auto message = lzh::ErrorMessage(status, arc, entry);
  if (!message.Empty()) return Utf8(message.View());
  if (status == lzh::kShortRead) return "the archive ends inside this member's data";
  return StatusText(status);
}

// Why the walk over the headers failed; nothing is extracted then.
std::string WalkFailureText(std::uint16_t status) {
  if (status == lzh::kShortRead) {
    return "the archive ends before its end marker (cut short, or written without one)";
  }
  return StatusText(status);
}

// Only the failures of one member let the run go on: a memory, I/O or
// disk failure would fail the next member too. The same rule as the
// installer's reporter.
bool GoesOn(std::uint16_t status, const lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry) {
  return status == lzh::kOk || !lzh::ErrorMessage(status, arc, entry).Empty();
}

// One line per member: its name, a percentage while it runs (on a
// terminal only), then OK or what went wrong.
class MemberLine {
 public:
  void Begin(std::string_view cp437_name) {
    name_ = Utf8(cp437_name);
    shown_percent_ = -1;
    if (interactive_) std::printf("  %s", name_.c_str());
    std::fflush(stdout);
  }
  void Progress(std::int32_t written, std::int32_t total) {
    if (!interactive_ || total <= 0) return;
    const int percent = static_cast<int>(100.0 * written / total);
    if (percent == shown_percent_ || percent > 100) return;
    shown_percent_ = percent;
    std::printf("\r  %s  %3d%%", name_.c_str(), percent);
    std::fflush(stdout);
  }
  void End(const std::string& result) {
    // On a terminal the line is written anew over the percentage.
    std::printf("%s  %s  %s\n", interactive_ ? "\r\x1b[K" : "", name_.c_str(), result.c_str());
    std::fflush(stdout);
  }

 private:
  bool interactive_ = isatty(STDOUT_FILENO) != 0;
  std::string name_;
  int shown_percent_ = -1;
};

// The engine's archive with the tool's view: each member on its own line, a
// count of the members that failed. Only the failures of one member let an
// extraction go on: a memory, I/O or disk failure would fail the next
// member too, the same rule as the installer's reporter.
class ToolArchive final : public lzh::LzhArchive {
 public:
  void ShowName(lzh::ArchiveEntry& entry, std::string_view /*name*/) override {
    line_.Begin(entry.Header.Name());
  }
  bool Progress(std::int32_t written, std::int32_t total) override {
    line_.Progress(written, total);
    return true;
  }
  bool ReportError(lzh::ArchiveEntry& entry, std::string_view /*name*/) override {
    const std::uint16_t status = Status;
    if (status == lzh::kOk) {
      line_.End("OK");
      return true;
    }
    ++failed_;
    line_.End("FAILED: " + MemberFailureText(status, *this, entry));
    return GoesOn(status, *this, entry);
  }

  unsigned Failed() const { return failed_; }

 private:
  friend class lzh::LzhArchive;  // Init<ToolArchive> constructs it
  ToolArchive() = default;

  MemberLine line_;
  unsigned failed_ = 0;
};

// The archive opened through its DOS name, with the patterns' filter.
class OpenArchive {
 public:
  // Prints why and answers false when the archive cannot be opened or a
  // pattern not be kept.
  bool Open(const Options& options) {
    std::string dos_path;
    std::string why;
    if (!MapArchivePath(options.archive, dos_path, why)) return Fail(options.archive, why);
    specs_.reset(lzh::FileSpecList::Init());
    if (!specs_) return Fail(options.archive, "out of memory");
    for (const std::string& pattern : options.patterns) {
      std::string cp437;
      if (!util::Utf8ToCp437(pattern, cp437))
        return Fail(pattern, "the pattern has no code page 437 form");
      if (!specs_->Add(cp437)) return Fail(options.archive, "out of memory");
    }
    arc_.reset(lzh::LzhArchive::Init<ToolArchive>(dos_path));
    if (!arc_) return Fail(options.archive, ArcErrorText(lzh::ArcError));
    return true;
  }

  // The wanted members in archive order; prints why and answers false when
  // the walk fails.
  bool Collect(lzh::EntryList& list) {
    arc_->CollectEntries(*specs_, list);
    if (arc_->GetStatus() == lzh::kOk) return true;
    std::fprintf(stderr, "kalvoarc: %s\n", WalkFailureText(arc_->GetStatus()).c_str());
    return false;
  }

  ToolArchive& Archive() { return *arc_; }
  const lzh::FileSpecList& Specs() const { return *specs_; }

 private:
  static bool Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "kalvoarc: %s: %s\n", what.c_str(), why.c_str());
    return false;
  }
  static std::string ArcErrorText(std::uint16_t code) {
    switch (code) {
      case platform::kFileNotFound:
      case platform::kPathNotFound:
      case platform::kAccessDenied:
      case lzh::kOutOfMemory:
      case lzh::kNoHeader:
        return std::string(platform::StatusMessage(code));
      default:
        return "cannot open (error " + std::to_string(code) + ")";
    }
  }

  platform::Owned<lzh::FileSpecList> specs_;
  platform::Owned<ToolArchive> arc_;
};

// --- l -------------------------------------------------------------------

constexpr const char* kListRule = "---------- ---------- ------ ---------- --------  ----  ----";

void PrintListHeading() {
  std::printf("%10s %10s %-6s %-10s %-8s  %-4s  %s\n%s\n", "Original", "Packed", "Method", "Date",
              "Time", "CRC", "Name", kListRule);
}

void PrintMember(const lzh::HeaderRecord& h) {
  const unsigned date = h.FileDate();
  const unsigned time = h.FileTime();
  std::printf("%10u %10u %-6.5s %04u-%02u-%02u %02u:%02u:%02u  %04X  %s\n",
              static_cast<unsigned>(h.OriginalSize()), static_cast<unsigned>(h.PackedSize()),
              h.Method().data(), (date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11,
              (time >> 5) & 63, (time & 31) * 2, h.Crc(), Utf8(h.Name()).c_str());
}

}  // namespace

int List(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  lzh::EntryList list;
  if (!open.Collect(list)) return kExitMemberFailed;
  PrintListHeading();
  std::uint64_t original = 0;
  std::uint64_t packed = 0;
  for (const lzh::ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    PrintMember(entry->Header);
    original += static_cast<std::uint32_t>(entry->Header.OriginalSize());
    packed += static_cast<std::uint32_t>(entry->Header.PackedSize());
  }
  std::printf("%s\n", kListRule);
  std::printf("%10llu %10llu %u member%s\n", static_cast<unsigned long long>(original),
              static_cast<unsigned long long>(packed), list.Count, list.Count == 1 ? "" : "s");
  return kExitOk;
}

int Test(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  lzh::EntryList list;
  if (!open.Collect(list)) return kExitMemberFailed;
  ToolArchive& arc = open.Archive();
  lzh::CrcOnlySink sink;
  for (lzh::ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    arc.ShowName(*entry, entry->Header.Name());
    arc.DecodeEntry(*entry, sink);
    const std::uint16_t status = arc.GetStatus();
    arc.ReportError(*entry, entry->Header.Name());
    arc.GetAndClearStatus();
    // A check reads only, so one member's failure does not spoil the next;
    // only a lack of memory would.
    if (status == lzh::kOutOfMemory) break;
  }
  if (arc.Failed() != 0) std::printf("%u of %u members failed\n", arc.Failed(), list.Count);
  return arc.Failed() == 0 ? kExitOk : kExitMemberFailed;
}

int Extract(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  std::string destination;
  std::string why;
  if (!MapDestination(options.destination, destination, why)) {
    std::fprintf(stderr, "kalvoarc: %s: %s\n", options.destination.c_str(), why.c_str());
    return kExitUsage;
  }
  ToolArchive& arc = open.Archive();
  arc.SetDestDir(destination);
  if (options.keep_dirs) arc.SetOptions(lzh::KeepDirs);
  arc.Extract(open.Specs());
  // A walk that failed extracted nothing, and no member reported it.
  if (arc.GetStatus() != lzh::kOk && arc.Failed() == 0) {
    std::fprintf(stderr, "kalvoarc: %s\n", WalkFailureText(arc.GetStatus()).c_str());
    return kExitMemberFailed;
  }
  return arc.Failed() == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace kalvoarc
