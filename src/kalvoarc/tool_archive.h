#pragma once
// The engine's archive as kalvoarc drives it: one line per member, standard
// output as a member's destination, and the tool's rules before a member is
// written (no file or earlier member overwritten without -f, directory
// entries made, checked or left out), which the engine does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/member_names.h"
#include "kalvoarc/progress_line.h"
#include "lzh/archive.h"
#include "platform/directory_stamps.h"
#include "platform/host_calls.h"  // StandardOutput()
#include "platform/terminal.h"
#include "util/folded_name_set.h"

namespace kalvoarc {

// One line per member: its name, a percentage while it runs (on a
// terminal only, unless the progress line shows it), then OK or what went
// wrong. Quiet, only the failures are written, on standard error.
class MemberLine {
 public:
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // `progress` is erased before each line; when shown, it takes the place
  // of the percentage.
  void ShareTerminalWith(ProgressLine& progress);

  // `name` is the member's name as shown (UTF-8).
  void Begin(std::string name);
  void Progress(std::uint64_t written, std::uint64_t total);
  void Ok();
  void Kept();
  void Skipped(const std::string& why);
  // On its line, and on standard error too, so that "2>log" keeps it;
  // once only when both are the one terminal.
  void Failed(const std::string& why);

 private:
  const std::string& Name() const { return name_; }
  void End(const std::string& result);

  bool interactive_ = platform::IsTerminal(platform::StandardOutput());
  const bool one_terminal_ =
      platform::SameTerminal(platform::StandardOutput(), platform::StandardError());
  bool quiet_ = false;
  ProgressLine* progress_ = nullptr;
  std::string name_;
  int shown_percent_ = -1;
};

// Standard output as a member's destination. The decoder's blocks are
// written as they come; the first failed write ends the run, since every
// later member would fail the same way.
class StandardOutputSink final : public lzh::MemberSink {
 public:
  std::uint16_t Open(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry,
                     std::string_view output_name) override;
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override;
  std::uint16_t Close(const lzh::ArchiveEntry& entry, std::uint16_t status) override;

  // The failed write as the host calls answer it (minus a
  // platform::HostError), or 0.
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

// Member files as x writes them: the engine's files, and the one being
// written removed by a terminating signal, so that no half file is left
// and a rerun is not refused by it. Registered only once the file is made,
// so that a signal can never remove a file that was not this member's, and
// with the signals held from the create to the registration, so that none
// can leave the new, empty file behind.
class ExtractSink final : public lzh::MemberSink {
 public:
  explicit ExtractSink(lzh::FileSink::Owner owner, const MemberNames& names)
      : files_(lzh::FileSink::Stamp::kStoredMetadata, owner), names_(names) {}

  std::uint16_t Open(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry,
                     std::string_view output_name) override;
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override;
  std::uint16_t Close(const lzh::ArchiveEntry& entry, std::uint16_t status) override;

 private:
  lzh::FileSink files_;
  const MemberNames& names_;
};

// The engine's archive with the tool's view: each member on its own line, a
// count of the members that were done and that failed.
class ToolArchive final : public lzh::LzhArchive {
 public:
  // What the engine's extraction pass does with the members: t checks them,
  // x writes their files, p writes their bytes to standard output.
  enum class Job { kTest, kExtract, kPrint };

  void Configure(const kalvoarc::Options& options);
  // Starts the progress line over `members` members of `total_bytes`.
  void StartProgress(bool shown, unsigned members, std::uint64_t total_bytes);
  // Takes the progress line off the terminal, before the summary.
  void EndProgress() { progress_.Erase(); }
  void SetJob(Job job) { job_ = job; }
  // How the members' names are read; the output names are built from them.
  void ReadNamesWith(const MemberNames& names) { names_ = &names; }
  // Room for the output names of `members` members to be written, so that
  // the record of names written is made once, not grown member by member.
  void ExpectOutputNames(unsigned members);
  // The walk ended where the archive was cut: `last`, the last member
  // read, is cut too when its data run past the archive's end.
  void MarkCutMember(const lzh::ArchiveEntry* last);
  // x: the destination's length on the host, for the host's path limit.
  void SetHostDestinationLength(std::size_t length) { host_destination_length_ = length; }
  // x: who owns what the members make.
  lzh::FileSink::Owner Owner() const {
    return stored_owner_ ? lzh::FileSink::Owner::kStored : lzh::FileSink::Owner::kRunningUser;
  }
  // p: the members' bytes share standard output with nothing, so only
  // failures are written (on standard error); a failed write to `output`
  // ends the run unreported, for the command to say why.
  void PrintInto(const StandardOutputSink& output);

