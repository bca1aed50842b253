// The archive a command works on: standard input spooled where it must be,
// the engine's archive opened on it, the walk and the selection.
#include "kalvoarc/open_archive.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "kalvoarc/member_pattern.h"
#include "kalvoarc/output_text.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

// A stream shows a header signature in this many bytes, or is refused before
// more is spooled (the engine looks through the whole file).
constexpr std::size_t kHeaderWindow = 16 * 1024 * 1024;
// The most that one read asks for. CopyHead tests its window between blocks, so the bytes copied
// without a signature can pass 16 MiB by less than one block.
constexpr std::size_t kBlockSize = 65536;

// One block for the whole copy, with room for the carried bytes in front.
std::uint8_t* Block() {
  // Static, so the 64 KiB stay off the stack. CopyHead and CopyRest share it one after the other,
  // and each read overwrites what the last one left; two copies must not run at once.
  static std::uint8_t block[4 + kBlockSize];
  return block;
}

// Answers the bytes read, which may be fewer than `count`, 0 at the end of the stream, or a
// negative value; `why` is set only in the last case.
long ReadInput(std::uint8_t* into, std::size_t count, std::string& why) {
  for (;;) {
    const long done = platform::Host().Read(platform::StandardInput(), into, count);
    // A signal that interrupts the read is neither an end nor a failure, so the same read is tried
    // again.
    if (platform::FailedWith(done, platform::HostError::kInterrupted)) continue;
    if (done < 0)
      why = std::string("cannot be read: ") + platform::HostErrorText(platform::HostErrorOf(done));
    return done;
  }
}

bool Fail(const std::string& what, const std::string& why) {
  PrintError(what, why);
  return false;
}

// The listed codes have messages that stand alone; any other gets "cannot open: " in front, and a
// code without a message of its own ends as "cannot open: I/O error N".
std::string ArcErrorText(std::uint16_t code) {
  switch (code) {
    case platform::kFileNotFound:
    case platform::kPathNotFound:
    case platform::kAccessDenied:
    case lzh::kOutOfMemory:
    case lzh::kNoHeader:
      return std::string(platform::StatusMessage(code));
    default:
      return "cannot open: " + StatusText(code);
  }
}

}  // namespace

// --- StandardInputArchive ----------------------------------------------------

StandardInputArchive::~StandardInputArchive() {
  // Only the spool is owned. When Open answered standard input itself, `spool_` is empty and
  // standard input stays open.
  if (spool_.IsOpen()) platform::Host().Close(spool_);
}

platform::HostHandle StandardInputArchive::Open(std::string& why) {
  // Tested before anything is read: a read would wait for typing.
  if (platform::IsTerminal(platform::StandardInput())) {
    why = "is a terminal, not an archive";
    return {};
  }
  platform::FileStatus status;
  // A failed status call is no error here; the stream is then spooled like a pipe.
  if (platform::Host().HandleStatus(platform::StandardInput(), status) == 0 &&
      status.kind == platform::EntryKind::kFile) {
    return platform::StandardInput();
  }
  return Spool(why);
}

platform::HostHandle StandardInputArchive::Spool(std::string& why) {
  const char* tmpdir = platform::EnvironmentValue("TMPDIR");
  const std::string directory = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  const platform::HostOpened spool = platform::Host().OpenUnlinkedTemporary(directory.c_str());
  if (!spool.Succeeded()) {
    why = "cannot make a temporary file in " + ShownHostName(directory) + ": " +
          platform::HostErrorText(spool.error);
    return {};
  }
  // Kept in the member before the copy starts, since Store writes through `spool_`.
  spool_ = spool.handle;
  // The order matters: CopyRest goes on where CopyHead left the stream, and `copied_` counts
  // across both.
  if (!CopyHead(why) || !CopyRest(why)) {
    platform::Host().Close(spool_);
    // Emptied so that the destructor does not close the same handle again.
    spool_ = platform::HostHandle();
    return {};
  }
  // The handle is lent: this object must outlive its use, as the destructor closes it.
  return spool_;
}

