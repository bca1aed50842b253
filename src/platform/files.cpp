// DOS file variables on host file handles. Every operation reports
// through the pending-error slot. A file open for reading reads ahead, and a
// file that asked for it (GatherWrites) writes behind, each through one
// large block, so that the engine's small reads, seeks and 4 KiB writes
// become memory copies; what such a file has written is on the host once it
// is stamped, positioned or closed.

#include "platform/files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>
#include <span>
#include <utility>

#include "platform/file_services_internal.h"
#include "platform/host_calls.h"
#include "platform/host_clock.h"
#include "platform/host_process.h"
#include "platform/status.h"
#include "util/dos_time.h"

namespace platform {

using internal::DosErrorFor;
using internal::HostOperation;
using internal::StoreIoResult;

namespace {

// Large enough that a host call moves many of the engine's blocks, small
// enough that memory stays flat.
constexpr std::uint32_t kBlockSize = 64 * 1024;

// Two blocks in static storage, as DOS had its buffers: one for the file
// being read (the archive), one for the file being written. A file that
// finds its block taken works unbuffered; nothing is allocated, so nothing
// can fail for want of memory.
struct SharedBlock {
  std::array<unsigned char, kBlockSize> bytes{};
  bool taken = false;
};
SharedBlock read_block;
SharedBlock write_block;
// Reads of this size or more (the decoders' own blocks) skip the read-ahead:
// copying them through it would gain no host call.
constexpr std::uint32_t kDirectReadSize = 4096;

// What a read delivered, and the DOS code of its failure. Returned rather
// than written through a pointer, so that the small reads of headers cost
// no more than their copy.
struct ReadOutcome {
  std::uint32_t done = 0;
  std::uint16_t code = 0;
};

// Moves up to `count` bytes, retrying where the host stopped early, until
// the count is reached, the file ends or the host fails.
ReadOutcome ReadLoop(HostHandle handle, unsigned char* bytes, std::uint32_t count) {
  ReadOutcome outcome;
  while (outcome.done < count) {
    const long moved = Host().Read(handle, bytes + outcome.done, count - outcome.done);
    if (FailedWith(moved, HostError::kInterrupted)) continue;
    if (moved < 0) {
      outcome.code = DosErrorFor(HostErrorOf(moved), HostOperation::kRead);
      break;
    }
    if (moved == 0) break;
    outcome.done += static_cast<std::uint32_t>(moved);
  }
  return outcome;
}

std::uint16_t WriteLoop(HostHandle handle, const unsigned char* bytes, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    const long moved = Host().Write(handle, bytes + done, count - done);
    if (FailedWith(moved, HostError::kInterrupted)) continue;
    if (moved == 0) return kShortWrite;
    if (moved < 0) return DosErrorFor(HostErrorOf(moved), HostOperation::kWrite);
    done += static_cast<std::uint32_t>(moved);
  }
  return 0;
}

}  // namespace

struct FileAccess {
  static HostHandle& Handle(File& file) { return file.handle_; }
  static bool& Writable(File& file) { return file.writable_; }
  static bool& CloseWaits(File& file) { return file.close_waits_; }
  static util::PathString& Name(File& file) { return file.name_; }
  static std::string& HostPath(File& file) { return file.host_path_; }

  static void ObtainBlock(File& file) {
    file.block_start_ = 0;
    file.block_filled_ = 0;
    file.block_cursor_ = 0;
    file.write_failure_ = 0;
    SharedBlock& shared = file.writable_ ? write_block : read_block;
    if (shared.taken) return;
    shared.taken = true;
    file.block_ = shared.bytes.data();
  }
  static void ReleaseBlock(File& file) {
    if (file.block_ == nullptr) return;
    (file.block_ == write_block.bytes.data() ? write_block : read_block).taken = false;
    file.block_ = nullptr;
  }
  static bool ReadsAhead(const File& file) { return file.block_ != nullptr && !file.writable_; }
  static bool WritesBehind(const File& file) { return file.block_ != nullptr && file.writable_; }

  // --- Read-ahead ---------------------------------------------------------

