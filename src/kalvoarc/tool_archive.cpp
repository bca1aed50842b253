// kalvoarc's view of the engine's archive: the member lines, the sinks of
// x and p, and the tool's rules before a member is written.
#include "kalvoarc/tool_archive.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kalvoarc/host_paths.h"
#include "kalvoarc/output_text.h"
#include "platform/directory_stamps.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/write_all.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

// Why a member cannot be used whatever the command, or nothing: a path that
// names no file (which would otherwise become a file named after its
// directory), or a size past what the engine handles.
std::string UnusableMemberReason(const lzh::ArchiveEntry& entry) {
  using Fault = lzh::EntryDetails::NameFault;
  switch (entry.Details.name_fault) {
    case Fault::kNulInDirectory:
      return "no usable name: its directory record holds a 0 byte";
    case Fault::kNoNameUnderDirectory:
      if (!lzh::IsDirectoryEntry(entry.Header)) {
        return "no usable name: a directory record without a file name";
      }
      break;
    case Fault::kNone:
      break;
  }
  return {};
}

}  // namespace

// --- MemberLine --------------------------------------------------------------

void MemberLine::ShareTerminalWith(ProgressLine& progress) {
  progress_ = &progress;
  if (progress.Shown()) interactive_ = false;
}

void MemberLine::Begin(std::string name) {
  name_ = std::move(name);
  shown_percent_ = -1;
  if (quiet_ || !interactive_) return;
  std::printf("  %s", Name().c_str());
  std::fflush(stdout);
}

void MemberLine::Progress(std::uint64_t written, std::uint64_t total) {
  if (quiet_ || !interactive_ || total == 0) return;
  const int percent =
      static_cast<int>(100.0 * static_cast<double>(written) / static_cast<double>(total));
  if (percent == shown_percent_ || percent > 100) return;
  shown_percent_ = percent;
  std::printf("\r  %s  %3d%%", Name().c_str(), percent);
  std::fflush(stdout);
}

void MemberLine::Ok() {
  if (!quiet_) End("OK");
}

void MemberLine::Kept() {
  if (!quiet_) End("skipped: exists");
}

void MemberLine::Skipped(const std::string& why) {
  if (!quiet_) End("skipped: " + why);
}

void MemberLine::Failed(const std::string& why) {
  if (progress_ != nullptr) progress_->Erase();
  if (!quiet_) End("FAILED: " + why);
  if (quiet_ || !one_terminal_) PrintError(Name(), why);
}

void MemberLine::End(const std::string& result) {
  if (progress_ != nullptr) progress_->Erase();
  // On a terminal the line is written anew over the percentage.
  std::printf("%s  %s  %s\n", interactive_ ? "\r\x1b[K" : "", Name().c_str(), result.c_str());
  std::fflush(stdout);
}

// --- The sinks ---------------------------------------------------------------

std::uint16_t StandardOutputSink::Open(lzh::LzhArchive& /*arc*/, const lzh::ArchiveEntry& /*entry*/,
                                       std::string_view /*output_name*/) {
  return lzh::kOk;
}

std::uint16_t StandardOutputSink::Write(const std::uint8_t* bytes, std::uint16_t count) {
  const int result = platform::WriteAll(platform::StandardOutput(), bytes, count);
  if (result == 0) return lzh::kOk;
  error_ = result;
  return lzh::kShortWrite;
}

std::uint16_t StandardOutputSink::Close(const lzh::ArchiveEntry& /*entry*/, std::uint16_t status) {
  return status;
}

std::uint16_t ExtractSink::Open(lzh::LzhArchive& arc, const lzh::ArchiveEntry& entry,
                                std::string_view output_name) {
  const platform::SignalsHeld held;
  const std::uint16_t status = files_.Open(arc, entry, output_name);
  if (status == lzh::kOk) {
    platform::RemoveOnSignal(files_.HostPath(), names_.Path(entry));
  }
  return status;
}

std::uint16_t ExtractSink::Write(const std::uint8_t* bytes, std::uint16_t count) {
  return files_.Write(bytes, count);
}