bool StandardInputArchive::CopyHead(std::string& why) {
  std::uint8_t* const block = Block();
  // A signature such as "-lh5-" has five bytes and may straddle two reads; four carried bytes are
  // enough to complete it with the next block.
  std::uint8_t carried[4] = {};  // the last bytes of the block before
  std::size_t carried_count = 0;
  while (copied_ < kHeaderWindow) {
    const long done = ReadInput(block + sizeof carried, kBlockSize, why);
    if (done < 0) return false;
    if (done == 0) break;
    const auto got = static_cast<std::size_t>(done);
    // The carried bytes go directly before the new ones, so the search sees one unbroken run. With
    // none carried it starts at block + 4, with two at block + 2, with four at block.
    std::uint8_t* const start = block + sizeof carried - carried_count;
    std::copy_n(carried, carried_count, start);
    const std::size_t held = carried_count + got;
    const bool found = lzh::FindFirstHeader(std::span<const std::uint8_t>(start, held),
                                            lzh::MethodSet::kEveryDescribed)
                           .has_value();
    // Short reads add up: a first read of 2 bytes carries 2, and a second of 1 byte holds 3 and
    // carries all 3.
    carried_count = std::min(held, sizeof carried);
    std::copy_n(start + held - carried_count, carried_count, carried);
    // Only the new bytes are spooled, as the carried ones went out with their own block. This
    // comes before the test of `found`, or the block with the header would be missing from the
    // spool.
    if (!Keep(block + sizeof carried, got, why)) return false;
    if (found) return true;
  }
  // Reached when the stream ends, even an empty one, or the window is used up without a signature.
  why = std::string(platform::StatusMessage(lzh::kNoHeader));
  return false;
}

bool StandardInputArchive::CopyRest(std::string& why) {
  std::uint8_t* const block = Block();
  for (;;) {
    const long done = ReadInput(block, kBlockSize, why);
    if (done < 0) return false;
    if (done == 0) return true;
    if (!Keep(block, static_cast<std::size_t>(done), why)) return false;
  }
}

bool StandardInputArchive::Keep(const std::uint8_t* bytes, std::size_t count, std::string& why) {
  // Counted before storing, so a block that crosses the limit is refused whole: with a limit of
  // 100 and 60 copied, 50 more make 110 and none of them is written, while 40 more still pass.
  copied_ += count;
  if (copied_ > largest_) {
    why = "more than the engine can read";
    return false;
  }
  return Store(bytes, count, why);
}

bool StandardInputArchive::Store(const std::uint8_t* bytes, std::size_t count, std::string& why) {
  const int written = platform::WriteAllToHost(spool_, bytes, count);
  if (written == 0) return true;
  why = std::string("cannot be spooled into a temporary file: ") +
        platform::HostErrorText(platform::HostErrorOf(written));
  return false;
}

// --- OpenArchive -------------------------------------------------------------

bool OpenArchive::Open(const Options& options) {
  // Set first, because the failure messages below name the archive by it.
  shown_name_ = options.archive == "-" ? "(standard input)" : ShownHostName(options.archive);
  if (!KeepPatterns(options.patterns)) return false;
  std::string why;
  const platform::HostHandle handle =
      options.archive == "-" ? standard_input_.Open(why) : named_.Open(options.archive, why);
  if (!handle.IsOpen()) return Fail(shown_name_, why);
  std::string dos_path;
  if (!MapOpenArchive(handle, dos_path, why)) return Fail(shown_name_, why);
  // The engine opens by a DOS path, hence the mapping of the open handle above. A null result
  // leaves its cause in `ArcError`.
  arc_.reset(lzh::LzhArchive::Init<ToolArchive>(dos_path));
  if (!arc_) {
    return Fail(shown_name_, WithReason(ArcErrorText(lzh::ArcError), lzh::ArcError,
                                        platform::FailureReason(lzh::ArcError)));
  }
  arc_->Configure(options);
  names_option_ = options.names;
  ReportSkippedStart();
  return true;
}

// The spool of standard input is not closed here but with this object.
void OpenArchive::Release() {
  if (arc_ && arc_->ArchiveHandle().IsOpen()) {
    platform::Close(arc_->ArchiveHandle());
    platform::TakeIoResult();  // a failed close of an archive only read is of no interest
  }
  platform::EndFileLoan();
  named_.Close();
}

// The scan passed over bytes that start as a member header does: what they
// held is lost to the walk, so it is said, and the command fails.
void OpenArchive::ReportSkippedStart() const {
  const std::int32_t skipped = arc_->SkippedAtStart;
  if (skipped == 0) return;
  PrintError(shown_name_, "the first " + std::to_string(skipped) + " byte" +
                              (skipped == 1 ? "" : "s") +
                              ", which start as a member header does, are no member header "
                              "(damaged) and were skipped");
}