  static std::int64_t ReadPosition(const File& file) {
    return file.block_start_ + file.block_cursor_;
  }

  // Reads up to `count` bytes into `bytes` at the file's position.
  static ReadOutcome Read(File& file, unsigned char* bytes, std::uint32_t count) {
    if (count >= kDirectReadSize) return ReadDirect(file, bytes, count);
    ReadOutcome outcome;
    while (outcome.done < count) {
      if (file.block_cursor_ == file.block_filled_) {
        outcome.code = Refill(file);
        if (outcome.code != 0 || file.block_filled_ == 0) break;
      }
      const std::uint32_t take =
          std::min(count - outcome.done, file.block_filled_ - file.block_cursor_);
      std::copy_n(file.block_ + file.block_cursor_, take, bytes + outcome.done);
      file.block_cursor_ += take;
      outcome.done += take;
    }
    return outcome;
  }

  // The block is empty afterwards at the end of the file; it keeps what
  // came before a failure.
  static std::uint16_t Refill(File& file) {
    file.block_start_ += file.block_filled_;
    file.block_cursor_ = 0;
    const ReadOutcome filled = ReadLoop(file.handle_, file.block_, kBlockSize);
    file.block_filled_ = filled.done;
    return filled.code;
  }

  // The block is dropped and the host put back at the file's position, so
  // that the bytes come exactly as an unbuffered read brings them.
  static ReadOutcome ReadDirect(File& file, unsigned char* bytes, std::uint32_t count) {
    const std::int64_t position = ReadPosition(file);
    if (position != file.block_start_ + file.block_filled_) {
      const long long moved = Host().Seek(file.handle_, position, SeekOrigin::kStart);
      if (moved < 0) return {0, DosErrorFor(HostErrorOf(moved), HostOperation::kSeek)};
    }
    const ReadOutcome outcome = ReadLoop(file.handle_, bytes, count);
    file.block_start_ = position + outcome.done;
    file.block_filled_ = 0;
    file.block_cursor_ = 0;
    return outcome;
  }

  // A position within the block costs no host call.
  static std::uint16_t SeekRead(File& file, std::int64_t position) {
    if (position >= file.block_start_ && position <= file.block_start_ + file.block_filled_) {
      file.block_cursor_ = static_cast<std::uint32_t>(position - file.block_start_);
      return 0;
    }
    const long long result = Host().Seek(file.handle_, position, SeekOrigin::kStart);
    if (result < 0) return DosErrorFor(HostErrorOf(result), HostOperation::kSeek);
    file.block_start_ = position;
    file.block_filled_ = 0;
    file.block_cursor_ = 0;
    return 0;
  }

  // --- Write-behind -------------------------------------------------------

  static std::uint16_t Write(File& file, const unsigned char* bytes, std::uint32_t count) {
    if (file.write_failure_ != 0) return OwedWriteFailure(file);
    if (count > kBlockSize - file.block_filled_) {
      if (const std::uint16_t code = FlushWrites(file)) return code;
    }
    if (count >= kBlockSize) return WriteLoop(file.handle_, bytes, count);
    std::copy_n(bytes, count, file.block_ + file.block_filled_);
    file.block_filled_ += count;
    return 0;
  }

  // A failure is kept for the close: the stamp, which comes first, may be
  // the call that wrote, and its result is not the member's.
  static std::uint16_t FlushWrites(File& file) {
    if (!WritesBehind(file) || file.block_filled_ == 0) return OwedWriteFailure(file);
    const std::uint16_t code = WriteLoop(file.handle_, file.block_, file.block_filled_);
    file.block_filled_ = 0;
    if (code != 0) {
      file.write_failure_ = code;
      file.write_failure_reason_ = internal::RecentReason(code);
    }
    return OwedWriteFailure(file);
  }

  static std::uint16_t TakeWriteFailure(File& file) {
    const std::uint16_t code = OwedWriteFailure(file);
    file.write_failure_ = 0;
    return code;
  }

  // The kept failure, answered again with its reason.
  static std::uint16_t OwedWriteFailure(const File& file) {
    return internal::Refusal(file.write_failure_, file.write_failure_reason_);
  }
};