std::uint16_t ExtractSink::Close(const lzh::ArchiveEntry& entry, std::uint16_t status) {
  const std::uint16_t closed = files_.Close(entry, status);
  platform::KeepOnSignal();
  return closed;
}

// --- ToolArchive -------------------------------------------------------------

ToolArchive::ToolArchive() : lzh::LzhArchive(lzh::MethodSet::kEveryDescribed) {
  SetOutputNames(lzh::OutputNames::kWhole);
}

void ToolArchive::Configure(const kalvoarc::Options& options) {
  junk_paths_ = options.junk_paths;
  force_ = options.force;
  keep_existing_ = options.keep_existing;
  // Only the superuser can give files to others; for anyone else the
  // option changes nothing, as bsdtar's.
  stored_owner_ = options.same_owner && platform::RunsAsSuperuser();
  line_.SetQuiet(options.quiet);
}

void ToolArchive::StartProgress(bool shown, unsigned members, std::uint64_t total_bytes) {
  progress_.Start(shown, members, total_bytes);
  line_.ShareTerminalWith(progress_);
}

void ToolArchive::ExpectOutputNames(unsigned members) {
  // A name below the destination is seldom longer than 24 bytes; a longer
  // one only makes the names' block grow once more.
  written_.Reserve(members, members * (DestDir.Length() + 24));
}

void ToolArchive::MarkCutMember(const lzh::ArchiveEntry* last) {
  if (last != nullptr && !DataReachesArchive(*last)) cut_member_ = last;
}

void ToolArchive::PrintInto(const StandardOutputSink& output) {
  job_ = Job::kPrint;
  output_ = &output;
  line_.SetQuiet(true);
}

