#pragma once
// The archive a command works on: opened by its host path (standard input
// spooled into a file first, since the engine seeks), every header walked,
// and the members that the patterns select marked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/host_paths.h"
#include "kalvoarc/member_names.h"
#include "kalvoarc/tool_archive.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/memory.h"

namespace kalvoarc {

// The archive read from standard input. A regular file is read where it
// is (and so protected from its members as a named archive is); anything
// else is spooled, since the engine seeks, into a temporary file that has no
// name, so that no signal can leave it behind. A stream that shows no
// header where the engine looks for one is refused before more is read.
class StandardInputArchive {
 public:
  // The walk's positions are signed 64-bit; no stream comes near this.
  static constexpr std::uint64_t kLargestArchive = 0x7FFFFFFFFFFFFFFFULL;

  // `largest`: the most bytes spooled; a stream that goes on is refused
  // (smaller only in tests).
  explicit StandardInputArchive(std::uint64_t largest = kLargestArchive) : largest_(largest) {}
  StandardInputArchive(const StandardInputArchive&) = delete;
  StandardInputArchive& operator=(const StandardInputArchive&) = delete;
  ~StandardInputArchive();

  // The handle of the archive's bytes, or no handle with `why` set.
  platform::HostHandle Open(std::string& why);

 private:
  platform::HostHandle Spool(std::string& why);
  // The first bytes, where the first header must be: without a method
  // signature there, nothing more is read (a stream of zeros would
  // otherwise fill the disk). The engine checks the candidates.
  bool CopyHead(std::string& why);
  bool CopyRest(std::string& why);
  // Counts and spools `count` bytes of the stream.
  bool Keep(const std::uint8_t* bytes, std::size_t count, std::string& why);
  bool Store(const std::uint8_t* bytes, std::size_t count, std::string& why);

  std::uint64_t largest_;
  platform::HostHandle spool_;
  std::uint64_t copied_ = 0;
};

// The archive opened by its host path or from standard input and handed
// to the engine, every member collected, and the members that the patterns
// select marked.
class OpenArchive {
 public:
  // Prints why and answers false when the archive cannot be opened or a
  // pattern not be kept.
  bool Open(const Options& options);

  // Walks every header into `list_` and marks the selected members. False
  // when the walk failed; `list_` then holds the members read before.
  bool Collect();

  // The archive ends before the walk's end: the members before the cut are
  // whole, and t, x and p use them (the cut one fails on its own).
  bool WalkCutShort() const { return walk_status_ == lzh::kShortRead; }

  // The walk met bytes that are no header, or the archive ends too soon; any
  // other failure is the host's (a read or seek error, a pipe).
  bool WalkMetDamage() const {
    return walk_status_ == lzh::kBadHeader || walk_status_ == lzh::kShortRead;
  }

  // Says where and why the walk stopped.
  void ReportWalkFailure() const;

  // The bytes that the scan and the walk passed over as damaged, and the
  // summary line that says how many (nothing when none were).
  std::int64_t BytesSkipped() const;
  void ReportBytesSkipped() const;

  // Closes every handle held on the archive (the one opened by its name,
  // the engine's own and the loan between them), the members and their
  // names kept: Windows renames nothing over a file still open. Nothing is
  // read from the archive afterwards.
  void Release();

  // Names each pattern that selected no member; answers how many.
  unsigned ReportUnmatchedPatterns() const;

  // The exit code of a command that did its work with `failed` members:
  // a failed member, a pattern that matched nothing or an archive cut short
  // makes it 1.
  int Outcome(unsigned failed) const;

  // Outcome for the commands that go on when nothing is selected: that is
  // a failure of its own.
  int OutcomeOfSelection(unsigned failed) const;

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

  bool KeepPatterns(const std::vector<std::string>& patterns);
  void ReportSkippedStart() const;
  void ReportDamagePassedOver() const;
  // The next header would have started right after the last member read.
  std::int64_t WalkStopOffset() const;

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