namespace {

bool OpenRefusedForWriting(HostError error) {
  return error == HostError::kPermissionDenied || error == HostError::kNotPermitted ||
         error == HostError::kReadOnly;
}

// Identities of the files open for reading (the archive): a create over one
// of them would destroy what is being read. As many slots as DOS has handles.
struct ReadingIdentity {
  HostHandle handle;  // no handle: a free slot
  FileIdentity identity;
};
std::array<ReadingIdentity, 20> open_for_reading;
// Every file this run opened for reading, for the files written at its end.
std::array<FileIdentity, 20> read_this_run{};
std::size_t files_read = 0;

bool RememberReading(HostHandle handle, const FileStatus& status) {
  if (files_read < read_this_run.size()) read_this_run[files_read++] = status.identity;
  for (ReadingIdentity& slot : open_for_reading) {
    if (slot.handle.IsOpen()) continue;
    slot = ReadingIdentity{handle, status.identity};
    return true;
  }
  return false;
}

void ForgetReading(HostHandle handle) {
  for (ReadingIdentity& slot : open_for_reading) {
    if (slot.handle == handle) slot = ReadingIdentity{};
  }
}

bool IsOpenForReading(const FileStatus& status) {
  return std::any_of(open_for_reading.begin(), open_for_reading.end(),
                     [&](const ReadingIdentity& slot) {
                       return slot.handle.IsOpen() && SameFile(slot.identity, status.identity);
                     });
}

// Handles of files made in a steady scope where a close reports nothing
// (HostCalls::ClosesQuietly): their closes wait and go together, one host
// call for the list (HostCalls::CloseAll) instead of one each. Every byte
// is written and every stamp set before a handle waits here; the scope's
// end, a full list or a create short of handles closes them.
constexpr std::size_t kWaitingClosesMax = 64;
std::array<HostHandle, kWaitingClosesMax> waiting_closes{};
std::size_t waiting_count = 0;

void CloseWaitingHandles() {
  if (waiting_count == 0) return;
  Host().CloseAll(std::span<const HostHandle>(waiting_closes.data(), waiting_count));
  waiting_count = 0;
}

void CloseLater(HostHandle handle) {
  waiting_closes[waiting_count++] = handle;
  if (waiting_count == kWaitingClosesMax) CloseWaitingHandles();
}

// Closes the host handle, if any, after writing what waits in the
// block; answers the host's result. A failure of those writes is the
// caller's to take (FileAccess::TakeWriteFailure).
int CloseHandle(File& file) {
  HostHandle& handle = FileAccess::Handle(file);
  if (!handle.IsOpen()) return 0;
  FileAccess::FlushWrites(file);
  FileAccess::ReleaseBlock(file);
  // Only files opened for reading are remembered; every member written
  // would otherwise look through all the slots.
  if (!FileAccess::Writable(file)) ForgetReading(handle);
  int result = 0;
  if (FileAccess::CloseWaits(file)) {
    CloseLater(handle);
  } else {
    result = Host().Close(handle);
  }
  handle = HostHandle();  // the handle is gone even when close reports an error
  FileAccess::Writable(file) = false;
  FileAccess::CloseWaits(file) = false;
  return result;
}

std::uint16_t OpenExistingCode(File& file) {
  CloseHandle(file);  // opening an open file variable starts it afresh
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(file.Name(), resolved)) return code;
  const char* host = resolved.host.c_str();
  HostOpened opened = Host().Open(host, OpenIntent{OpenIntent::Access::kReadWrite});
  bool writable = true;
  if (!opened.Succeeded() && OpenRefusedForWriting(opened.error)) {
    opened = Host().Open(host, OpenIntent{OpenIntent::Access::kRead});
    writable = false;
  }
  if (!opened.Succeeded())
    return DosErrorFor(opened.error, HostOperation::kOpen, resolved.parent_exists);
  FileAccess::Handle(file) = opened.handle;
  FileAccess::Writable(file) = writable;
  return 0;
}

