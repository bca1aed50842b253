// The four commands over the engine: l walks the headers, t decodes every
// member into a CRC and nothing else, x extracts through the engine's
// extraction pass, p decodes into standard output. The headers are always
// walked whole, so that each pattern can be checked against every member
// and a damaged walk can say where it stopped. The tool's archive type
// derives from the engine's and shows each member on one line through the
// virtual operations; it also keeps x from overwriting a file or an earlier
// member, and handles directory entries, which the engine does not know.
#include "kalvoarc/commands.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoarc/host_paths.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"
#include "util/dos_time.h"

namespace kalvoarc {
namespace {

void PrintError(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "kalvoarc: %s: %s\n", what.c_str(), why.c_str());
}

// What a status word means, in the engine's words where it has them.
std::string StatusText(std::uint16_t status) {
  const std::string_view message = platform::StatusMessage(status);
  // The engine seeks in the archive, which a pipe cannot do.
  if (status == platform::kSeekError)
    return "seek error: the archive must be a file, not a pipe or FIFO";
  if (!message.empty()) return std::string(message);
  return "I/O error " + std::to_string(status);
}

// Why one member failed.
std::string MemberFailureText(std::uint16_t status, const lzh::LzhArchive& arc,
                              const lzh::ArchiveEntry& entry) {
  const auto message = lzh::ErrorMessage(status, arc, entry);
  if (!message.Empty()) return util::Cp437AsUtf8(message.View());
  if (status == lzh::kShortRead) return "the archive ends inside this member's data";
  return StatusText(status);
}

// Why the walk over the headers stopped at `offset`.
std::string WalkFailureText(std::uint16_t status, std::int32_t offset) {
  const std::string where = "the header walk stopped at offset " + std::to_string(offset) + ": ";
  if (status == lzh::kShortRead) {
    return where + "the archive ends before its end marker (cut short, or written without one)";
  }
  return where + StatusText(status);
}

// Only the failures of one member let the run go on: a memory, I/O or
// disk failure would fail the next member too. The same rule as the
// installer's reporter.
bool GoesOn(std::uint16_t status, const lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry) {
  return status == lzh::kOk || !lzh::ErrorMessage(status, arc, entry).Empty();
}

// A member that stands for a directory, as other archivers store them:
// method "-lhd-", or no data under a name that ends in a separator.
bool IsDirectoryEntry(const lzh::HeaderRecord& header) {
  if (header.Method() == "-lhd-") return true;
  const std::string_view name = header.Name();
  return header.OriginalSize() == 0 && !name.empty() && (name.back() == '\\' || name.back() == '/');
}

std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// Names are found whatever the case of their letters, as the file services
// find them; a link is not followed.
bool DosPathExists(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kNameItself) !=
         platform::DosPathKind::kMissing;
}

bool DosPathIsDirectory(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kNameItself) ==
         platform::DosPathKind::kDirectory;
}

// Makes every level of `dos_path` below its drive's root; true when it is a
// directory in the end.
bool MakeDirectories(std::string_view dos_path) {
  for (std::size_t at = dos_path.find('\\', 3); at != std::string_view::npos;
       at = dos_path.find('\\', at + 1)) {
    platform::MakeDirectory(dos_path.substr(0, at));
    platform::TakeIoResult();  // 5 for a level that exists; the end check decides
  }
  platform::MakeDirectory(dos_path);
  platform::TakeIoResult();
  return DosPathIsDirectory(dos_path);
}

// One line per member: its name, a percentage while it runs (on a
// terminal only), then OK or what went wrong. Quiet, only the failures are
// written, on standard error.
class MemberLine {
 public:
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  void Begin(std::string_view cp437_name) {
    name_ = util::Cp437AsUtf8(cp437_name);
    shown_percent_ = -1;
    if (quiet_ || !interactive_) return;
    std::printf("  %s", name_.c_str());
    std::fflush(stdout);
  }
  void Progress(std::int32_t written, std::int32_t total) {
    if (quiet_ || !interactive_ || total <= 0) return;
    const int percent = static_cast<int>(100.0 * written / total);
    if (percent == shown_percent_ || percent > 100) return;
    shown_percent_ = percent;
    std::printf("\r  %s  %3d%%", name_.c_str(), percent);
    std::fflush(stdout);
  }
  void Ok() {
    if (!quiet_) End("OK");
  }
  void Failed(const std::string& why) {
    if (quiet_) {
      PrintError(name_, why);
    } else {
      End("FAILED: " + why);
    }
  }

