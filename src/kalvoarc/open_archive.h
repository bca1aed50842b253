#pragma once
// The archive a command works on: opened through its DOS name (standard
// input spooled into a file first, since the engine seeks), every header
// walked, and the members that the patterns select marked.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/tool_archive.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/memory.h"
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
    if (isatty(STDIN_FILENO) != 0) {
      why = "is a terminal, not an archive";
      return false;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    pattern += "/kalvoarc.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return Failed("cannot make a temporary directory", why);
    directory_ = pattern;
    file_ = directory_ + "/STDIN.LZH";
    std::FILE* out = std::fopen(file_.c_str(), "wbx");
    if (out == nullptr) return Failed("cannot make a temporary file", why);
    const bool copied = Copy(out);
    const bool closed = std::fclose(out) == 0;
    if (!copied) return Failed("cannot be read", why);
    if (!closed) return Failed("cannot be spooled into a temporary file", why);
    return true;
  }

  const std::string& File() const { return file_; }

  void Remove() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
    file_.clear();
    directory_.clear();
  }

 private:
  bool Failed(const char* what, std::string& why) {
    why = std::string(what) + ": " + std::strerror(errno);
    Remove();
    return false;
  }
  static bool Copy(std::FILE* out) {
    char block[65536];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, block, sizeof block);
      if (got == 0) return true;
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (std::fwrite(block, 1, static_cast<std::size_t>(got), out) !=
          static_cast<std::size_t>(got))
        return false;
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

}  // namespace kalvoarc