// The DOS name that stands for a file the caller holds open (LendOpenFile).
struct LentFile {
  std::string dos_name;
  HostHandle handle;
};
LentFile lent_file;

// Opens the file behind `file`'s name for reading: the lent file anew, with
// a position of its own, or the host's file at the name.
HostOpened OpenNamedForReading(File& file, bool& parent_exists, std::uint16_t& code) {
  code = 0;
  parent_exists = true;
  if (lent_file.handle.IsOpen() && file.Name() == lent_file.dos_name) {
    return Host().Reopen(lent_file.handle);
  }
  internal::ResolvedPath resolved;
  if ((code = internal::Resolve(file.Name(), resolved)) != 0) return {};
  parent_exists = resolved.parent_exists;
  // Else the open of a FIFO would wait for a writer forever.
  OpenIntent intent;
  intent.no_wait = true;
  return Host().Open(resolved.host.c_str(), intent);
}

std::uint16_t OpenForReadingCode(File& file) {
  CloseHandle(file);
  bool parent_exists = true;
  std::uint16_t resolve_code = 0;
  const HostOpened opened = OpenNamedForReading(file, parent_exists, resolve_code);
  if (resolve_code != 0) return resolve_code;
  if (!opened.Succeeded()) return DosErrorFor(opened.error, HostOperation::kOpen, parent_exists);
  const HostHandle handle = opened.handle;
  FileAccess::Handle(file) = handle;
  FileAccess::Writable(file) = false;
  FileStatus status;
  std::uint16_t code = 0;
  if (const int result = Host().HandleStatus(handle, status); result < 0) {
    code = DosErrorFor(HostErrorOf(result), HostOperation::kOpen);
  } else if (status.kind == EntryKind::kDirectory) {
    code = kAccessDenied;  // what DOS answers for opening a directory
  } else if (const int blocking = Host().MakeBlocking(handle); blocking < 0) {
    code = DosErrorFor(HostErrorOf(blocking), HostOperation::kOpen);
  } else if (!RememberReading(handle, status)) {
    code = kTooManyOpenFiles;
  }
  if (code != 0) {
    CloseHandle(file);
    return code;
  }
  // A pipe, FIFO or device delivers what it has when asked; only a file
  // on a medium can be read ahead and positioned within what was read.
  if (status.kind == EntryKind::kFile) FileAccess::ObtainBlock(file);
  return 0;
}

// What stands at the name of a file to be created decides whether it may
// be: a link is removed first (so the create cannot follow it), a regular
// file is emptied unless read-only or being read, or replaced when it has
// other hard links.
std::uint16_t ClearCreatePlace(const internal::ResolvedPath& resolved, bool& name_existed) {
  FileStatus status;
  name_existed = Host().LinkStatus(resolved.host.c_str(), status) == 0;
  if (!name_existed) return 0;
  if (status.kind == EntryKind::kLink) {
    const int removed = Host().Unlink(resolved.host.c_str());
    if (removed < 0) return DosErrorFor(HostErrorOf(removed), HostOperation::kCreate);
    internal::NoteNameRemoved(internal::ParentHost(resolved), resolved.components.back());
    name_existed = false;
    return 0;
  }
  // A directory is no file; writing a FIFO that nobody reads would wait
  // forever. A device is written as DOS wrote its devices.
  if (status.kind == EntryKind::kDirectory || status.kind == EntryKind::kFifo ||
      status.kind == EntryKind::kSocket) {
    return internal::Refusal(kAccessDenied, kReasonNotAFile);
  }
  // Nobody may write the file: DOS's read-only file, which DOS refuses to
  // create over (root would otherwise empty it without a word).
  if (!status.writable) return internal::Refusal(kAccessDenied, kReasonReadOnly);
  if (IsOpenForReading(status)) return internal::Refusal(kAccessDenied, kReasonBeingRead);
  if (status.links > 1) {
    // Another name shares the file, perhaps outside the drive: emptying it
    // would write through that hard link, so the name gets a file of its own.
    const int removed = Host().Unlink(resolved.host.c_str());
    if (removed < 0) return DosErrorFor(HostErrorOf(removed), HostOperation::kCreate);
    internal::NoteNameRemoved(internal::ParentHost(resolved), resolved.components.back());
    name_existed = false;
  }
  return 0;
}