 private:
  void End(const std::string& result) {
    // On a terminal the line is written anew over the percentage.
    std::printf("%s  %s  %s\n", interactive_ ? "\r\x1b[K" : "", name_.c_str(), result.c_str());
    std::fflush(stdout);
  }

  bool interactive_ = platform::IsTerminal(platform::kStandardOutput);
  bool quiet_ = false;
  std::string name_;
  int shown_percent_ = -1;
};

// The engine's archive with the tool's view: each member on its own line, a
// count of the members that were done and that failed.
class ToolArchive final : public lzh::LzhArchive {
 public:
  void Configure(const kalvoarc::Options& options) {
    junk_paths_ = options.junk_paths;
    force_ = options.force;
    line_.SetQuiet(options.quiet);
  }

  // Before the engine creates a member's file: directory entries are made
  // here, and a member that would replace an existing file (without -f) or
  // a file of an earlier member fails without a file being touched.
  bool Accept(lzh::ArchiveEntry& entry, util::String79& name) override {
    if (IsDirectoryEntry(entry.Header)) {
      if (junk_paths_) {
        ++passed_over_;  // flat output has no directories to make
      } else {
        MakeDirectoryEntry(entry, name);
      }
      return false;
    }
    const std::string folded = FoldedAscii(name.View());
    if (!written_.insert(folded).second) {
      FailUnextracted(entry, junk_paths_ ? "same name as an earlier member once paths are junked"
                                         : "same name as an earlier member");
      return false;
    }
    if (!force_ && DosPathExists(name.View())) {
      FailUnextracted(entry, "exists (use -f to overwrite)");
      return false;
    }
    return true;
  }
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
      ++done_;
      line_.Ok();
      return true;
    }
    ++failed_;
    line_.Failed(MemberFailureText(status, *this, entry));
    return GoesOn(status, *this, entry);
  }

  // A directory entry checked or printed: nothing to decode.
  void PassDirectoryEntry(lzh::ArchiveEntry& entry) {
    line_.Begin(entry.Header.Name());
    line_.Ok();
    ++done_;
  }

  unsigned Done() const { return done_; }
  unsigned Failed() const { return failed_; }
  unsigned PassedOver() const { return passed_over_; }

 private:
  friend class lzh::LzhArchive;  // Init<ToolArchive> constructs it
  ToolArchive() = default;

  void MakeDirectoryEntry(lzh::ArchiveEntry& entry, const util::String79& name) {
    line_.Begin(entry.Header.Name());
    // A name that is only separators, dots or a drive leaves the destination
    // itself, which exists.
    if (MakeDirectories(name.View())) {
      ++done_;
      line_.Ok();
    } else {
      ++failed_;
      line_.Failed("cannot make the directory");
    }
  }
  void FailUnextracted(lzh::ArchiveEntry& entry, const std::string& why) {
    line_.Begin(entry.Header.Name());
    ++failed_;
    line_.Failed(why);
  }

  MemberLine line_;
  std::set<std::string> written_;  // output names of this run, folded
  bool junk_paths_ = false;
  bool force_ = false;
  unsigned done_ = 0;
  unsigned failed_ = 0;
  unsigned passed_over_ = 0;  // directory entries with -j
};

// The archive read from standard input, spooled into a file of a private
// temporary directory, since the engine seeks. The file and its directory
// are removed as soon as the engine holds the file open, and in any case
// when this object goes.
class SpooledInput {
 public:
  SpooledInput() = default;
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;
  ~SpooledInput() { Remove(); }

