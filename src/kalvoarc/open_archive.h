#pragma once
// The archive a command works on: opened through its DOS name (standard
// input spooled into a file first, since the engine seeks), every header
// walked, and the members that the patterns select marked.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/member_pattern.h"
#include "kalvoarc/tool_archive.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"

namespace kalvoarc {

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
    const char* tmpdir = platform::EnvironmentValue("TMPDIR");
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
      entry->Selected = patterns_.empty();
      for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (!PatternSelects(patterns_[i].cp437, entry->Header.Name())) continue;
        pattern_hit_[i] = true;
        entry->Selected = true;
      }
      if (entry->Selected) ++selected_;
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
    std::string text;   // as given, for messages
    std::string cp437;  // as the stored names are written
  };

  bool KeepPatterns(const std::vector<std::string>& patterns) {
    all_.reset(lzh::FileSpecList::Init());
    if (!all_) return Fail("kalvoarc", "out of memory");
    for (const std::string& text : patterns) {
      Pattern pattern{text, {}};
      if (!util::Utf8ToCp437(text, pattern.cp437))
        return Fail(text, "the pattern has no code page 437 form");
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
  platform::Owned<lzh::FileSpecList> all_;  // empty: the walk collects every member
  std::vector<Pattern> patterns_;           // the selection; none selects every member
  std::vector<bool> pattern_hit_;
  platform::Owned<ToolArchive> arc_;
  lzh::EntryList list_;
  std::uint16_t walk_status_ = lzh::kOk;
  unsigned selected_ = 0;
};

}  // namespace kalvoarc