// The one call that carries every guard: it neither follows a link nor
// touches a file that stands at the name. Right below the drive's directory
// (which is a physical path) a held directory takes the file by name. Deeper,
// the directory was held through names that may have been links then, which
// only the path's own check (RefuseLinkedDirectories) sees now.
HostOpened CreateExclusive(const internal::ResolvedPath& resolved, HostHandle held_directory) {
  OpenIntent exclusive{OpenIntent::Access::kReadWrite, OpenIntent::Creation::kCreateExclusive};
  exclusive.no_follow = true;
  if (held_directory.IsOpen() && resolved.components.size() == 1) {
    return Host().OpenIn(held_directory, resolved.components.back().c_str(), exclusive);
  }
  return Host().Open(resolved.host.c_str(), exclusive);
}

// `base` null: directory links on the path are followed, as the user laid them.
std::uint16_t CreateCode(File& file, const std::string_view* base) {
  CloseHandle(file);  // opening an open file variable starts it afresh
  FileAccess::HostPath(file).clear();
  const internal::ResolvedPath* resolution = nullptr;
  // A check of the name just before may hand on its lookup: the guards
  // below look at the host itself, whatever the lookup found.
  if (const std::uint16_t code = internal::ResolveForCreate(file.Name(), resolution)) return code;
  const internal::ResolvedPath& resolved = *resolution;
  // Only a path with directories below the drive's has links to refuse.
  if (base != nullptr && resolved.components.size() > 1) {
    const std::size_t depth = internal::DepthOfBase(resolved, *base);
    if (const std::uint16_t code = internal::RefuseLinkedDirectories(resolved, depth)) return code;
  }
  const bool named = !resolved.components.empty();
  const std::string& parent = internal::ParentHost(resolved);
  const internal::HeldDirectory held =
      named ? internal::HeldParent(resolved) : internal::HeldDirectory{};
  // The usual case, a new name, costs one call. Only a name in use is
  // looked at.
  HostOpened made =
      named ? CreateExclusive(resolved, held.handle) : HostOpened::Failure(HostError::kExists);
  if ((FailedWith(made, HostError::kTooManyOpen) ||
       FailedWith(made, HostError::kTooManyOpenInSystem)) &&
      waiting_count > 0) {
    CloseWaitingHandles();  // the waiting closes hold the handles it needs
    made = CreateExclusive(resolved, held.handle);
  }
  // Made by name in a held directory: the file is where that directory's
  // file system is.
  const bool made_in_held =
      made.Succeeded() && held.handle.IsOpen() && resolved.components.size() == 1;
  bool name_existed = false;
  if (FailedWith(made, HostError::kExists) && held.handle.IsOpen() && resolved.last_absent) {
    // Our names said it was missing, so whoever checked it was told so.
    internal::ForgetIndex(parent);
    return internal::Refusal(kAccessDenied, kReasonAppeared);
  }
  if (FailedWith(made, HostError::kExists)) {
    if (named) {
      if (const std::uint16_t code = ClearCreatePlace(resolved, name_existed)) return code;
    }
    OpenIntent intent{OpenIntent::Access::kReadWrite, OpenIntent::Creation::kCreateOrEmpty};
    intent.no_follow = true;
    made = Host().Open(resolved.host.c_str(), intent);
  }
  // A link loop: a link was put at the name after it was cleared.
  if (FailedWith(made, HostError::kLinkLoop)) return kAccessDenied;
  if (!made.Succeeded())
    return DosErrorFor(made.error, HostOperation::kCreate, resolved.parent_exists);
  FileAccess::Handle(file) = made.handle;
  FileAccess::Writable(file) = true;
  FileAccess::CloseWaits(file) = made_in_held && held.closes_quietly;
  if (!name_existed && named) internal::NoteNameCreated(resolved);
  FileAccess::HostPath(file).assign(resolved.host);
  return 0;
}