  // Copies standard input; false with `why` set when it cannot.
  bool Spool(std::string& why) {
    if (platform::IsTerminal(platform::kStandardInput)) {
      why = "is a terminal, not an archive";
      return false;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string parent = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    if (const int made = MakePrivateDirectory(parent); made < 0) {
      return Failed("cannot make a temporary directory", made, why);
    }
    file_ = platform::JoinHostPath(directory_, "STDIN.LZH");
    platform::OpenIntent intent{platform::OpenIntent::Access::kWrite,
                                platform::OpenIntent::Creation::kCreateExclusive};
    intent.sharing = platform::Sharing::kOwnerOnly;
    const int out = platform::Host().Open(file_.c_str(), intent);
    if (out < 0) return Failed("cannot make a temporary file", out, why);
    bool read_failed = false;
    const int copied = Copy(out, read_failed);
    const int closed = platform::Host().Close(out);
    if (copied < 0 && read_failed) return Failed("cannot be read", copied, why);
    if (copied < 0) return Failed("cannot be spooled into a temporary file", copied, why);
    if (closed < 0) return Failed("cannot be spooled into a temporary file", closed, why);
    return true;
  }

  const std::string& File() const { return file_; }

  void Remove() {
    if (!file_.empty()) platform::Host().Unlink(file_.c_str());
    if (!directory_.empty()) platform::Host().RemoveDirectory(directory_.c_str());
    file_.clear();
    directory_.clear();
  }

 private:
  // A directory of a new name in `parent` that only the user may enter.
  int MakePrivateDirectory(const std::string& parent) {
    auto seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    int result = -EEXIST;
    for (int attempt = 0; attempt < 100 && result == -EEXIST; ++attempt) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const std::string directory =
          platform::JoinHostPath(parent, "kalvoarc." + std::to_string(seed >> 40));
      result = platform::Host().MakeDirectory(directory.c_str(), platform::Sharing::kOwnerOnly);
      if (result == 0) directory_ = directory;
    }
    return result;
  }
  // `error` is minus an <cerrno> code, as the host calls answer.
  bool Failed(const char* what, int error, std::string& why) {
    why = std::string(what) + ": " + std::strerror(-error);
    Remove();
    return false;
  }
  // Copies standard input into `out`: 0, or the failure, with `read_failed`
  // telling a failed read from a failed write.
  static int Copy(int out, bool& read_failed) {
    static char block[65536];
    for (;;) {
      const long got = platform::Host().Read(platform::kStandardInput, block, sizeof block);
      if (got == 0) return 0;
      if (got == -EINTR) continue;
      if (got < 0) {
        read_failed = true;
        return static_cast<int>(got);
      }
      const int written = platform::WriteAllToHost(out, block, static_cast<std::size_t>(got));
      if (written < 0) return written;
    }
  }

  std::string directory_;
  std::string file_;
};

bool IsHostDirectory(const std::string& path) {
  platform::FileStatus info;
  return platform::Host().Stat(path.c_str(), info) == 0 &&
         info.kind == platform::EntryKind::kDirectory;
}

// The archive opened through its DOS name, every member collected, and the
// members that the patterns select marked.
class OpenArchive {
 public:
  // Prints why and answers false when the archive cannot be opened or a
  // pattern not be kept.
  bool Open(const Options& options) {
    shown_name_ = options.archive == "-" ? "(standard input)" : options.archive;
    if (!KeepPatterns(options.patterns)) return false;
    std::string host_path = options.archive;
    std::string why;
    if (options.archive == "-") {
      if (!spool_.Spool(why)) return Fail("standard input", why);
      host_path = spool_.File();
    } else if (IsHostDirectory(host_path)) {
      return Fail(options.archive, "is a directory");
    }
    std::string dos_path;
    if (!MapArchivePath(host_path, dos_path, why)) return Fail(shown_name_, why);
    arc_.reset(lzh::LzhArchive::Init<ToolArchive>(dos_path));
    spool_.Remove();  // the engine holds the file open now, or never will
    if (!arc_) return Fail(shown_name_, ArcErrorText(lzh::ArcError));
    arc_->Configure(options);
    return true;
  }

