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

bool IsSymbolicLink(const lzh::EntryDetails& details) {
  constexpr unsigned kTypeBits = 0xF000;
  constexpr unsigned kLinkType = 0xA000;
  return details.has_unix_mode && (details.unix_mode & kTypeBits) == kLinkType;
}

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
  if (entry.Details.too_large) {
    return "too large: " + std::to_string(entry.Details.large_original_size) +
           " bytes, more than the 2 GiB this reader handles";
  }
  return {};
}

}  // namespace

// --- MemberLine --------------------------------------------------------------

void MemberLine::ShareTerminalWith(ProgressLine& progress) {
  progress_ = &progress;
  if (progress.Shown()) interactive_ = false;
}

void MemberLine::Begin(std::string_view cp437_name) {
  cp437_name_ = cp437_name;
  name_made_ = false;
  shown_percent_ = -1;
  if (quiet_ || !interactive_) return;
  std::printf("  %s", Name().c_str());
  std::fflush(stdout);
}

void MemberLine::Progress(std::int32_t written, std::int32_t total) {
  if (quiet_ || !interactive_ || total <= 0) return;
  const int percent = static_cast<int>(100.0 * written / total);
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

const std::string& MemberLine::Name() {
  if (!name_made_) {
    name_.clear();
    util::AppendCp437AsUtf8(cp437_name_, name_);
    name_made_ = true;
  }
  return name_;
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
  const int result = platform::WriteAll(platform::kStandardOutput, bytes, count);
  if (result == 0) return lzh::kOk;
  error_ = -result;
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
    platform::RemoveOnSignal(files_.HostPath(), util::Cp437AsUtf8(entry.WholeName()));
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
  if (IsSymbolicLink(entry.Details)) {
    AcceptSymbolicLink(entry);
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
      line_.Begin(entry.WholeName());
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
  line_.Begin(entry.WholeName());
}

bool ToolArchive::Progress(std::int32_t written, std::int32_t total) {
  line_.Progress(written, total);
  progress_.Update(bytes_before_ + static_cast<std::uint32_t>(written));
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
  std::string why = MemberFailureText(status, *this, entry);
  // The engine keeps the complete file of a CRC mismatch, as the
  // installer does: it is said, so that nobody takes it for sound.
  if (job_ == Job::kExtract && status == lzh::kCrcMismatch) why += " (the file is kept)";
  line_.Failed(why);
  return !lzh::MemberFailureStopsRun(status);
}

std::string ToolArchive::HostLimitProblem(const lzh::ArchiveEntry& entry,
                                          const util::PathString& name) const {
  if (entry.Details.whole_path_cut || name.Length() == util::PathString::kMaxLength) {
    return PathTooLongText();
  }
  return HostPathLimitProblem(name.View().substr(DestDir.Length()), host_destination_length_);
}

bool ToolArchive::DataReachesArchive(const lzh::ArchiveEntry& entry) {
  const std::int64_t end =
      std::int64_t{entry.DataOffset} + static_cast<std::uint32_t>(entry.Header.PackedSize());
  if (end == entry.DataOffset) return true;
  if (end > 0x7FFFFFFF) return false;
  std::uint8_t last = 0;
  platform::Seek(ArchiveHandle(), static_cast<std::int32_t>(end - 1));
  const bool read = platform::ReadAtMost(ArchiveHandle(), &last, 1) == 1;
  return platform::TakeIoResult() == lzh::kOk && read;
}

// A stored link ("name|target") is not made: a link written by an archive
// could lead later members, or the user, outside the destination. x
// counts it failed, t has nothing to check, p leaves it out.
void ToolArchive::AcceptSymbolicLink(lzh::ArchiveEntry& entry) {
  if (job_ == Job::kExtract) {
    FailUnextracted(entry, "symbolic link: not made");
  } else if (job_ == Job::kTest) {
    line_.Begin(entry.WholeName());
    line_.Ok();
    ++done_;
  }
}

// A directory entry has nothing to decode: t passes it as checked, p
// leaves it out, x makes the directory (with -j there is none to make).
void ToolArchive::AcceptDirectoryEntry(lzh::ArchiveEntry& entry, const util::PathString& name) {
  switch (job_) {
    case Job::kTest:
      line_.Begin(entry.WholeName());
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
    line_.Begin(entry.WholeName());
    line_.Skipped("the name leaves nothing below the destination, which is left as it is");
    ++passed_over_;
    return;
  }
  if (const std::string why = HostLimitProblem(entry, name); !why.empty()) {
    FailUnextracted(entry, why);
    return;
  }
  line_.Begin(entry.WholeName());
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
    line_.Begin(stamps.entry->WholeName());
    --done_;
    ++failed_;
    line_.Failed(why);
  }
  directory_stamps_.clear();
}

void ToolArchive::EndMemberProgress(const lzh::ArchiveEntry& entry) {
  bytes_before_ += static_cast<std::uint32_t>(entry.Header.OriginalSize());
  progress_.Update(bytes_before_);
}

void ToolArchive::FailUnextracted(lzh::ArchiveEntry& entry, const std::string& why) {
  line_.Begin(entry.WholeName());
  ++failed_;
  line_.Failed(why);
}

}  // namespace kalvoarc
