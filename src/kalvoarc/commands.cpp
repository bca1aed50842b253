// The three commands over the engine: l walks the headers, t decodes every
// member into a CRC and nothing else, x extracts through LzhArchive::Extract
// with the filter, KeepDirs and plain-text hooks.
#include "kalvoarc/commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kalvoarc/host_paths.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "lzh/member_io.h"
#include "lzh/method1.h"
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
std::string StatusText(std::uint16_t status, const lzh::LzhArchive& arc, const lzh::ArchiveEntry* entry) {
  if (entry != nullptr) {
    const auto message = lzh::ErrorMessage(status, arc, *entry);
    if (!message.Empty()) return Utf8(message.View());
  }
  switch (status) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case lzh::kOutOfMemory: return "out of memory";
    case 15: return "invalid drive";
    case lzh::kShortRead: return "the archive ends inside this member's data";
    case lzh::kShortWrite: return "write error (disk full?)";
    case 152: return "drive not ready";
    case 25: return "seek error: the archive must be a file, not a pipe or FIFO";
    case lzh::kAborted: return "aborted";
    case lzh::kBadHeader: return "damaged member header";
    case lzh::kNoHeader: return "no member header near the start: not an LZH archive";
    case lzh::kNothingCollected: return "no member selected";
    case lzh::kUnknownMethod: return "unknown compression method";
    case lzh::kCannotCreate: return "cannot create output file";
    default: return "I/O error " + std::to_string(status);
  }
}

// Why the walk over the headers failed; nothing is extracted then.
std::string WalkFailureText(std::uint16_t status, const lzh::LzhArchive& arc) {
  if (status == lzh::kShortRead) {
    return "the archive ends before its end marker (cut short, or written without one)";
  }
  return StatusText(status, arc, nullptr);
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
      if (!util::Utf8ToCp437(pattern, cp437)) return Fail(pattern, "the pattern has no code page 437 form");
      if (!specs_->Add(cp437)) return Fail(options.archive, "out of memory");
    }
    arc_.reset(lzh::LzhArchive::Init(dos_path));
    if (!arc_) return Fail(options.archive, ArcErrorText(lzh::ArcError));
    return true;
  }

  // The wanted members in archive order; prints why and answers false when
  // the walk fails.
  bool Collect(lzh::EntryList& list) {
    arc_->CollectEntries(*specs_, list);
    if (arc_->Status == lzh::kOk) return true;
    std::fprintf(stderr, "kalvoarc: %s\n", WalkFailureText(arc_->Status, *arc_).c_str());
    return false;
  }

  lzh::LzhArchive& Archive() { return *arc_; }
  const lzh::FileSpecList& Specs() const { return *specs_; }

 private:
  static bool Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "kalvoarc: %s: %s\n", what.c_str(), why.c_str());
    return false;
  }
  static std::string ArcErrorText(std::uint16_t code) {
    switch (code) {
      case 2: return "file not found";
      case 3: return "path not found";
      case 5: return "access denied";
      case lzh::kNoHeader: return "no member header near the start: not an LZH archive";
      case lzh::kOk: return "out of memory";  // Init gave up before it could open
      default: return "cannot open (error " + std::to_string(code) + ")";
    }
  }

  platform::Owned<lzh::FileSpecList> specs_;
  platform::Owned<lzh::LzhArchive> arc_;
};

// --- l -------------------------------------------------------------------

constexpr const char* kListRule = "---------- ---------- ------ ---------- --------  ----  ----";

void PrintListHeading() {
  std::printf("%10s %10s %-6s %-10s %-8s  %-4s  %s\n%s\n", "Original", "Packed", "Method", "Date", "Time",
              "CRC", "Name", kListRule);
}

void PrintMember(const lzh::HeaderRecord& h) {
  const unsigned date = h.FileDate();
  const unsigned time = h.FileTime();
  std::printf("%10u %10u %-6.5s %04u-%02u-%02u %02u:%02u:%02u  %04X  %s\n",
              static_cast<unsigned>(h.OriginalSize()), static_cast<unsigned>(h.PackedSize()),
              h.Method().data(), (date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11,
              (time >> 5) & 63, (time & 31) * 2, h.Crc(), Utf8(h.Name()).c_str());
}

// --- t -------------------------------------------------------------------

// The member's bytes go into the CRC and nowhere else.
struct CheckSink {
  lzh::LzhArchive* arc;
  const std::uint8_t* block;
  MemberLine* line;
  std::uint16_t crc = 0;
  std::int32_t written = 0;
  std::int32_t total = 0;

  void Take(std::uint16_t count) {
    lzh::UpdateCrc16(crc, block, count);
    written = static_cast<std::int32_t>(static_cast<std::uint32_t>(written) + count);
    line->Progress(written, total);
  }

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& error) {
    auto& sink = *static_cast<CheckSink*>(context);
    const std::uint32_t count = platform::ReadAtMost(sink.arc->ArchiveHandle(), buffer, capacity);
    error = platform::TakeIoResult();
    return count;
  }
  static std::uint16_t Flush(void* context, std::uint16_t count) {
    static_cast<CheckSink*>(context)->Take(count);
    return lzh::kOk;
  }
};

