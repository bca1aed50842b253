#pragma once
// The archive a command works on: opened by its host path (standard input
// spooled into a file first, since the engine seeks), every header walked,
// and the members that the patterns select marked.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/host_paths.h"
#include "kalvoarc/member_names.h"
#include "kalvoarc/member_pattern.h"
#include "kalvoarc/output_text.h"
#include "kalvoarc/tool_archive.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "lzh/header.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"

namespace kalvoarc {

// The archive read from standard input. A regular file is read where it
// is (and so protected from its members as a named archive is); anything
// else is spooled, since the engine seeks, into a temporary file that has no
// name, so that no signal can leave it behind. A stream that shows no
// header where the engine looks for one is refused before more is read.
class StandardInputArchive {
 public:
  // The engine's sizes are signed 32-bit: one byte more can never be read.
  static constexpr std::uint64_t kLargestArchive = 0x80000000ULL;

  // `largest`: the most bytes spooled; a stream that goes on is refused
  // (smaller only in tests).
  explicit StandardInputArchive(std::uint64_t largest = kLargestArchive) : largest_(largest) {}
  StandardInputArchive(const StandardInputArchive&) = delete;
  StandardInputArchive& operator=(const StandardInputArchive&) = delete;
  ~StandardInputArchive() {
    if (spool_ >= 0) platform::Host().Close(spool_);
  }

  // The handle of the archive's bytes, or -1 with `why` set.
  int Open(std::string& why) {
    if (platform::IsTerminal(platform::kStandardInput)) {
      why = "is a terminal, not an archive";
      return -1;
    }
    platform::FileStatus status;
    if (platform::Host().HandleStatus(platform::kStandardInput, status) == 0 &&
        status.kind == platform::EntryKind::kFile) {
      return platform::kStandardInput;
    }
    return Spool(why);
  }

 private:
  static constexpr std::size_t kHeaderWindow = 1024 * 1024;  // where the engine looks

  int Spool(std::string& why) {
    const char* tmpdir = platform::EnvironmentValue("TMPDIR");
    const std::string directory = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    spool_ = platform::Host().OpenUnlinkedTemporary(directory.c_str());
    if (spool_ < 0) {
      why = "cannot make a temporary file in " + ShownHostName(directory) + ": " +
            std::strerror(-spool_);
      spool_ = -1;
      return -1;
    }
    if (!CopyHead(why) || !CopyRest(why)) {
      platform::Host().Close(spool_);
      spool_ = -1;
      return -1;
    }
    return spool_;
  }

  // The first bytes, where the first header must be: without a method
  // signature there, nothing more is read (a stream of zeros would
  // otherwise fill the disk). The engine checks the candidates.
  bool CopyHead(std::string& why) {
    std::uint8_t* const block = Block();
    std::uint8_t carried[4] = {};  // the last bytes of the block before
    std::size_t carried_count = 0;
    while (copied_ < kHeaderWindow) {
      const long done = ReadInput(block + sizeof carried, kBlockSize, why);
      if (done < 0) return false;
      if (done == 0) break;
      const auto got = static_cast<std::size_t>(done);
      std::uint8_t* const start = block + sizeof carried - carried_count;
      std::copy_n(carried, carried_count, start);
      const std::size_t held = carried_count + got;
      const bool found = lzh::FindFirstHeader(std::span<const std::uint8_t>(start, held),
                                              lzh::MethodSet::kEveryDescribed)
                             .has_value();
      carried_count = std::min(held, sizeof carried);
      std::copy_n(start + held - carried_count, carried_count, carried);
      if (!Keep(block + sizeof carried, got, why)) return false;
      if (found) return true;
    }
    why = std::string(platform::StatusMessage(lzh::kNoHeader));
    return false;
  }

  static constexpr std::size_t kBlockSize = 65536;
  // One block for the whole copy, with room for the carried bytes in front.
  static std::uint8_t* Block() {
    static std::uint8_t block[4 + kBlockSize];
    return block;
  }

  bool CopyRest(std::string& why) {
    std::uint8_t* const block = Block();
    for (;;) {
      const long done = ReadInput(block, kBlockSize, why);
      if (done < 0) return false;
      if (done == 0) return true;
      if (!Keep(block, static_cast<std::size_t>(done), why)) return false;
    }
  }

  // Counts and spools `count` bytes of the stream.
  bool Keep(const std::uint8_t* bytes, std::size_t count, std::string& why) {
    copied_ += count;
    if (copied_ > largest_) {
      why = "more than 2 GiB, which the engine cannot read";
      return false;
    }
    return Store(bytes, count, why);
  }

  static long ReadInput(std::uint8_t* into, std::size_t count, std::string& why) {
    for (;;) {
      const long done = platform::Host().Read(platform::kStandardInput, into, count);
      if (done == -EINTR) continue;
      if (done < 0) why = std::string("cannot be read: ") + std::strerror(static_cast<int>(-done));
      return done;
    }
  }

  bool Store(const std::uint8_t* bytes, std::size_t count, std::string& why) {
    const int written = platform::WriteAllToHost(spool_, bytes, count);
    if (written == 0) return true;
    why = std::string("cannot be spooled into a temporary file: ") + std::strerror(-written);
    return false;
  }