  // Walks every header into `list_` and marks the selected members. False
  // when the walk failed; `list_` then holds the members read before.
  bool Collect() {
    arc_->CollectEntries(*all_, list_);
    walk_status_ = arc_->GetAndClearStatus();
    if (walk_status_ == lzh::kNothingCollected) walk_status_ = lzh::kOk;
    for (lzh::ArchiveEntry* entry = list_.Head; entry != nullptr; entry = entry->Next) {
      entry->Selected = specs_->Matches(entry->Header.Name());
      if (entry->Selected) ++selected_;
      for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (!pattern_hit_[i] && patterns_[i].spec->Matches(entry->Header.Name()))
          pattern_hit_[i] = true;
      }
    }
    return walk_status_ == lzh::kOk;
  }

  // The walk met bytes that are no header, or the archive ends too soon; any
  // other failure is the host's (a read or seek error, a pipe).
  bool WalkMetDamage() const {
    return walk_status_ == lzh::kBadHeader || walk_status_ == lzh::kShortRead;
  }

  // Says where and why the walk stopped.
  void ReportWalkFailure() const {
    std::fprintf(stderr, "kalvoarc: %s: %s\n", shown_name_.c_str(),
                 WalkFailureText(walk_status_, WalkStopOffset()).c_str());
  }

  // Names each pattern that selected no member; answers how many.
  unsigned ReportUnmatchedPatterns() const {
    unsigned missed = 0;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (pattern_hit_[i]) continue;
      ++missed;
      PrintError(patterns_[i].text, "no member matches");
    }
    return missed;
  }

  // The exit code of a command that did its work with `failed` members:
  // a failed member or a pattern that matched nothing makes it 1.
  int Outcome(unsigned failed) const {
    const unsigned missed = ReportUnmatchedPatterns();
    return failed == 0 && missed == 0 ? kExitOk : kExitMemberFailed;
  }

  // Outcome for the commands that go on when nothing is selected: that is
  // a failure of its own.
  int OutcomeOfSelection(unsigned failed) const {
    if (selected_ == 0) std::fprintf(stderr, "kalvoarc: no member selected\n");
    return Outcome(failed + (selected_ == 0 ? 1U : 0U));
  }

  ToolArchive& Archive() { return *arc_; }
  lzh::EntryList& Entries() { return list_; }
  unsigned Selected() const { return selected_; }
  const std::string& ShownName() const { return shown_name_; }

 private:
  struct Pattern {
    std::string text;
    platform::Owned<lzh::FileSpecList> spec;
  };

  bool KeepPatterns(const std::vector<std::string>& patterns) {
    all_.reset(lzh::FileSpecList::Init());
    specs_.reset(lzh::FileSpecList::Init());
    if (!all_ || !specs_) return Fail("kalvoarc", "out of memory");
    for (const std::string& text : patterns) {
      std::string cp437;
      if (!util::Utf8ToCp437(text, cp437))
        return Fail(text, "the pattern has no code page 437 form");
      Pattern pattern{text, platform::Owned<lzh::FileSpecList>(lzh::FileSpecList::Init())};
      if (!pattern.spec || !pattern.spec->Add(cp437) || !specs_->Add(cp437))
        return Fail("kalvoarc", "out of memory");
      patterns_.push_back(std::move(pattern));
    }
    pattern_hit_.assign(patterns_.size(), false);
    return true;
  }

  // The next header would have started right after the last member read.
  std::int32_t WalkStopOffset() const {
    if (list_.Tail == nullptr) return arc_->FirstHeaderOffset;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(list_.Tail->DataOffset) +
                                     static_cast<std::uint32_t>(list_.Tail->Header.PackedSize()));
  }

  static bool Fail(const std::string& what, const std::string& why) {
    PrintError(what, why);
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

  std::string shown_name_;
  SpooledInput spool_;
  platform::Owned<lzh::FileSpecList> all_;    // empty: the walk collects every member
  platform::Owned<lzh::FileSpecList> specs_;  // every pattern: the selection
  std::vector<Pattern> patterns_;             // each pattern alone, to say which missed
  std::vector<bool> pattern_hit_;
  platform::Owned<ToolArchive> arc_;
  lzh::EntryList list_;
  std::uint16_t walk_status_ = lzh::kOk;
  unsigned selected_ = 0;
};