bool OpenArchive::Collect() {
  arc_->CollectEntries(*all_, list_);
  walk_status_ = arc_->GetAndClearStatus();
  walk_reason_ = platform::FailureReason(walk_status_);
  // An archive without members is no failed walk.
  if (walk_status_ == lzh::kNothingCollected) walk_status_ = lzh::kOk;
  // The choice looks at the collected list, so it follows the walk, and it precedes the matching,
  // which depends on the encoding chosen.
  names_.Choose(list_, names_option_);
  arc_->ReadNamesWith(names_);
  // Code page 437 names are matched as the engine reads them, byte for
  // byte; names of other encodings in their UTF-8 form.
  const bool cp437 = names_.Encoding() == util::NameEncoding::kCp437;
  for (lzh::ArchiveEntry* entry = list_.Head; entry != nullptr; entry = entry->Next) {
    entry->Selected = patterns_.empty();
    const std::string decoded = patterns_.empty() || cp437 ? std::string() : names_.Path(*entry);
    // No stop at the first match: two patterns may select the same member, and the second would
    // otherwise be reported as matching nothing.
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      const Pattern& pattern = patterns_[i];
      const bool selects =
          cp437 ? pattern.has_cp437 && PatternSelects(pattern.cp437, entry->WholeName())
                : PatternSelects(pattern.text, decoded);
      if (!selects) continue;
      pattern_hit_[i] = true;
      entry->Selected = true;
    }
    if (entry->Selected) ++selected_;
  }
  if (WalkCutShort()) arc_->MarkCutMember(list_.Tail);
  ReportDamagePassedOver();
  // Damage that the walk got past does not make this false; Outcome counts it through
  // BytesSkipped.
  return walk_status_ == lzh::kOk;
}

// Each header the walk passed over, where it stood and where the walk went
// on: what was between is lost to the listing and the extraction.
void OpenArchive::ReportDamagePassedOver() const {
  // The counter may run past the places in `NotedDamage`; the surplus is only told as a number
  // below.
  const std::uint32_t noted = std::min<std::uint32_t>(
      arc_->DamagedHeaders, static_cast<std::uint32_t>(lzh::LzhArchive::kNotedDamage));
  for (std::uint32_t i = 0; i < noted; ++i) {
    const lzh::LzhArchive::DamagedHeader& damage = arc_->NotedDamage[i];
    PrintError(shown_name_, "bad member header at offset " + std::to_string(damage.offset) +
                                " (damaged): " + std::to_string(damage.resumed_at - damage.offset) +
                                " bytes skipped, the walk goes on at offset " +
                                std::to_string(damage.resumed_at));
  }
  if (arc_->DamagedHeaders > noted) {
    PrintError(shown_name_, "and " + std::to_string(arc_->DamagedHeaders - noted) +
                                " more bad member headers skipped");
  }
}

std::int64_t OpenArchive::BytesSkipped() const {
  // Widened before the addition, so the sum is made in 64 bits.
  return std::int64_t{arc_->SkippedAtStart} + arc_->BytesSkippedPastDamage;
}

void OpenArchive::ReportBytesSkipped() const {
  const std::int64_t skipped = BytesSkipped();
  if (skipped == 0) return;
  // Standard output is buffered: flushed first, the summary comes after the listing where both
  // reach one terminal.
  std::fflush(stdout);
  PrintError(shown_name_, std::to_string(skipped) + " byte" + (skipped == 1 ? "" : "s") +
                              " skipped as damaged; any members there are missing");
}

void OpenArchive::ReportWalkFailure() const {
  std::fprintf(
      stderr, "kalvoarc: %s: %s\n", shown_name_.c_str(),
      WithReason(WalkFailureText(walk_status_, WalkStopOffset()), walk_status_, walk_reason_)
          .c_str());
}

unsigned OpenArchive::ReportUnmatchedPatterns() const {
  unsigned missed = 0;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (pattern_hit_[i]) continue;
    ++missed;
    PrintError(patterns_[i].text, "no member matches");
  }
  return missed;
}

// Prints the unmatched patterns as it counts them, so a second call would repeat the messages.
// With no failed member and no missed pattern, 12 skipped bytes still give `kExitMemberFailed`.
int OpenArchive::Outcome(unsigned failed) const {
  const unsigned missed = ReportUnmatchedPatterns();
  const bool whole = walk_status_ == lzh::kOk && BytesSkipped() == 0;
  return failed == 0 && missed == 0 && whole ? kExitOk : kExitMemberFailed;
}

int OpenArchive::OutcomeOfSelection(unsigned failed) const {
  if (selected_ == 0) std::fprintf(stderr, "kalvoarc: no member selected\n");
  // An empty selection counts as one more failure: 0 failed members become 1.
  return Outcome(failed + (selected_ == 0 ? 1U : 0U));
}

bool OpenArchive::KeepPatterns(const std::vector<std::string>& patterns) {
  all_.reset(lzh::FileSpecList::Init());
  if (!all_) return Fail("kalvoarc", "out of memory");
  for (const std::string& text : patterns) {
    Pattern pattern{text, {}, false};
    // A pattern without a code page 437 form is still kept, for matching in UTF-8 and for the
    // messages.
    pattern.has_cp437 = util::Utf8ToCp437(text, pattern.cp437);
    patterns_.push_back(std::move(pattern));
  }
  pattern_hit_.assign(patterns_.size(), false);
  return true;
}

std::int64_t OpenArchive::WalkStopOffset() const {
  // Without a member read, the walk stopped at the first header itself.
  if (list_.Tail == nullptr) return arc_->FirstHeaderOffset;
  return ToolArchive::DataEnd(*list_.Tail);
}

}  // namespace kalvoarc
