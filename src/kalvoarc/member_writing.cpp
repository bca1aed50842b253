/*
 * Carries out a WritePlan on an open archive file. PlanWriter first copies the old archive's
 * prefix, then takes the planned members in order, packing host files through OpenInput and InfoOf
 * or copying old members as raw spans, and last finishes the archive and cuts the file to its
 * final size. The first failure ends the whole run: it is reported where it happens, and false
 * goes back to the caller. The progress line is erased before messages and listing lines, so they
 * do not mix with it.
 */
#include "kalvoarc/member_writing.h"

#include <cinttypes>

#include "kalvoarc/output_text.h"
#include "kalvoarc/progress_line.h"
#include "platform/host_calls.h"
#include "platform/status.h"

namespace kalvoarc {
namespace {

std::string Shown(std::string_view path) { return ShownHostName(path); }

// The system id levels 1 and 2 store: every host kalvoarc runs on is a
// POSIX one (platform/posix_host_calls.cpp), whose metadata they carry.
constexpr std::uint8_t kThisHostOsId = lzh::kOsIdUnix;

// Opens a member's file as the walk saw it: what was no link is not
// followed now, and nothing can make the open wait (a FIFO put in its
// place); the walk's status only planned, the open file's own decides, and
// its size then is the size the member must have. Its handle, or no handle
// after an error, already reported.
platform::HostHandle OpenInput(const InputMember& member, std::uint64_t& size) {
  platform::OpenIntent intent;
  intent.no_follow = !member.linked;
  intent.no_wait = true;
  const platform::HostOpened opened = platform::Host().Open(member.host_path.c_str(), intent);
  if (platform::FailedWith(opened, platform::HostError::kLinkLoop)) {
    Complain(Shown(member.host_path) + ": became a symbolic link after the walk (not followed)");
    return {};
  }
  if (!opened.Succeeded()) {
    Complain(HostError(member.host_path, platform::HostFailure(opened.error)));
    return {};
  }
  const platform::HostHandle handle = opened.handle;
  platform::FileStatus status;
  // The status comes from the open handle and not from the path, so the file that is checked is
  // the one that will be read.
  int result = platform::Host().HandleStatus(handle, status);
  if (result == 0 && status.kind != platform::EntryKind::kFile)
    result = platform::HostFailure(platform::HostError::kInvalid);
  // Not waiting was meant for the open alone; the reads that follow should block as usual.
  if (result == 0) result = platform::Host().MakeBlocking(handle);
  if (result < 0) {
    // `result` already holds the error, so closing first does not disturb the message.
    platform::Host().Close(handle);
    Complain(platform::FailedWith(result, platform::HostError::kInvalid)
                 ? Shown(member.host_path) + ": no longer a regular file"
                 : HostError(member.host_path, result));
    return {};
  }
  size = status.size;
  return handle;
}

// Picks the most specific message. Statuses with a meaning of their own come first, then a host
// error on the member, then one on the archive, then the writer's status text. A bare kHostError
// with nothing recorded on either side ends as a general I/O error.
std::string WriterError(std::uint16_t status, const HostFile& archive, const HostFile& member,
                        const std::string& what, int level) {
  switch (status) {
    case platform::kOutOfMemory:
      return Shown(what) + ": out of memory";
    case platform::kSizeChanged:
      return Shown(what) + ": changed while being read; nothing is stored for it";
    case platform::kMemberTooLarge:
      // The hint appears for levels 0 and 1 only, as at level 2 or above a change to level 2 would
      // not help.
      return Shown(what) + ": too large for header level " + std::to_string(level) +
             (level < 2 ? " (4 GiB or more needs level 2)" : "");
    case platform::kBadMemberName:
      return Shown(what) + ": a name header level " + std::to_string(level) + " cannot hold";
    case platform::kShortRead:
      return "the archive being changed ends inside a member";
    default:
      break;
  }
  if (member.error != 0) return HostError(what, member.error);
  if (archive.error != 0) return HostError("writing the archive", archive.error);
  if (status != 0 && status != kHostError) return Shown(what) + ": " + StatusText(status);
  return HostError("writing the archive", platform::HostFailure(platform::HostError::kIo));
}

lzh::MemberInfo InfoOf(const InputMember& m, int level, std::uint64_t size) {
  lzh::MemberInfo info;
  info.kind = m.kind;
  info.level = static_cast<std::uint8_t>(level);
  info.name = m.stored_path;
  info.separator = level == 0 ? lzh::kBackslashSeparator : lzh::kRecordSeparator;
  info.link_target = m.link_target;
  info.dos_time = m.stamp.time;
  info.dos_date = m.stamp.date;
  // This is the size read from the open file, not the one from the walk; it is 0 for directories
  // and links, which are not opened.
  info.expected_size = size;
  info.os_id = kThisHostOsId;
  info.has_unix_metadata = level > 0;
  info.unix_time = m.unix_time;
  info.unix_mode = m.unix_mode;
  info.uid = m.uid;
  info.gid = m.gid;
  return info;
}

// Holds references to the plan and the archive, so both must outlive it. One object serves one
// run, since begun_ and bytes_before_ are not reset.
class PlanWriter {
 public:
  PlanWriter(const WritePlan& plan, HostFile& archive)
      : plan_(plan), archive_(archive), sink_(SinkOf(archive)), writer_(sink_) {}