std::uint16_t MakeSymbolicLinkCode(std::string_view dos_path, std::string_view base,
                                   std::string_view target) {
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(dos_path, resolved)) return code;
  if (resolved.components.empty()) return kAccessDenied;
  const std::size_t depth = internal::DepthOfBase(resolved, base);
  if (const std::uint16_t code = internal::RefuseLinkedDirectories(resolved, depth)) return code;
  const internal::HeldDirectory held = internal::HeldParent(resolved);
  const std::string text(target);
  const bool in_held = held.handle.IsOpen() && resolved.components.size() == 1;
  const int result = in_held ? Host().MakeSymbolicLinkIn(
                                   held.handle, resolved.components.back().c_str(), text.c_str())
                             : Host().MakeSymbolicLinkIn(HostHandle::CurrentDirectory(),
                                                         resolved.host.c_str(), text.c_str());
  if (result < 0)
    return DosErrorFor(HostErrorOf(result), HostOperation::kCreate, resolved.parent_exists);
  internal::NoteNameCreated(resolved);
  return 0;
}

// Reads up to `count` bytes at the file's position, through the read-ahead
// when the file has one.
ReadOutcome ReadBytes(File& file, void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (FileAccess::ReadsAhead(file)) return FileAccess::Read(file, bytes, count);
  // What this file wrote is read back as written.
  if (const std::uint16_t code = FileAccess::FlushWrites(file)) return {0, code};
  return ReadLoop(FileAccess::Handle(file), bytes, count);
}

std::uint16_t ReadExactCode(File& file, void* buffer, std::uint32_t count) {
  if (!file.IsOpen()) return kFileNotOpen;
  const ReadOutcome outcome = ReadBytes(file, buffer, count);
  if (outcome.code != 0) return outcome.code;
  return outcome.done < count ? kShortRead : 0;
}

std::uint16_t WriteCode(File& file, const void* buffer, std::uint32_t count) {
  if (!file.IsOpen()) return kFileNotOpen;
  if (!FileAccess::Writable(file)) return kAccessDenied;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (FileAccess::WritesBehind(file)) return FileAccess::Write(file, bytes, count);
  return WriteLoop(FileAccess::Handle(file), bytes, count);
}

std::uint16_t SeekCode(File& file, std::int64_t position) {
  if (!file.IsOpen()) return kFileNotOpen;
  if (position < 0) return kSeekError;
  if (FileAccess::ReadsAhead(file)) return FileAccess::SeekRead(file, position);
  if (const std::uint16_t code = FileAccess::FlushWrites(file)) return code;
  const long long result = Host().Seek(FileAccess::Handle(file), position, SeekOrigin::kStart);
  return result < 0 ? DosErrorFor(HostErrorOf(result), HostOperation::kSeek) : 0;
}

std::uint16_t CloseCode(File& file) {
  if (!file.IsOpen()) return kFileNotOpen;
  const int result = CloseHandle(file);
  // The bytes written are the member's first concern, the close's own
  // result the second.
  if (const std::uint16_t code = FileAccess::TakeWriteFailure(file)) return code;
  return result < 0 ? DosErrorFor(HostErrorOf(result), HostOperation::kClose) : 0;
}

// A DOS date and time word pair as seconds since 1970, local time. Fields
// out of range (month 0, day 31 in April, hour 25, second 62) are clamped to
// the nearest valid value, so that every pair names one moment.
long long SecondsFromDosStamp(std::uint32_t dos_date_time) {
  const util::DosDateTime moment =
      util::ClampDosDateTime(util::UnpackDosStamp(util::DosStamp::FromDateTime(dos_date_time)));
  std::tm fields{};
  fields.tm_year = moment.year - 1900;
  fields.tm_mon = moment.month - 1;
  fields.tm_mday = moment.day;
  fields.tm_hour = moment.hour;
  fields.tm_min = moment.minute;
  fields.tm_sec = moment.second;
  fields.tm_isdst = -1;  // the host's rules decide summer time for that day
  return static_cast<long long>(std::mktime(&fields));
}

