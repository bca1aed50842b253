// The file sink of extraction: each member's file created before its first
// byte, stamped with what the header stores, closed, and deleted when the
// member failed.
#include <optional>
#include <string_view>

#include "lzh/archive.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/status.h"

namespace lzh {
namespace {

// These codes say something about the output path or the disk that the
// caller can act on; every other reason is "cannot create".
bool KeepsCreateCode(std::uint16_t code) {
  return code == platform::kPathNotFound || code == platform::kInvalidDrive ||
         code == platform::kShortWrite || code == platform::kDriveNotReady;
}

// Permission bits and the sticky bit; not set-user or set-group.
constexpr unsigned kKeptModeBits = 01777;

// Windows counts 100 ns units from 1601.
long long SecondsFromWindowsTime(std::uint64_t ticks) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr long long kSeconds1601To1970 = 11'644'473'600;
  return static_cast<long long>(ticks / kTicksPerSecond) - kSeconds1601To1970;
}

std::uint32_t DosDateTime(const HeaderRecord& header) {
  return static_cast<std::uint32_t>(header.FileDate()) << 16 | header.FileTime();
}

}  // namespace

std::uint16_t FileSink::Open(LzhArchive& arc, const ArchiveEntry& entry,
                             std::string_view output_name) {
  arc.SameFileAs = nullptr;
  if (!arc.OutputNameIsWhole(entry.Header.Name())) {
    arc.SameFileAs = written_.WriterOf(output_name);
    if (arc.SameFileAs != nullptr) return kSameFileAsEarlier;
  }
  recording_ = arc.OutputNamesCanBeCut();
  if (recording_) {
    if (!written_.Reserve()) return kOutOfMemory;
    output_name_ = output_name;
  }
  arc.CreateOutputFile(file_, output_name);
  const std::uint16_t status = arc.GetAndClearStatus();
  // The decoders deliver 4 KiB at a time; the host gets them in large writes.
  if (status == kOk) platform::GatherWrites(file_);
  return status == kOk || KeepsCreateCode(status) ? status : kCannotCreate;
}

std::uint16_t FileSink::Write(const std::uint8_t* bytes, std::uint16_t count) {
  if (count > 0) platform::WriteExact(file_, bytes, count);
  return platform::TakeIoResult();
}

std::uint16_t FileSink::Close(const ArchiveEntry& entry, std::uint16_t status) {
  // Stamped before the close so the stamp survives it; a failed stamp must
  // not fail the member, so its result is taken and dropped.
  if (stamp_ == Stamp::kStoredMetadata) {
    RestoreMetadata(entry);
  } else {
    platform::SetDateTime(file_, DosDateTime(entry.Header));
  }
  platform::TakeIoResult();
  platform::Close(file_);
  const std::uint16_t closed = platform::TakeIoResult();
  if (status == kOk) status = closed;
  if (status != kOk) {
    platform::Delete(file_);
    platform::TakeIoResult();  // a file that cannot be deleted changes nothing here
  } else if (recording_) {
    written_.Add(output_name_.View(), entry);
  }
  return status;
}

void FileSink::RestoreMetadata(const ArchiveEntry& entry) {
  const EntryDetails& details = entry.Details;
  // A DOS stamp the host cannot place leaves the file's own time, as a
  // failed stamp does.
  if (const std::optional<long long> seconds = StoredModificationSeconds(entry)) {
    platform::SetModificationTime(file_, *seconds);
    platform::TakeIoResult();
  }
  // Before the permissions: a change of owner may clear mode bits.
  if (owner_ == Owner::kStored && details.has_unix_owner) {
    platform::SetOwner(file_, details.uid, details.gid);
    platform::TakeIoResult();
  }
  // Set-user and set-group bits are never restored: an archive from
  // anyone must not make a program that runs as its extractor. The user's
  // umask holds, except for the superuser who asked for the stored owner
  // (bsdtar's -p).
  if (!details.has_unix_mode) return;
  const unsigned masked = owner_ == Owner::kStored ? 0 : platform::CreationMask();
  platform::SetPermissions(file_, details.unix_mode & kKeptModeBits & ~masked);
}

std::optional<long long> StoredModificationSeconds(const ArchiveEntry& entry) {
  const EntryDetails& details = entry.Details;
  switch (StoredTimeSourceOf(details)) {
    case StoredTimeSource::kUnix:
      return details.unix_time;
    case StoredTimeSource::kWindows:
      return SecondsFromWindowsTime(details.windows_modified);
    case StoredTimeSource::kDos:
      break;
  }
  const long long seconds = platform::SecondsFromDosDateTime(DosDateTime(entry.Header));
  if (seconds == -1) return std::nullopt;
  return seconds;
}

}  // namespace lzh