  std::uint64_t largest_;
  int spool_ = -1;
  std::uint64_t copied_ = 0;
};

// The archive opened by its host path or from standard input and handed
// to the engine, every member collected, and the members that the patterns
// select marked.
class OpenArchive {
 public:
  // Prints why and answers false when the archive cannot be opened or a
  // pattern not be kept.
  bool Open(const Options& options) {
    shown_name_ = options.archive == "-" ? "(standard input)" : ShownHostName(options.archive);
    if (!KeepPatterns(options.patterns)) return false;
    std::string why;
    const int handle =
        options.archive == "-" ? standard_input_.Open(why) : named_.Open(options.archive, why);
    if (handle < 0) return Fail(shown_name_, why);
    std::string dos_path;
    if (!MapOpenArchive(handle, dos_path, why)) return Fail(shown_name_, why);
    arc_.reset(lzh::LzhArchive::Init<ToolArchive>(dos_path));
    if (!arc_) {
      return Fail(shown_name_, WithReason(ArcErrorText(lzh::ArcError), lzh::ArcError,
                                          platform::FailureReason(lzh::ArcError)));
    }
    arc_->Configure(options);
    names_option_ = options.names;
    return true;
  }

  // Walks every header into `list_` and marks the selected members. False
  // when the walk failed; `list_` then holds the members read before.
  bool Collect() {
    arc_->CollectEntries(*all_, list_);
    walk_status_ = arc_->GetAndClearStatus();
    walk_reason_ = platform::FailureReason(walk_status_);
    if (walk_status_ == lzh::kNothingCollected) walk_status_ = lzh::kOk;
    names_.Choose(list_, names_option_);
    arc_->ReadNamesWith(names_);
    // Code page 437 names are matched as the engine reads them, byte for
    // byte; names of other encodings in their UTF-8 form.
    const bool cp437 = names_.Encoding() == util::NameEncoding::kCp437;
    for (lzh::ArchiveEntry* entry = list_.Head; entry != nullptr; entry = entry->Next) {
      entry->Selected = patterns_.empty();
      const std::string decoded = patterns_.empty() || cp437 ? std::string() : names_.Path(*entry);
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
    return walk_status_ == lzh::kOk;
  }

  // The archive ends before the walk's end: the members before the cut are
  // whole, and t, x and p use them (the cut one fails on its own).
  bool WalkCutShort() const { return walk_status_ == lzh::kShortRead; }

  // The walk met bytes that are no header, or the archive ends too soon; any
  // other failure is the host's (a read or seek error, a pipe).
  bool WalkMetDamage() const {
    return walk_status_ == lzh::kBadHeader || walk_status_ == lzh::kShortRead;
  }

  // Says where and why the walk stopped.
  void ReportWalkFailure() const {
    std::fprintf(
        stderr, "kalvoarc: %s: %s\n", shown_name_.c_str(),
        WithReason(WalkFailureText(walk_status_, WalkStopOffset()), walk_status_, walk_reason_)
            .c_str());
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
  // a failed member, a pattern that matched nothing or an archive cut short
  // makes it 1.
  int Outcome(unsigned failed) const {
    const unsigned missed = ReportUnmatchedPatterns();
    return failed == 0 && missed == 0 && walk_status_ == lzh::kOk ? kExitOk : kExitMemberFailed;
  }

  // Outcome for the commands that go on when nothing is selected: that is
  // a failure of its own.
  int OutcomeOfSelection(unsigned failed) const {
    if (selected_ == 0) std::fprintf(stderr, "kalvoarc: no member selected\n");
    return Outcome(failed + (selected_ == 0 ? 1U : 0U));
  }

  ToolArchive& Archive() { return *arc_; }
  const MemberNames& Names() const { return names_; }
  lzh::EntryList& Entries() { return list_; }
  unsigned Selected() const { return selected_; }
  const std::string& ShownName() const { return shown_name_; }

 private:
  struct Pattern {
    std::string text;   // as given, for messages
    std::string cp437;  // as the stored names are written
    bool has_cp437;     // false: the pattern selects no code page 437 name
  };

  bool KeepPatterns(const std::vector<std::string>& patterns) {
    all_.reset(lzh::FileSpecList::Init());
    if (!all_) return Fail("kalvoarc", "out of memory");
    for (const std::string& text : patterns) {
      Pattern pattern{text, {}, false};
      pattern.has_cp437 = util::Utf8ToCp437(text, pattern.cp437);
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
        return "cannot open: " + StatusText(code);
    }
  }

  std::string shown_name_;
  StandardInputArchive standard_input_;
  NamedArchive named_;
  platform::Owned<lzh::FileSpecList> all_;  // empty: the walk collects every member
  std::vector<Pattern> patterns_;           // the selection; none selects every member
  std::vector<bool> pattern_hit_;
  platform::Owned<ToolArchive> arc_;
  lzh::EntryList list_;
  std::string names_option_ = "auto";
  MemberNames names_;
  std::uint16_t walk_status_ = lzh::kOk;
  int walk_reason_ = 0;  // the host's, when the walk stopped on a failed read
  unsigned selected_ = 0;
};

}  // namespace kalvoarc
