#pragma once
// The engine's archive as kalvoarc drives it: one line per member, standard
// output as a member's destination, and the tool's rules before a member is
// written (no file or earlier member overwritten without -f, directory
// entries made, checked or left out), which the engine does not know.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/host_paths.h"
#include "kalvoarc/member_names.h"
#include "kalvoarc/output_text.h"
#include "kalvoarc/progress_line.h"
#include "lzh/archive.h"
#include "platform/directory_stamps.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"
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
  void ShareTerminalWith(ProgressLine& progress) {
    progress_ = &progress;
    if (progress.Shown()) interactive_ = false;
  }

  // `name` is the member's name as shown (UTF-8).
  void Begin(std::string name) {
    name_ = std::move(name);
    shown_percent_ = -1;
    if (quiet_ || !interactive_) return;
    std::printf("  %s", Name().c_str());
    std::fflush(stdout);
  }
  void Progress(std::int32_t written, std::int32_t total) {
    if (quiet_ || !interactive_ || total <= 0) return;
    const int percent = static_cast<int>(100.0 * written / total);
    if (percent == shown_percent_ || percent > 100) return;
    shown_percent_ = percent;
    std::printf("\r  %s  %3d%%", Name().c_str(), percent);
    std::fflush(stdout);
  }
  void Ok() {
    if (!quiet_) End("OK");
  }
  void Kept() {
    if (!quiet_) End("skipped: exists");
  }
  void Skipped(const std::string& why) {
    if (!quiet_) End("skipped: " + why);
  }
  // On its line, and on standard error too, so that "2>log" keeps it;
  // once only when both are the one terminal.
  void Failed(const std::string& why) {
    if (progress_ != nullptr) progress_->Erase();
    if (!quiet_) End("FAILED: " + why);
    if (quiet_ || !one_terminal_) PrintError(Name(), why);
  }

 private:
  const std::string& Name() const { return name_; }
  void End(const std::string& result) {
    if (progress_ != nullptr) progress_->Erase();
    // On a terminal the line is written anew over the percentage.
    std::printf("%s  %s  %s\n", interactive_ ? "\r\x1b[K" : "", Name().c_str(), result.c_str());
    std::fflush(stdout);
  }

  bool interactive_ = platform::IsTerminal(platform::kStandardOutput);
  const bool one_terminal_ =
      platform::SameTerminal(platform::kStandardOutput, platform::kStandardError);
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
  std::uint16_t Open(lzh::LzhArchive& /*arc*/, const lzh::ArchiveEntry& /*entry*/,
                     std::string_view /*output_name*/) override {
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
                     std::string_view output_name) override {
    const platform::SignalsHeld held;
    const std::uint16_t status = files_.Open(arc, entry, output_name);
    if (status == lzh::kOk) {
      platform::RemoveOnSignal(files_.HostPath(), names_.Path(entry));
    }
    return status;
  }
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override {
    return files_.Write(bytes, count);
  }
  std::uint16_t Close(const lzh::ArchiveEntry& entry, std::uint16_t status) override {
    const std::uint16_t closed = files_.Close(entry, status);
    platform::KeepOnSignal();
    return closed;
  }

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

  void Configure(const kalvoarc::Options& options) {
    junk_paths_ = options.junk_paths;
    force_ = options.force;
    keep_existing_ = options.keep_existing;
    // Only the superuser can give files to others; for anyone else the
    // option changes nothing, as bsdtar's.
    stored_owner_ = options.same_owner && platform::RunsAsSuperuser();
    line_.SetQuiet(options.quiet);
  }
  // Starts the progress line over `members` members of `total_bytes`.
  void StartProgress(bool shown, unsigned members, std::uint64_t total_bytes) {
    progress_.Start(shown, members, total_bytes);
    line_.ShareTerminalWith(progress_);
  }
  // Takes the progress line off the terminal, before the summary.
  void EndProgress() { progress_.Erase(); }
  void SetJob(Job job) { job_ = job; }
  // How the members' names are read; the output names are built from them.
  void ReadNamesWith(const MemberNames& names) { names_ = &names; }
  // Room for the output names of `members` members to be written, so that
  // the record of names written is made once, not grown member by member.
  void ExpectOutputNames(unsigned members) {
    // A name below the destination is seldom longer than 24 bytes; a longer
    // one only makes the names' block grow once more.
    written_.Reserve(members, members * (DestDir.Length() + 24));
  }
  // The walk ended where the archive was cut: `last`, the last member
  // read, is cut too when its data run past the archive's end.
  void MarkCutMember(const lzh::ArchiveEntry* last) {
    if (last != nullptr && !DataReachesArchive(*last)) cut_member_ = last;
  }
  // x: the destination's length on the host, for the host's path limit.
  void SetHostDestinationLength(std::size_t length) { host_destination_length_ = length; }
  // x: who owns what the members make.
  lzh::FileSink::Owner Owner() const {
    return stored_owner_ ? lzh::FileSink::Owner::kStored : lzh::FileSink::Owner::kRunningUser;
  }
  // p: the members' bytes share standard output with nothing, so only
  // failures are written (on standard error); a failed write to `output`
  // ends the run unreported, for the command to say why.
  void PrintInto(const StandardOutputSink& output) {
    job_ = Job::kPrint;
    output_ = &output;
    line_.SetQuiet(true);
  }

  // Before the engine creates a member's file: directory entries are made
  // here, and a member whose output name would be cut, or that would replace
  // an existing file (without -f) or a file of an earlier member, fails
  // without a file being touched.
  bool Accept(lzh::ArchiveEntry& entry, util::PathString& name) override {
    BeginMemberProgress();
    // Nothing of a cut member is used: a partial file would pass for one.
    if (&entry == cut_member_) {
      EndMemberProgress(entry);
      FailUnextracted(entry, "cut short: the archive ends inside this member");
      return false;
    }
    // The path as read in the archive's encoding, split after decoding;
    // for a link its own path.
    std::string path = ShownPath(entry);
    if (junk_paths_) path.erase(0, path.find_last_of("\\/") + 1);
    // The UTF-8 form can be longer than the stored one: a path that the
    // output name cannot hold whole is refused, never cut.
    name_cut_ = DestDir.Length() + path.size() >= util::PathString::kMaxLength;
    name = OutputNameOfPath(path);
    if (names_ != nullptr && names_->LinkTarget(entry)) {
      EndMemberProgress(entry);
      AcceptSymbolicLink(entry, name);
      return false;
    }
    if (lzh::IsDirectoryEntry(entry.Header)) {
      EndMemberProgress(entry);
      AcceptDirectoryEntry(entry, name);
      return false;
    }
    if (job_ != Job::kExtract) return true;
    if (NamesNothingBelowDestination(name)) {
      EndMemberProgress(entry);
      FailUnextracted(entry,
                      "no file to make: the name is empty, \".\" or \"..\" once its path "
                      "is kept below the destination");
      return false;
    }
    // A cut name would write a file the line does not show, and maybe one
    // that belongs to another member: a host tool writes whole names only,
    // and refuses one that its host cannot hold.
    if (const std::string why = HostLimitProblem(entry, name); !why.empty()) {
      EndMemberProgress(entry);
      FailUnextracted(entry, why);
      return false;
    }
    if (!written_.Insert(name.View())) {
      EndMemberProgress(entry);
      FailUnextracted(entry, junk_paths_ ? "same name as an earlier member once paths are junked"
                                         : "same name as an earlier member");
      return false;
    }
    if (!force_ && DosPathExists(name.View())) {
      EndMemberProgress(entry);
      if (keep_existing_) {
        line_.Begin(ShownName(entry));
        line_.Kept();
        ++kept_;
      } else {
        FailUnextracted(entry, "exists (use -f to overwrite or -n to skip)");
      }
      return false;
    }
    return true;
  }
  void ShowName(lzh::ArchiveEntry& entry, std::string_view /*name*/) override {
    line_.Begin(ShownName(entry));
  }
  bool Progress(std::int32_t written, std::int32_t total) override {
    line_.Progress(written, total);
    progress_.Update(bytes_before_ + static_cast<std::uint32_t>(written));
    return true;
  }
  bool ReportError(lzh::ArchiveEntry& entry, std::string_view /*name*/) override {
    const std::uint16_t status = Status;
    if (output_ != nullptr && output_->Error() != 0) return false;
    EndMemberProgress(entry);
    if (status == lzh::kOk) {
      ++done_;
      line_.Ok();
      return true;
    }
    ++failed_;
    std::string why = MemberFailureText(status, *this, entry);
    // The engine keeps the complete file of a CRC mismatch, as the
    // installer does: it is said, so that nobody takes it for sound.
    if (job_ == Job::kExtract && status == lzh::kCrcMismatch) why += " (the file is kept)";
    line_.Failed(why);
    return !lzh::MemberFailureStopsRun(status);
  }

  unsigned Done() const { return done_; }
  unsigned Failed() const { return failed_; }
  unsigned PassedOver() const { return passed_over_; }
  unsigned Kept() const { return kept_; }

 private:
  friend class lzh::LzhArchive;  // Init<ToolArchive> constructs it
  ToolArchive() : lzh::LzhArchive(lzh::MethodSet::kEveryDescribed) {
    SetOutputNames(lzh::OutputNames::kWhole);
  }

  std::string HostLimitProblem(const lzh::ArchiveEntry& entry, const util::PathString& name) const {
    if (entry.Details.whole_path_cut || name_cut_ ||
        name.Length() == util::PathString::kMaxLength) {
      return PathTooLongText();
    }
    return HostPathLimitProblem(name.View().substr(DestDir.Length()), host_destination_length_);
  }

  // Whether the archive holds the member's last byte of data.
  bool DataReachesArchive(const lzh::ArchiveEntry& entry) {
    const std::int64_t end =
        std::int64_t{entry.DataOffset} + static_cast<std::uint32_t>(entry.Header.PackedSize());
    if (end == entry.DataOffset) return true;
    if (end > 0x7FFFFFFF) return false;
    std::uint8_t last = 0;
    platform::Seek(ArchiveHandle(), static_cast<std::int32_t>(end - 1));
    const bool read = platform::ReadAtMost(ArchiveHandle(), &last, 1) == 1;
    return platform::TakeIoResult() == lzh::kOk && read;
  }

  std::string ShownPath(const lzh::ArchiveEntry& entry) const {
    return names_ != nullptr ? names_->Path(entry) : util::Cp437AsUtf8(entry.WholeName());
  }
  std::string ShownName(const lzh::ArchiveEntry& entry) const {
    return names_ != nullptr ? names_->Shown(entry) : util::Cp437AsUtf8(entry.WholeName());
  }

  // A stored link ("name|target") is made as lhasa and bsdtar make it: with
  // its target as stored, wherever that points, in archive order. Nothing
  // is ever written through it: a later member under it is refused (a link
  // on the path, code 5), one at its name replaces the link (with -f), and
  // a directory entry there is refused. t and p have no data to use.
  void AcceptSymbolicLink(lzh::ArchiveEntry& entry, const util::PathString& name) {
    if (job_ == Job::kPrint) return;
    if (job_ == Job::kTest) {
      line_.Begin(ShownName(entry));
      line_.Ok();
      ++done_;
      return;
    }
    const std::string target = names_ != nullptr ? names_->LinkTarget(entry).value_or("") : "";
    std::string why;
    if (target.empty()) why = "symbolic link without a target";
    if (why.empty()) why = HostLimitProblem(entry, name);
    if (why.empty() && !written_.Insert(name.View())) why = "same name as an earlier member";
    if (!why.empty()) {
      FailUnextracted(entry, why);
      return;
    }
    if (DosPathExists(name.View()) && !ClearLinkPlace(entry, name)) return;
    line_.Begin(ShownName(entry));
    // Its directories first, as a file's: made below the destination, and
    // never through a link.
    const std::size_t parent_end = name.View().find_last_of('\\');
    std::uint16_t status = lzh::kOk;
    if (parent_end != std::string_view::npos && parent_end >= DestDir.Length()) {
      MakeMemberDirectory(name.View().substr(0, parent_end));
      status = GetAndClearStatus();
    }
    if (status == lzh::kOk) {
      platform::MakeSymbolicLinkBelow(name.View(), DestDir.View(), target);
      status = platform::TakeIoResult();
    }
    if (status == lzh::kOk) {
      ++done_;
      line_.Ok();
      return;
    }
    ++failed_;
    line_.Failed(status == platform::kAccessDenied
                     ? "cannot make the link: a link or a file stands on its path"
                     : "cannot make the link: " + MemberFailureText(status, *this, entry));
  }
  // A name in use where a link goes: kept with -n, replaced with -f (a file
  // or a link; never a directory), else the member fails. False when the
  // member is done with.
  bool ClearLinkPlace(lzh::ArchiveEntry& entry, const util::PathString& name) {
    if (keep_existing_) {
      line_.Begin(ShownName(entry));
      line_.Kept();
      ++kept_;
      return false;
    }
    if (!force_) {
      FailUnextracted(entry, "exists (use -f to overwrite or -n to skip)");
      return false;
    }
    if (DosPathIsDirectory(name.View())) {
      FailUnextracted(entry, "a directory stands at the link's name");
      return false;
    }
    platform::File existing;
    platform::Bind(existing, name.View());
    platform::Delete(existing);
    if (platform::TakeIoResult() != lzh::kOk) {
      FailUnextracted(entry, "cannot remove what stands at the link's name");
      return false;
    }
    return true;
  }

  // A directory entry has nothing to decode: t passes it as checked, p
  // leaves it out, x makes the directory (with -j there is none to make).
  void AcceptDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name) {
    switch (job_) {
      case Job::kTest:
        line_.Begin(ShownName(entry));
        line_.Ok();
        ++done_;
        break;
      case Job::kExtract:
        if (junk_paths_) {
          ++passed_over_;
        } else {
          MakeDirectoryEntry(entry, name);
        }
        break;
      case Job::kPrint:
        break;
    }
  }
  // Whether nothing of `name` is left below the destination, or only a
  // last component that names a directory ("", "." or ".."): a name that is
  // only separators, dots or a drive.
  bool NamesNothingBelowDestination(const util::PathString& name) const {
    if (name.Length() <= DestDir.Length()) return true;
    const std::string_view below = name.View().substr(DestDir.Length());
    const std::size_t separator = below.find_last_of('\\');
    const std::string_view last =
        separator == std::string_view::npos ? below : below.substr(separator + 1);
    return last.empty() || last == "." || last == "..";
  }

  // Made below the destination only: a link on the way is refused as it is
  // for a file member. A name that leaves nothing below the destination
  // names the destination itself, which an archive never changes.
  void MakeDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name) {
    if (NamesNothingBelowDestination(name)) {
      line_.Begin(ShownName(entry));
      line_.Skipped("the name leaves nothing below the destination, which is left as it is");
      ++passed_over_;
      return;
    }
    if (const std::string why = HostLimitProblem(entry, name); !why.empty()) {
      FailUnextracted(entry, why);
      return;
    }
    line_.Begin(ShownName(entry));
    MakeMemberDirectory(name.View());
    const std::uint16_t status = GetAndClearStatus();
    if (status == lzh::kOk) {
      ++done_;
      line_.Ok();
      KeepDirectoryStamps(entry, name);
    } else {
      ++failed_;
      line_.Failed(status == platform::kAccessDenied
                       ? "cannot make the directory: a link or a file stands on its path"
                       : "cannot make the directory: " + MemberFailureText(status, *this, entry));
    }
  }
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
  // As for files: the stored time, whichever kind the header holds, the
  // mode without set-user or set-group bit and within the user's umask, and
  // the stored owner for the superuser who asked for it.
  void KeepDirectoryStamps(const lzh::ArchiveEntry& entry, const util::PathString& name) {
    const std::optional<platform::FileIdentity> made = platform::DirectoryMadeThisRun(name.View());
    if (!made) return;
    constexpr unsigned kKeptModeBits = 01777;
    const lzh::EntryDetails& details = entry.Details;
    DirectoryStamps stamps{&entry,
                           std::string(name.View()),
                           *made,
                           {lzh::StoredModificationSeconds(entry), std::nullopt, std::nullopt}};
    if (details.has_unix_mode) {
      const unsigned masked = stored_owner_ ? 0 : platform::CreationMask();
      stamps.metadata.permissions = details.unix_mode & kKeptModeBits & ~masked;
    }
    if (stored_owner_ && details.has_unix_owner) {
      stamps.metadata.owner = platform::StoredDirectoryMetadata::Owner{details.uid, details.gid};
    }
    const platform::StoredDirectoryMetadata& kept = stamps.metadata;
    if (kept.seconds || kept.permissions || kept.owner) {
      directory_stamps_.push_back(std::move(stamps));
    }
  }
  // What of the stored metadata a directory did not get, in words.
  static std::string NotGivenText(const platform::StoredDirectoryMetadata& metadata) {
    std::vector<const char*> parts;
    if (metadata.seconds) parts.push_back("time");
    if (metadata.permissions) parts.push_back("mode");
    if (metadata.owner) parts.push_back("owner");
    std::string text = "stored";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      text += i == 0 ? " " : i + 1 == parts.size() ? " and " : ", ";
      text += parts[i];
    }
    return text + " not given";
  }

 public:
  // x, after the members: the directory entries' stored times, modes and
  // owners, deepest first, so that no parent's mode can bar the way to a
  // child. A directory that could not take them is said and its member
  // counted failed: the tree is not what the archive describes.
  void RestoreDirectoryStamps() {
    std::sort(directory_stamps_.begin(), directory_stamps_.end(),
              [](const DirectoryStamps& a, const DirectoryStamps& b) { return a.name > b.name; });
    for (const DirectoryStamps& stamps : directory_stamps_) {
      const platform::DirectoryRestore outcome = platform::RestoreDirectoryBelow(
          stamps.name, DestDir.View(), stamps.made, stamps.metadata);
      const std::uint16_t status = platform::TakeIoResult();
      if (outcome == platform::DirectoryRestore::kDone) continue;
      std::string why = NotGivenText(stamps.metadata) + ": ";
      if (outcome == platform::DirectoryRestore::kReplaced) {
        why += "the directory was replaced meanwhile (by a link or another entry)";
      } else {
        why += WithReason(StatusText(status), status, platform::FailureReason(status));
      }
      line_.Begin(ShownName(*stamps.entry));
      --done_;
      ++failed_;
      line_.Failed(why);
    }
    directory_stamps_.clear();
  }

 private:
  // Every member that reaches Accept counts once, decoded or not.
  void BeginMemberProgress() { progress_.BeginMember(++members_begun_); }
  void EndMemberProgress(const lzh::ArchiveEntry& entry) {
    bytes_before_ += static_cast<std::uint32_t>(entry.Header.OriginalSize());
    progress_.Update(bytes_before_);
  }
  void FailUnextracted(lzh::ArchiveEntry& entry, const std::string& why) {
    line_.Begin(ShownName(entry));
    ++failed_;
    line_.Failed(why);
  }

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
  std::uint64_t bytes_before_ = 0;  // of the members already through
  unsigned done_ = 0;
  unsigned failed_ = 0;
  unsigned passed_over_ = 0;  // directory entries with -j or naming the destination
  unsigned kept_ = 0;         // existing files left with -n
};

}  // namespace kalvoarc