// For the commands that use members' data: a damaged walk uses none of them.
bool WalkedWhole(OpenArchive& open, const char* what_happens) {
  if (open.Collect()) return true;
  open.ReportWalkFailure();
  std::fprintf(stderr, "kalvoarc: %s: the archive %s, so %s (l lists the members read)\n",
               open.ShownName().c_str(),
               open.WalkMetDamage() ? "is damaged" : "cannot be read whole", what_happens);
  return false;
}

// --- l -------------------------------------------------------------------

constexpr const char* kListRule = "---------- ---------- ------ ---------- --------  ----";
constexpr const char* kVerboseRule = "  ------ ----";

// "YYYY-MM-DD HH:MM:SS", or a placeholder of the same width for fields that
// no DOS clock could have written.
std::string DateText(std::uint16_t date, std::uint16_t time) {
  const util::DosDateTime moment = util::UnpackDosStamp({time, date});
  if (!util::IsValidDosDateTime(moment)) return "invalid date       ";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.year, moment.month,
                moment.day, moment.hour, moment.minute, moment.second);
  return text;
}

// The packed size as a share of the original, as other archivers list it.
std::string RatioText(std::uint32_t original, std::uint32_t packed) {
  if (original == 0) return "     -";
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%", 100.0 * packed / original);
  return text;
}

void PrintListHeading(bool verbose) {
  std::printf("%10s %10s %-6s %-10s %-8s  %-4s%s  %s\n%s%s  ----\n", "Original", "Packed", "Method",
              "Date", "Time", "CRC", verbose ? "   Ratio Attr" : "", "Name", kListRule,
              verbose ? kVerboseRule : "");
}

void PrintMember(const lzh::HeaderRecord& h, bool verbose) {
  const auto original = static_cast<std::uint32_t>(h.OriginalSize());
  const auto packed = static_cast<std::uint32_t>(h.PackedSize());
  const bool directory = IsDirectoryEntry(h);
  std::string name = util::Cp437AsUtf8(h.Name());
  // A directory is shown as DOS's dir shows one, and named with a final "\".
  if (directory && name.back() != '\\' && name.back() != '/') name += '\\';
  char size[16];
  std::snprintf(size, sizeof size, "%10u", static_cast<unsigned>(original));
  std::printf("%10s %10u %-6.5s %s  %04X", directory ? "<DIR>" : size,
              static_cast<unsigned>(packed), h.Method().data(),
              DateText(h.FileDate(), h.FileTime()).c_str(), h.Crc());
  if (verbose) std::printf("  %s   %02X", RatioText(original, packed).c_str(), h.Attribute());
  std::printf("  %s\n", name.c_str());
}

}  // namespace

int List(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  const bool whole = open.Collect();
  if (!options.quiet) PrintListHeading(options.verbose);
  std::uint64_t original = 0;
  std::uint64_t packed = 0;
  unsigned shown = 0;
  for (const lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    if (!entry->Selected) continue;
    PrintMember(entry->Header, options.verbose);
    original += static_cast<std::uint32_t>(entry->Header.OriginalSize());
    packed += static_cast<std::uint32_t>(entry->Header.PackedSize());
    ++shown;
  }
  if (!options.quiet) {
    std::printf("%s%s  ----\n", kListRule, options.verbose ? kVerboseRule : "");
    std::printf("%10llu %10llu %u member%s\n", static_cast<unsigned long long>(original),
                static_cast<unsigned long long>(packed), shown, shown == 1 ? "" : "s");
  }
  std::fflush(stdout);  // the rows before the reason the walk stopped
  if (!whole) {
    open.ReportWalkFailure();
    open.ReportUnmatchedPatterns();
    return kExitMemberFailed;
  }
  return open.Outcome(0);
}