bool ToolArchive::Accept(lzh::ArchiveEntry& entry, util::PathString& name) {
  BeginMemberProgress();
  // Nothing of a cut member is used: a partial file would pass for one.
  if (&entry == cut_member_) {
    EndMemberProgress(entry);
    FailUnextracted(entry, "cut short: the archive ends inside this member");
    return false;
  }
  if (const std::string why = UnusableMemberReason(entry); !why.empty()) {
    EndMemberProgress(entry);
    FailUnextracted(entry, why);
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

void ToolArchive::ShowName(lzh::ArchiveEntry& entry, std::string_view /*name*/) {
  line_.Begin(ShownName(entry));
  member_total_ = lzh::OriginalSizeOf(entry);
  member_written_ = 0;
  last_written_ = 0;
}

// The engine counts a member's bytes in 32 bits, which wrap past 4 GiB: the
// count here grows by each step, in 64 bits.
bool ToolArchive::Progress(std::int32_t written, std::int32_t /*total*/) {
  const auto now = static_cast<std::uint32_t>(written);
  member_written_ += static_cast<std::uint32_t>(now - last_written_);
  last_written_ = now;
  line_.Progress(member_written_, member_total_);
  progress_.Update(bytes_before_ + member_written_);
  return true;
}

bool ToolArchive::ReportError(lzh::ArchiveEntry& entry, std::string_view /*name*/) {
  const std::uint16_t status = Status;
  if (output_ != nullptr && output_->Error() != 0) return false;
  EndMemberProgress(entry);
  if (status == lzh::kOk) {
    ++done_;
    line_.Ok();
    return true;
  }
  ++failed_;
  // Data that ends before its declared size is this member's damage alone
  // when the next header stands where the sizes say: the run goes on, as
  // other readers go on.
  if (status == lzh::kShortRead && NextHeaderWhereDeclared(entry)) {
    line_.Failed("damaged: its data gives fewer bytes than its declared size");
    return true;
  }
  std::string why = MemberFailureText(status, *this, entry);
  // The engine keeps the complete file of a CRC mismatch, as the
  // installer does: it is said, so that nobody takes it for sound.
  if (job_ == Job::kExtract && status == lzh::kCrcMismatch) why += " (the file is kept)";
  line_.Failed(why);
  return !lzh::MemberFailureStopsRun(status);
}

std::string ToolArchive::HostLimitProblem(const lzh::ArchiveEntry& entry,
                                          const util::PathString& name) const {
  if (entry.Details.whole_path_cut || name_cut_ || name.Length() == util::PathString::kMaxLength) {
    return PathTooLongText();
  }
  return HostPathLimitProblem(name.View().substr(DestDir.Length()), host_destination_length_);
}

std::int64_t ToolArchive::DataEnd(const lzh::ArchiveEntry& entry) {
  return entry.DataOffset + static_cast<std::int64_t>(lzh::PackedSizeOf(entry));
}

bool ToolArchive::DataReachesArchive(const lzh::ArchiveEntry& entry) {
  const std::int64_t end = DataEnd(entry);
  if (end == entry.DataOffset) return true;
  std::uint8_t last = 0;
  platform::SeekFar(ArchiveHandle(), end - 1);
  const bool read = platform::ReadAtMost(ArchiveHandle(), &last, 1) == 1;
  return platform::TakeIoResult() == lzh::kOk && read;
}

bool ToolArchive::NextHeaderWhereDeclared(const lzh::ArchiveEntry& entry) {
  if (!DataReachesArchive(entry)) return false;
  const std::int64_t end = DataEnd(entry);
  // As much as the scan reads of a candidate: a level-2 header's largest.
  constexpr std::uint32_t kCandidateBytes = 65535 + 2;
  std::vector<std::uint8_t> bytes(kCandidateBytes);
  platform::SeekFar(ArchiveHandle(), end);
  const std::uint32_t held = platform::ReadAtMost(ArchiveHandle(), bytes.data(), kCandidateBytes);
  if (platform::TakeIoResult() != lzh::kOk) return false;
  // The archive's end there (the 0 byte or the file's end) is where the
  // sizes say too.
  if (held == 0 || bytes[0] == 0) return true;
  return lzh::IsValidHeaderStart({bytes.data(), held});
}

std::string ToolArchive::ShownPath(const lzh::ArchiveEntry& entry) const {
  return names_ != nullptr ? names_->Path(entry) : util::Cp437AsUtf8(entry.WholeName());
}

std::string ToolArchive::ShownName(const lzh::ArchiveEntry& entry) const {
  return names_ != nullptr ? names_->Shown(entry) : util::Cp437AsUtf8(entry.WholeName());
}

// A stored link ("name|target") is made as lhasa and bsdtar make it: with
// its target as stored, wherever that points, in archive order. Nothing
// is ever written through it: a later member under it is refused (a link
// on the path, code 5), one at its name replaces the link (with -f), and
// a directory entry there is refused. t and p have no data to use.
void ToolArchive::AcceptSymbolicLink(lzh::ArchiveEntry& entry, const util::PathString& name) {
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

bool ToolArchive::ClearLinkPlace(lzh::ArchiveEntry& entry, const util::PathString& name) {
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
void ToolArchive::AcceptDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name) {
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

bool ToolArchive::NamesNothingBelowDestination(const util::PathString& name) const {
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
void ToolArchive::MakeDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name) {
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

// As for files: the stored time, whichever kind the header holds, the
// mode without set-user or set-group bit and within the user's umask, and
// the stored owner for the superuser who asked for it.
void ToolArchive::KeepDirectoryStamps(const lzh::ArchiveEntry& entry,
                                      const util::PathString& name) {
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

std::string ToolArchive::NotGivenText(const platform::StoredDirectoryMetadata& metadata) {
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

void ToolArchive::RestoreDirectoryStamps() {
  std::sort(directory_stamps_.begin(), directory_stamps_.end(),
            [](const DirectoryStamps& a, const DirectoryStamps& b) { return a.name > b.name; });
  for (const DirectoryStamps& stamps : directory_stamps_) {
    const platform::DirectoryRestore outcome =
        platform::RestoreDirectoryBelow(stamps.name, DestDir.View(), stamps.made, stamps.metadata);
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

void ToolArchive::EndMemberProgress(const lzh::ArchiveEntry& entry) {
  bytes_before_ += lzh::OriginalSizeOf(entry);
  progress_.Update(bytes_before_);
}

void ToolArchive::FailUnextracted(lzh::ArchiveEntry& entry, const std::string& why) {
  line_.Begin(ShownName(entry));
  ++failed_;
  line_.Failed(why);
}

}  // namespace kalvoarc