  // Before the engine creates a member's file: directory entries are made
  // here, and a member whose output name would be cut, or that would replace
  // an existing file (without -f) or a file of an earlier member, fails
  // without a file being touched.
  bool Accept(lzh::ArchiveEntry& entry, util::PathString& name) override;
  void ShowName(lzh::ArchiveEntry& entry, std::string_view name) override;
  bool Progress(std::int32_t written, std::int32_t total) override;
  bool ReportError(lzh::ArchiveEntry& entry, std::string_view name) override;

  // x, after the members: the directory entries' stored times, modes and
  // owners, deepest first, so that no parent's mode can bar the way to a
  // child. A directory that could not take them is said and its member
  // counted failed: the tree is not what the archive describes.
  void RestoreDirectoryStamps();

  // Where the member's data ends: the next header's place by its sizes.
  static std::int64_t DataEnd(const lzh::ArchiveEntry& entry);

  unsigned Done() const { return done_; }
  unsigned Failed() const { return failed_; }
  unsigned PassedOver() const { return passed_over_; }
  unsigned Kept() const { return kept_; }

 private:
  friend class lzh::LzhArchive;  // Init<ToolArchive> constructs it
  ToolArchive();

  // A directory entry's stored time, mode and owner wait until every
  // member is written: the files made in it would change its time, and a
  // mode without write permission would keep them out. Only a directory
  // this run made takes them, and only while it is still that directory.
  struct DirectoryStamps {
    const lzh::ArchiveEntry* entry;
    std::string name;
    platform::FileIdentity made;
    platform::StoredDirectoryMetadata metadata;
  };

  std::string HostLimitProblem(const lzh::ArchiveEntry& entry, const util::PathString& name) const;
  // Whether the archive holds the member's last byte of data.
  bool DataReachesArchive(const lzh::ArchiveEntry& entry);
  // Whether the member's declared data is all in the archive and followed
  // by a header that passes the scan's checks, or by the archive's end.
  bool NextHeaderWhereDeclared(const lzh::ArchiveEntry& entry);
  std::string ShownPath(const lzh::ArchiveEntry& entry) const;
  std::string ShownName(const lzh::ArchiveEntry& entry) const;
  void AcceptSymbolicLink(lzh::ArchiveEntry& entry, const util::PathString& name);
  // A name in use where a link goes: kept with -n, replaced with -f (a file
  // or a link; never a directory), else the member fails. False when the
  // member is done with.
  bool ClearLinkPlace(lzh::ArchiveEntry& entry, const util::PathString& name);
  void AcceptDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name);
  // Whether nothing of `name` is left below the destination, or only a
  // last component that names a directory ("", "." or ".."): a name that is
  // only separators, dots or a drive.
  bool NamesNothingBelowDestination(const util::PathString& name) const;
  void MakeDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name);
  void KeepDirectoryStamps(const lzh::ArchiveEntry& entry, const util::PathString& name);
  // What of the stored metadata a directory did not get, in words.
  static std::string NotGivenText(const platform::StoredDirectoryMetadata& metadata);
  // Every member that reaches Accept counts once, decoded or not.
  void BeginMemberProgress() { progress_.BeginMember(++members_begun_); }
  void EndMemberProgress(const lzh::ArchiveEntry& entry);
  void FailUnextracted(lzh::ArchiveEntry& entry, const std::string& why);

  ProgressLine progress_;
  MemberLine line_;
  Job job_ = Job::kExtract;
  const StandardOutputSink* output_ = nullptr;  // p only
  const MemberNames* names_ = nullptr;
  bool name_cut_ = false;                          // the output name of the member in Accept
  util::FoldedNameSet written_;                    // output names of this run
  std::vector<DirectoryStamps> directory_stamps_;  // x: restored at the end
  std::size_t host_destination_length_ = 0;
  const lzh::ArchiveEntry* cut_member_ = nullptr;
  bool junk_paths_ = false;
  bool force_ = false;
  bool keep_existing_ = false;
  bool stored_owner_ = false;  // x: --same-owner, run by the superuser
  unsigned members_begun_ = 0;
  std::uint64_t bytes_before_ = 0;    // of the members already through
  std::uint64_t member_total_ = 0;    // the member being decoded: its size,
  std::uint64_t member_written_ = 0;  // the bytes it gave so far,
  std::uint32_t last_written_ = 0;    // and the engine's 32-bit count of them
  unsigned done_ = 0;
  unsigned failed_ = 0;
  unsigned passed_over_ = 0;  // directory entries with -j or naming the destination
  unsigned kept_ = 0;         // existing files left with -n
};

}  // namespace kalvoarc