// mktime looks at the host's zone file on every call; the members of an
// archive mostly share a few stamps, so the last answer is kept.
long long RememberedSecondsFromDosStamp(std::uint32_t dos_date_time) {
  static std::uint32_t last_stamp = 0;
  static long long last_seconds = -1;
  if (last_seconds == -1 || dos_date_time != last_stamp) {
    last_seconds = SecondsFromDosStamp(dos_date_time);
    last_stamp = dos_date_time;
  }
  return last_seconds;
}

std::uint16_t SetTimeCode(File& file, long long seconds) {
  if (!file.IsOpen()) return kFileNotOpen;
  // A write after the stamp would move it again. A file whose last bytes
  // failed is stamped all the same, as every file made is.
  const std::uint16_t flushed = FileAccess::FlushWrites(file);
  const int result = Host().SetFileTime(FileAccess::Handle(file), seconds);
  if (flushed != 0) return flushed;
  return result < 0 ? DosErrorFor(HostErrorOf(result), HostOperation::kSetTime) : 0;
}

std::uint16_t SetDateTimeCode(File& file, std::uint32_t dos_date_time) {
  if (!file.IsOpen()) return kFileNotOpen;
  const long long seconds = RememberedSecondsFromDosStamp(dos_date_time);
  if (seconds == -1) return kGeneralFailure;  // mktime cannot place it; never in 1980-2107
  return SetTimeCode(file, seconds);
}

std::uint16_t DeleteCode(File& file) {
  if (file.IsOpen()) return kAccessDenied;  // DOS refuses to erase an open file
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(file.Name(), resolved)) return code;
  const int result = Host().Unlink(resolved.host.c_str());
  if (result < 0)
    return DosErrorFor(HostErrorOf(result), HostOperation::kDelete, resolved.parent_exists);
  if (!resolved.components.empty()) {
    internal::NoteNameRemoved(internal::ParentHost(resolved), resolved.components.back());
  }
  return 0;
}

}  // namespace

File::~File() {
  CloseHandle(*this);
  FileAccess::TakeWriteFailure(*this);
}

SteadyDirectories::SteadyDirectories() { internal::BeginSteadyDirectories(); }

SteadyDirectories::~SteadyDirectories() {
  CloseWaitingHandles();
  internal::EndSteadyDirectories();
}

void Bind(File& file, std::string_view dos_name) { FileAccess::Name(file) = dos_name; }

void OpenExisting(File& file) { StoreIoResult(OpenExistingCode(file)); }

void OpenForReading(File& file) { StoreIoResult(OpenForReadingCode(file)); }

void LendOpenFile(std::string_view dos_path, HostHandle handle) {
  lent_file.dos_name.assign(dos_path);
  lent_file.handle = handle;
}

void EndFileLoan() {
  lent_file.dos_name.clear();
  lent_file.handle = HostHandle();
}

void CreateOrEmpty(File& file) { StoreIoResult(CreateCode(file, nullptr)); }

void CreateBelow(File& file, std::string_view base_dos_directory) {
  StoreIoResult(CreateCode(file, &base_dos_directory));
}

void MakeSymbolicLinkBelow(std::string_view dos_path, std::string_view base_dos_directory,
                           std::string_view target) {
  StoreIoResult(MakeSymbolicLinkCode(dos_path, base_dos_directory, target));
}

bool WasReadThisRun(const FileIdentity& identity) {
  return std::any_of(read_this_run.begin(), read_this_run.begin() + files_read,
                     [&](const FileIdentity& read) { return SameFile(read, identity); });
}

void ForgetFilesReadThisRun() { files_read = 0; }

void GuardStandardDescriptors() { host::GuardStandardStreams(); }

void GatherWrites(File& file) {
  if (file.IsOpen() && FileAccess::Writable(file) && !FileAccess::WritesBehind(file)) {
    FileAccess::ObtainBlock(file);
  }
}

void ReadExact(File& file, void* buffer, std::uint32_t count) {
  StoreIoResult(ReadExactCode(file, buffer, count));
}