// Blocks for one member: the engine's sizes, through the engine's allocator.
struct Blocks {
  std::uint8_t* input = nullptr;
  std::uint8_t* output = nullptr;
  Blocks() {
    if (lzh::AllocBuffer(output, lzh::kOutputBufferSize)) lzh::AllocBuffer(input, lzh::kInputBufferSize);
  }
  ~Blocks() {
    lzh::FreeBuffer(output, lzh::kOutputBufferSize);
    lzh::FreeBuffer(input, lzh::kInputBufferSize);
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
};

std::uint16_t CopyStoredToCrc(CheckSink& sink, std::uint8_t* block, std::int32_t size) {
  while (size > 0) {
    const std::int32_t n = size < lzh::kFlushThreshold ? size : lzh::kFlushThreshold;
    size -= n;
    platform::ReadExact(sink.arc->ArchiveHandle(), block, static_cast<std::uint32_t>(n));
    if (const std::uint16_t status = platform::TakeIoResult(); status != lzh::kOk) return status;
    sink.Take(static_cast<std::uint16_t>(n));
  }
  return lzh::kOk;
}

// Decodes one member as ExtractEntry would, without an output file.
std::uint16_t CheckMember(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry, MemberLine& line) {
  const lzh::HeaderRecord& header = entry.Header;
  lzh::ResetModel();
  Blocks blocks;
  if (blocks.input == nullptr) return lzh::kOutOfMemory;
  platform::Seek(arc.ArchiveHandle(), entry.DataOffset);
  if (const std::uint16_t status = platform::TakeIoResult(); status != lzh::kOk) return status;

  CheckSink sink{&arc, blocks.output, &line};
  sink.total = header.OriginalSize();
  std::uint16_t status = lzh::kOk;
  switch (header.MethodCharacter()) {
    case '0':
      status = CopyStoredToCrc(sink, blocks.output, header.OriginalSize());
      break;
    case '1': {
      const lzh::Method1Io io{&CheckSink::Read, &CheckSink::Flush, &sink};
      status = lzh::DecodeMethod1(io, blocks.input, blocks.output, header.OriginalSize());
      break;
    }
    default:
      status = lzh::kUnknownMethod;
      break;
  }
  arc.RunningCrc = sink.crc;  // the CRC message reads it
  if (status == lzh::kOk && sink.crc != header.Crc()) status = lzh::kCrcMismatch;
  return status;
}

// --- x -------------------------------------------------------------------

// The hooks are plain procedures, so their state lives here.
struct ExtractState {
  MemberLine line;
  unsigned failed = 0;
};
ExtractState* extract_state = nullptr;

void NameHook(lzh::ArchiveEntry& entry, util::String79 /*name*/, lzh::LzhArchive& /*arc*/) {
  extract_state->line.Begin(entry.Header.Name());
}

bool ProgressHook(lzh::LzhArchive& /*arc*/, std::int32_t written, std::int32_t total) {
  extract_state->line.Progress(written, total);
  return true;
}

bool ErrorHook(lzh::ArchiveEntry& entry, util::String79 /*name*/, lzh::LzhArchive& arc) {
  const std::uint16_t status = arc.Status;
  if (status == lzh::kOk) {
    extract_state->line.End("OK");
    return true;
  }
  ++extract_state->failed;
  extract_state->line.End("FAILED: " + StatusText(status, arc, &entry));
  return GoesOn(status, arc, entry);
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
  lzh::LzhArchive& arc = open.Archive();
  MemberLine line;
  unsigned failed = 0;
  for (const lzh::ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    line.Begin(entry->Header.Name());
    const std::uint16_t status = CheckMember(arc, *entry, line);
    line.End(status == lzh::kOk ? "OK" : "FAILED: " + StatusText(status, arc, entry));
    if (status == lzh::kOk) continue;
    ++failed;
    // A check reads only, so one member's failure does not spoil the next;
    // only a lack of memory would.
    if (status == lzh::kOutOfMemory) break;
  }
  if (failed != 0) std::printf("%u of %u members failed\n", failed, list.Count);
  return failed == 0 ? kExitOk : kExitMemberFailed;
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
  lzh::LzhArchive& arc = open.Archive();
  arc.SetDestDir(destination);
  if (options.keep_dirs) arc.SetOptions(lzh::KeepDirs);
  ExtractState state;
  extract_state = &state;
  arc.SetNameHook(NameHook);
  arc.SetProgressHook(ProgressHook);
  arc.SetErrorHook(ErrorHook);
  arc.Extract(open.Specs());
  extract_state = nullptr;
  // A walk that failed extracted nothing, and no member reported it.
  if (arc.Status != lzh::kOk && state.failed == 0) {
    std::fprintf(stderr, "kalvoarc: %s\n", WalkFailureText(arc.Status, arc).c_str());
    return kExitMemberFailed;
  }
  return state.failed == 0 ? kExitOk : kExitMemberFailed;
}

}  // namespace kalvoarc