int Test(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  if (!WalkedWhole(open, "nothing is checked")) return kExitMemberFailed;
  ToolArchive& arc = open.Archive();
  lzh::CrcOnlySink sink;
  for (lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr; entry = entry->Next) {
    if (!entry->Selected) continue;
    if (IsDirectoryEntry(entry->Header)) {
      arc.PassDirectoryEntry(*entry);
      continue;
    }
    arc.ShowName(*entry, entry->Header.Name());
    arc.DecodeEntry(*entry, sink);
    const std::uint16_t status = arc.GetStatus();
    arc.ReportError(*entry, entry->Header.Name());
    arc.GetAndClearStatus();
    // A check reads only, so one member's failure does not spoil the next;
    // only a lack of memory would.
    if (status == lzh::kOutOfMemory) break;
  }
  const unsigned checked = arc.Done() + arc.Failed();
  if (arc.Failed() != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kalvoarc: %u of %u members failed", arc.Failed(), open.Selected());
    if (checked < open.Selected())
      std::fprintf(stderr, "; %u not checked", open.Selected() - checked);
    std::fputc('\n', stderr);
  }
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
  arc.SetDestDir(destination);
  if (!options.junk_paths) arc.SetOptions(lzh::KeepDirs);
  arc.ExtractEntries(open.Entries());
  arc.GetAndClearStatus();  // a stop was reported with its member
  if (arc.Failed() != 0) {
    std::fflush(stdout);
    const unsigned skipped = open.Selected() - arc.Done() - arc.Failed() - arc.PassedOver();
    std::fprintf(stderr, "kalvoarc: %u of %u members extracted; %u failed", arc.Done(),
                 open.Selected() - arc.PassedOver(), arc.Failed());
    if (skipped != 0) std::fprintf(stderr, ", %u skipped", skipped);
    std::fputc('\n', stderr);
  }
  return open.Outcome(arc.Failed());
}

namespace {

// Standard output as a member's destination. The decoder's blocks are
// written as they come; the first failed write ends the run, since every
// later member would fail the same way.
class StandardOutputSink final : public lzh::MemberSink {
 public:
  std::uint16_t Open(lzh::LzhArchive& /*arc*/, const lzh::ArchiveEntry& /*entry*/) override {
    return lzh::kOk;
  }
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override {
    const int result = platform::WriteAll(platform::kStandardOutput, bytes, count);
    if (result == 0) return lzh::kOk;
    error_ = -result;
    return lzh::kShortWrite;
  }
  std::uint16_t Close(const lzh::ArchiveEntry& /*entry*/, std::uint16_t status) override {
    return status;
  }

  // The errno of the failed write, or 0.
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

}  // namespace

int Print(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  if (!WalkedWhole(open, "nothing is written")) return kExitMemberFailed;
  ToolArchive& arc = open.Archive();
  StandardOutputSink sink;
  std::fflush(stdout);  // nothing buffered may come after the members' bytes
  unsigned failed = 0;
  for (lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr; entry = entry->Next) {
    if (!entry->Selected || IsDirectoryEntry(entry->Header)) continue;
    arc.DecodeEntry(*entry, sink);
    const std::uint16_t status = arc.GetAndClearStatus();
    if (sink.Error() != 0) {
      PrintError("standard output", std::strerror(sink.Error()));
      return kExitUsage;
    }
    if (status == lzh::kOk) continue;
    ++failed;
    PrintError(util::Cp437AsUtf8(entry->Header.Name()), MemberFailureText(status, arc, *entry));
    if (!GoesOn(status, arc, *entry)) break;
  }
  return open.OutcomeOfSelection(failed);
}

}  // namespace kalvoarc