bool OpenPositionalReads(File& file, PositionalReads& reads) {
  if (!file.IsOpen()) return false;
  HostCalls& host = Host();
  const HostHandle handle = FileAccess::Handle(file);
  // Nothing read: a pipe refuses, and so does a host without the call.
  char probe = 0;
  if (host.ReadAt(handle, &probe, 0, 0) != 0) return false;
  reads.host = &host;
  reads.handle = handle;
  return true;
}

long ReadAt(const PositionalReads& reads, void* buffer, std::uint32_t count, std::int64_t offset) {
  const long done = reads.host->ReadAt(reads.handle, buffer, count, offset);
  return done < 0 ? -1 : done;
}

std::uint32_t ReadAtMost(File& file, void* buffer, std::uint32_t count) {
  if (!file.IsOpen()) {
    StoreIoResult(kFileNotOpen);
    return 0;
  }
  const ReadOutcome outcome = ReadBytes(file, buffer, count);
  StoreIoResult(outcome.code);
  return outcome.done;
}

void WriteExact(File& file, const void* buffer, std::uint32_t count) {
  StoreIoResult(WriteCode(file, buffer, count));
}

void Seek(File& file, std::int32_t position) { StoreIoResult(SeekCode(file, position)); }

void SeekFar(File& file, std::int64_t position) { StoreIoResult(SeekCode(file, position)); }

std::int32_t Position(File& file) {
  if (!file.IsOpen()) {
    StoreIoResult(kFileNotOpen);
    return 0;
  }
  long long result = 0;
  if (FileAccess::ReadsAhead(file)) {
    result = FileAccess::ReadPosition(file);
  } else if (const std::uint16_t code = FileAccess::FlushWrites(file)) {
    StoreIoResult(code);
    return 0;
  } else {
    result = Host().Seek(FileAccess::Handle(file), 0, SeekOrigin::kCurrent);
  }
  if (result < 0) {
    StoreIoResult(DosErrorFor(HostErrorOf(result), HostOperation::kSeek));
    return 0;
  }
  if (result > INT32_MAX) {
    // Positions are 32-bit, as on DOS; a larger host file cannot be placed.
    StoreIoResult(kSeekError);
    return INT32_MAX;
  }
  return static_cast<std::int32_t>(result);
}

void Close(File& file) { StoreIoResult(CloseCode(file)); }

void Delete(File& file) { StoreIoResult(DeleteCode(file)); }

void SetDateTime(File& file, std::uint32_t dos_date_time) {
  StoreIoResult(SetDateTimeCode(file, dos_date_time));
}

void SetModificationTime(File& file, long long seconds) {
  StoreIoResult(SetTimeCode(file, seconds));
}

namespace {

// Permissions and owner are set on the open file, never through its name;
// a failure is reported as a failed stamp is.
template <typename HostCall>
void SetOnOpenFile(File& file, HostCall call) {
  if (!file.IsOpen()) {
    StoreIoResult(kFileNotOpen);
    return;
  }
  const int result = call(FileAccess::Handle(file));
  StoreIoResult(result < 0 ? DosErrorFor(HostErrorOf(result), HostOperation::kSetTime) : 0);
}

}  // namespace

void SetPermissions(File& file, unsigned mode) {
  SetOnOpenFile(file, [&](HostHandle handle) { return Host().SetPermissions(handle, mode); });
}

void SetOwner(File& file, std::uint32_t user, std::uint32_t group) {
  SetOnOpenFile(file, [&](HostHandle handle) { return Host().SetOwner(handle, user, group); });
}

long long SecondsFromDosDateTime(std::uint32_t dos_date_time) {
  return RememberedSecondsFromDosStamp(dos_date_time);
}

std::uint32_t DosStampFromSeconds(long long seconds) {
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (!host::LocalTime(moment, fields)) return util::PackDosStamp({}).DateTime();
  const util::DosDateTime local{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                                fields.tm_hour,        fields.tm_min,     fields.tm_sec};
  return util::PackDosStamp(util::ClampDosDateTime(local)).DateTime();
}

}  // namespace platform