  bool Write() {
    std::uint64_t total = 0;
    unsigned written_from_host = 0;
    for (const PlannedMember& m : plan_.members) {
      if (m.input != nullptr) {
        // Progress counts host files by their size at the walk; copied members add nothing to the
        // total.
        total += m.input->size;
        ++written_from_host;
      }
    }
    progress_.Start(ProgressLine::Wanted(plan_.quiet), written_from_host, total);
    // The prefix goes first, so that what precedes the first header, such as a self-extractor's
    // code, stays at the front.
    if (plan_.old != nullptr && !Copy(0, plan_.old->PrefixLength())) return false;
    for (const PlannedMember& m : plan_.members) {
      const bool done =
          m.input != nullptr ? WriteInput(*m.input) : Copy(m.old->start, m.old->length);
      if (!done) return false;
    }
    progress_.Erase();
    if (writer_.Finish() != lzh::kOk) {
      Complain(HostError(
          "writing the archive",
          archive_.error != 0 ? archive_.error : platform::HostFailure(platform::HostError::kIo)));
      return false;
    }
    // Whatever the file holds beyond the writer's size is cut off, so no stray bytes follow the
    // end of the archive.
    if (const int result =
            platform::Host().Truncate(archive_.handle, static_cast<long long>(writer_.Size()));
        result < 0) {
      Complain(HostError("writing the archive", result));
      return false;
    }
    return true;
  }

 private:
  bool Copy(std::uint64_t start, std::uint64_t length) {
    // An archive without a prefix comes here with length 0 and needs no source.
    if (length == 0) return true;
    const std::uint16_t status = writer_.CopyMember(plan_.old->SourceOf(start), length);
    if (status == lzh::kOk) return true;
    progress_.Erase();
    // A copy has no host file of its own, so an empty one is passed and WriterError falls through
    // to the archive's error.
    HostFile none;
    Complain(WriterError(status, archive_, none, "the archive being changed", plan_.level));
    return false;
  }

  bool WriteInput(const InputMember& m) {
    progress_.BeginMember(++begun_);
    HostFile file;
    std::uint64_t size = 0;
    if (m.kind == lzh::MemberKind::kFile) {
      file.handle = OpenInput(m, size);
      // The reason has been reported by OpenInput; the run stops here instead of leaving the
      // member out.
      if (!file.handle.IsOpen()) {
        progress_.Erase();
        return false;
      }
      file.progress = &progress_;
      file.bytes_before = bytes_before_;
      file.size = size;
    }
    // Added after the file took its starting point: with sizes 100 and 50, the second file starts
    // at 100. It uses the walk's size, like the total, so the two agree even if a file has changed
    // since.
    bytes_before_ += m.size;
    const lzh::MemberInfo info = InfoOf(m, plan_.level, size);
    lzh::WrittenMember written;
    const std::uint16_t status = writer_.AddMember(info, SourceOf(file), plan_.method, &written);
    // Read only: nothing is lost when its close fails.
    if (file.handle.IsOpen()) platform::Host().Close(file.handle);
    progress_.Erase();
    if (status != lzh::kOk) {
      Complain(WriterError(status, archive_, file, m.host_path, plan_.level));
      return false;
    }
    if (!plan_.quiet) {
      std::fprintf(plan_.listing, "%-40s %s %10" PRIu64 " -> %10" PRIu64 "\n",
                   Shown(m.host_path).c_str(), std::string(written.Method()).c_str(),
                   written.original_size, written.packed_size);
      // Flushed per member, so the line appears at once even when the listing is a buffered file
      // or pipe.
      std::fflush(plan_.listing);
    }
    return true;
  }

  const WritePlan& plan_;
  HostFile& archive_;
  // sink_ must stay declared before writer_, because members are initialised in declaration order
  // and the writer is built from the sink.
  lzh::ArchiveSink sink_;
  lzh::ArchiveWriter writer_;
  ProgressLine progress_;
  unsigned begun_ = 0;
  std::uint64_t bytes_before_ = 0;
};

}  // namespace

// `plan` must point to a WritePlan; the cast cannot check it.
bool WritePlannedMembers(void* plan, HostFile& archive) {
  return PlanWriter(*static_cast<const WritePlan*>(plan), archive).Write();
}

}  // namespace kalvoarc
