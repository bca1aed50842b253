// kalvoarc a. The host side of writing an archive: collecting the files,
// their names in code page 437 and their DOS stamps, and a temporary file
// renamed over the archive only when everything was written. Every host
// call goes through platform::Host(), so that a test can fail each one.
#include "kalvoarc/add.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>

#include "kalvoarc/commands.h"
#include "kalvoarc/output_text.h"
#include "kalvoarc/progress_line.h"
#include "lzh/encoder.h"
#include "platform/clock.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "util/cp437.h"
#include "util/dos_time.h"

namespace kalvoarc {
namespace {

constexpr std::int64_t kLargestMember = 0x7FFFFFFF;  // the engine's signed sizes
// Any non-zero word: the host error itself travels in the HostFile beside it.
constexpr std::uint16_t kHostError = 0xFFFF;

struct Member {
  std::string host_path;
  bool linked = false;      // reached through a link that the walk chose to follow
  std::string stored_name;  // code page 437
  std::int64_t size;
  util::DosStamp stamp;
};

void Complain(const std::string& what) { std::fprintf(stderr, "kalvoarc: %s\n", what.c_str()); }

// A host path as a message shows it.
std::string Shown(std::string_view path) { return ShownHostName(path); }

// `error` is minus an <cerrno> code, as the host calls answer.
std::string HostError(const std::string& path, int error) {
  return Shown(path) + ": " + std::strerror(-error);
}

// The stored form of a host path: components joined with "\", without the
// root and ".". Empty with `why` set when a component cannot be stored
// safely: ".." would lead out of where the member is unpacked (and dropping
// it would store another path), "\" and ":" would be a DOS separator or
// drive in a reader.
std::string StoredPath(std::string_view host_path, bool junk_paths, std::string& why) {
  const std::vector<std::string> parts = platform::SplitHostPath(host_path);
  std::string stored;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool kept = !junk_paths || i + 1 == parts.size();
    if (part == "." || !kept) continue;
    if (part == "..") {
      why = "a \"..\" component cannot be stored (run kalvoarc from a directory above, or use -j)";
      return {};
    }
    if (part.find_first_of("\\:") != std::string::npos) {
      why =
          "a name with \"\\\" or \":\" cannot be stored (a DOS reader takes them as a "
          "directory or a drive)";
      return {};
    }
    if (!stored.empty()) stored += '\\';
    stored += part;
  }
  return stored;
}

// Code page 437 shows glyphs for these bytes, but other readers write them
// into file names as control characters.
bool HoldsControlBytes(std::string_view cp437) {
  return std::any_of(cp437.begin(), cp437.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::string StoredNameOf(std::string_view host_path, bool junk_paths, std::string& why) {
  why.clear();
  const std::string stored = StoredPath(host_path, junk_paths, why);
  if (!why.empty()) return {};
  std::string cp437;
  if (!util::Utf8ToCp437(stored, cp437)) {
    why = "the name has no code page 437 form";
  } else if (HoldsControlBytes(cp437)) {
    why = "the name holds a character that code page 437 stores as a control byte";
  } else if (cp437.empty() || cp437.size() > lzh::HeaderRecord::kMaxName) {
    why = "the stored name must be 1 to 79 bytes";
  } else {
    return cp437;
  }
  return {};
}

namespace {

// SOURCE_DATE_EPOCH, when set to a number: no stamp is later than it.
std::optional<std::time_t> SourceDateEpoch() {
  const char* value = platform::EnvironmentValue("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(value, &end, 10);
  if (*end != '\0' || errno != 0 || seconds < 0) {
    Complain("SOURCE_DATE_EPOCH is not a number of seconds; ignored");
    return std::nullopt;
  }
  return static_cast<std::time_t>(seconds);
}

// The DOS stamp of a modification time in local time, in two-second steps;
// a time DOS cannot hold becomes the nearest it can, with a warning.
util::DosStamp StampOf(std::time_t mtime, const std::optional<std::time_t>& epoch,
                       const std::string& path) {
  if (epoch && mtime > *epoch) mtime = *epoch;
  std::tm local{};
  util::DosDateTime moment{util::kLastDosYear + 1};  // what localtime cannot place is late
  if (platform::LocalTime(mtime, local)) {
    moment = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     local.tm_sec};
  }
  if (moment.year > util::kLastDosYear) {
    Complain("warning: " + Shown(path) + ": time stamp after 2107, stored as 2107-12-31 23:59:58");
  } else if (moment.year < util::kFirstDosYear) {
    Complain("warning: " + Shown(path) + ": time stamp before 1980, stored as 1980-01-01 00:00:00");
  }
  return util::PackDosStamp(util::ClampDosDateTime(moment));
}

class Collector {
 public:
  Collector(const AddOptions& options, const platform::FileIdentity* archive)
      : options_(options), archive_(archive), epoch_(SourceDateEpoch()) {}

  // Adds `path` (a file, or a directory walked in sorted order); false
  // after an error, which is already reported.
  bool Collect(const std::string& path, bool linked = true) {
    platform::FileStatus info;
    if (const int result = platform::Host().Stat(path.c_str(), info); result < 0) {
      Complain(HostError(path, result));
      return false;
    }
    if (info.kind == platform::EntryKind::kDirectory) return CollectDirectory(path);
    if (info.kind != platform::EntryKind::kFile) {
      Complain(Shown(path) + ": not a regular file");
      return false;
    }
    // The archive being replaced is not a member of itself.
    if (archive_ != nullptr && platform::SameFile(info.identity, *archive_)) return true;
    if (info.size > static_cast<std::uint64_t>(kLargestMember)) {
      Complain(Shown(path) + ": a file of 2 GiB or more cannot be a member");
      return false;
    }
    Member member{path,
                  linked,
                  {},
                  static_cast<std::int64_t>(info.size),
                  StampOf(static_cast<std::time_t>(info.modified_seconds), epoch_, path)};
    std::string why;
    member.stored_name = StoredNameOf(path, options_.junk_paths, why);
    if (!why.empty()) {
      Complain(Shown(path) + ": " + why);
      return false;
    }
    members.push_back(std::move(member));
    return true;
  }

  std::vector<Member> members;

 private:
  bool CollectDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (const int result = platform::Host().ListDirectory(path.c_str(), names); result < 0) {
      Complain(HostError(path, result));
      return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string child = platform::JoinHostPath(path, name);
      platform::FileStatus link;
      if (const int result = platform::Host().LinkStatus(child.c_str(), link); result < 0) {
        Complain(HostError(child, result));
        return false;
      }
      // A link to a directory is not followed: it could lead in a circle.
      if (link.kind == platform::EntryKind::kLink) {
        platform::FileStatus target;
        if (platform::Host().Stat(child.c_str(), target) == 0 &&
            target.kind == platform::EntryKind::kDirectory) {
          Complain("warning: " + Shown(child) + ": link to a directory, not followed");
          continue;
        }
      }
      if (!Collect(child, link.kind == platform::EntryKind::kLink)) return false;
    }
    return true;
  }

  const AddOptions& options_;
  const platform::FileIdentity* archive_;
  std::optional<std::time_t> epoch_;
};

// --- Host files as the writer's source and sink ------------------------------

struct HostFile {
  int handle = -1;
  int error = 0;  // the first failure, as the host calls answer it
  // A member being read: the bytes read of it, shown on the progress line
  // after those of the members before it.
  ProgressLine* progress = nullptr;
  std::uint64_t bytes_before = 0;
  std::uint64_t size = 0;
  std::uint64_t read = 0;
};

void ShowRead(HostFile& file, long done) {
  if (file.progress == nullptr) return;
  file.read += static_cast<std::uint64_t>(done);
  file.progress->Update(file.bytes_before + std::min(file.read, file.size));
}

std::uint16_t Fail(HostFile& file, int error) {
  if (file.error == 0) file.error = error;
  return kHostError;
}

std::uint16_t WriteHost(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& file = *static_cast<HostFile*>(context);
  const int result = platform::WriteAllToHost(file.handle, bytes, count);
  return result < 0 ? Fail(file, result) : 0;
}

std::uint16_t SeekHost(void* context, std::uint32_t position) {
  auto& file = *static_cast<HostFile*>(context);
  const long long result =
      platform::Host().Seek(file.handle, position, platform::SeekOrigin::kStart);
  return result < 0 ? Fail(file, static_cast<int>(result)) : 0;
}

std::uint32_t ReadHost(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                       std::uint16_t& error) {
  auto& file = *static_cast<HostFile*>(context);
  for (;;) {
    const long done = platform::Host().Read(file.handle, buffer, capacity);
    if (done >= 0) {
      ShowRead(file, done);
      return static_cast<std::uint32_t>(done);
    }
    if (done != -EINTR) {
      error = Fail(file, static_cast<int>(done));
      return 0;
    }
  }
}

// A member packed again from its start (by another method) is read anew.
std::uint16_t RewindHost(void* context) {
  static_cast<HostFile*>(context)->read = 0;
  return SeekHost(context, 0);
}

const char* MethodName(const lzh::HeaderRecord& header) {
  return header.MethodCharacter() == '1' ? "lh1" : "lh0";
}

std::string WriterError(std::uint16_t status, const HostFile& archive, const HostFile& member,
                        const Member& current) {
  switch (status) {
    case platform::kOutOfMemory:
      return Shown(current.host_path) + ": out of memory";
    case lzh::kMemberTooLarge:
      return Shown(current.host_path) + ": grew to 2 GiB or more while being read";
    case lzh::kArchiveTooLarge:
      return "the archive would reach 2 GiB, more than the engine can read";
    case lzh::kBadMemberName:
      return Shown(current.host_path) + ": bad stored name";
    default:
      break;
  }
  if (member.error != 0) return HostError(current.host_path, member.error);
  return HostError("writing the archive", archive.error != 0 ? archive.error : -EIO);
}

// Opens a member's file as the walk saw it: what was no link is not
// followed now, and nothing can make the open wait (a FIFO put in its
// place); the walk's status only planned, the open file's own decides. Its
// handle, or -1 after an error, already reported.
int OpenInput(const Member& member) {
  platform::OpenIntent intent;
  intent.no_follow = !member.linked;
  intent.no_wait = true;
  const int handle = platform::Host().Open(member.host_path.c_str(), intent);
  if (handle == -ELOOP) {
    Complain(Shown(member.host_path) + ": became a symbolic link after the walk (not followed)");
    return -1;
  }
  if (handle < 0) {
    Complain(HostError(member.host_path, handle));
    return -1;
  }
  platform::FileStatus status;
  int result = platform::Host().HandleStatus(handle, status);
  if (result == 0 && status.kind != platform::EntryKind::kFile) result = -EINVAL;
  if (result == 0) result = platform::Host().MakeBlocking(handle);
  if (result < 0) {
    platform::Host().Close(handle);
    Complain(result == -EINVAL ? Shown(member.host_path) + ": no longer a regular file"
                               : HostError(member.host_path, result));
    return -1;
  }
  return handle;
}

// Writes every member into the open temporary file; false after an error,
// already reported.
bool WriteMembers(const AddOptions& options, const std::vector<Member>& members,
                  HostFile& archive) {
  const lzh::ArchiveSink sink{&WriteHost, &SeekHost, &archive};
  lzh::ArchiveWriter writer(sink);
  ProgressLine progress;
  std::uint64_t total = 0;
  for (const Member& m : members) total += static_cast<std::uint64_t>(m.size);
  progress.Start(ProgressLine::Wanted(options.quiet), static_cast<unsigned>(members.size()), total);
  // With the archive on standard output, the members are listed beside the
  // progress line.
  std::FILE* listing = options.archive == "-" ? stderr : stdout;
  std::uint64_t bytes_before = 0;
  for (const Member& m : members) {
    progress.BeginMember(static_cast<unsigned>(&m - members.data()) + 1);
    HostFile file;
    file.progress = &progress;
    file.bytes_before = bytes_before;
    file.size = static_cast<std::uint64_t>(m.size);
    bytes_before += file.size;
    file.handle = OpenInput(m);
    if (file.handle < 0) return false;
    lzh::MemberInfo info;
    info.name = m.stored_name;
    info.dos_time = m.stamp.time;
    info.dos_date = m.stamp.date;
    info.expected_size = static_cast<std::uint32_t>(m.size);
    const lzh::MemberSource source{&ReadHost, &RewindHost, &file};
    lzh::HeaderRecord header;
    const std::uint16_t status = writer.AddMember(info, source, options.method, &header);
    platform::Host().Close(file.handle);  // read only: nothing is lost when it fails
    progress.Erase();
    if (status != platform::kOk) {
      Complain(WriterError(status, archive, file, m));
      return false;
    }
    if (!options.quiet) {
      std::fprintf(listing, "%-40s %s %10d -> %10d\n", Shown(m.host_path).c_str(),
                   MethodName(header), header.OriginalSize(), header.PackedSize());
      std::fflush(listing);
    }
  }
  progress.Erase();
  if (writer.Finish() != platform::kOk) {
    Complain(HostError("writing the archive", archive.error != 0 ? archive.error : -EIO));
    return false;
  }
  if (const int result = platform::Host().Truncate(archive.handle, writer.Size()); result < 0) {
    Complain(HostError("writing the archive", result));
    return false;
  }
  return true;
}

// Makes a file of a new name beside `archive`, so that the rename cannot
// cross file systems: its handle, or minus the host's error.
int CreateTemporary(const std::string& archive, std::string& temporary,
                    platform::Sharing sharing = platform::Sharing::kUserDefaults) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  platform::OpenIntent intent{platform::OpenIntent::Access::kWrite,
                              platform::OpenIntent::Creation::kCreateExclusive};
  intent.sharing = sharing;
  int result = -EEXIST;
  for (int attempt = 0; attempt < 100 && result == -EEXIST; ++attempt) {
    temporary = archive + '.';
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      temporary += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    result = platform::Host().Open(temporary.c_str(), intent);
  }
  return result;
}

// Writes the members into the open temporary file and puts it on the disk;
// false after an error, already reported.
bool WriteTemporary(const AddOptions& options, const std::vector<Member>& members,
                    HostFile& archive) {
  if (!WriteMembers(options, members, archive)) return false;
  // On the disk before the rename: after a crash the old archive or the
  // whole new one is there, never a name with nothing written behind it.
  if (const int result = platform::Host().Sync(archive.handle); result < 0) {
    Complain(HostError(options.archive, result));
    return false;
  }
  return true;
}

// DOS does not tell case apart: of two members whose names differ only in
// case one is lost on extraction, so none is written. False after naming
// both inputs.
bool StoredNamesDiffer(const std::vector<Member>& members) {
  std::map<std::string, const Member*> seen;
  for (const Member& member : members) {
    const auto [earlier, fresh] = seen.emplace(FoldedAscii(member.stored_name), &member);
    if (fresh) continue;
    Complain(Shown(earlier->second->host_path) + " and " + Shown(member.host_path) +
             ": both would be stored as " + util::Cp437AsUtf8(earlier->second->stored_name) +
             " (DOS does not tell case apart)");
    return false;
  }
  return true;
}

// Puts the finished temporary file at the archive's name: without -f only
// where no name stands, so that an archive that appeared meanwhile is kept.
bool PutInPlace(const AddOptions& options, const std::string& temporary) {
  const int renamed =
      options.force ? platform::Host().Rename(temporary.c_str(), options.archive.c_str())
                    : platform::Host().RenameNoReplace(temporary.c_str(), options.archive.c_str());
  if (renamed == -EEXIST) {
    Complain(Shown(options.archive) +
             ": appeared while the archive was written; kept (use -f "
             "to replace it)");
    return false;
  }
  if (renamed < 0) {
    Complain(HostError(options.archive, renamed));
    return false;
  }
  return true;
}

// Copies the file at `path` to standard output; false after an error,
// already reported. The file is gone from its directory once open.
bool CopyToStandardOutput(const std::string& path) {
  const int handle = platform::Host().Open(path.c_str(), platform::OpenIntent{});
  if (const int removed = platform::Host().Unlink(path.c_str()); removed < 0) {
    Complain("warning: " + HostError(path, removed) + " (the archive's temporary file is left)");
  }
  if (handle < 0) {
    Complain(HostError("the archive's temporary file", handle));
    return false;
  }
  static std::uint8_t block[65536];
  HostFile file;
  file.handle = handle;
  std::uint16_t error = 0;
  int written = 0;
  for (std::uint32_t got; written == 0 && (got = ReadHost(&file, block, sizeof block, error)) > 0;)
    written = platform::WriteAll(platform::kStandardOutput, block, got);
  platform::Host().Close(handle);
  if (error != 0) Complain(HostError("the archive's temporary file", file.error));
  if (written < 0) Complain(HostError("standard output", written));
  return error == 0 && written == 0;
}

// a -: the archive is made in a private temporary file, since the writer
// seeks back to each header, and then copied to standard output.
int AddToStandardOutput(const AddOptions& options, const std::vector<Member>& members) {
  const char* tmpdir = platform::EnvironmentValue("TMPDIR");
  const std::string directory = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  std::string temporary;
  HostFile archive;
  {
    const platform::SignalsHeld held;  // no signal between the create and its registration
    archive.handle = CreateTemporary(platform::JoinHostPath(directory, "kalvoarc"), temporary,
                                     platform::Sharing::kOwnerOnly);
    if (archive.handle >= 0) platform::RemoveOnSignal(temporary, Shown(temporary));
  }
  if (archive.handle < 0) {
    Complain(HostError("a temporary file in " + directory, archive.handle));
    return kExitMemberFailed;
  }
  bool written = WriteMembers(options, members, archive);
  if (const int closed = platform::Host().Close(archive.handle); closed < 0 && written) {
    Complain(HostError(temporary, closed));
    written = false;
  }
  if (!written) {
    platform::Host().Unlink(temporary.c_str());
    platform::KeepOnSignal();
    return kExitMemberFailed;
  }
  const bool copied = CopyToStandardOutput(temporary);  // removes the file's name first
  platform::KeepOnSignal();
  return copied ? kExitOk : kExitMemberFailed;
}

// Every file of the inputs into `collector`; false after an error, already
// reported.
bool CollectInputs(const AddOptions& options, Collector& collector) {
  for (const std::string& input : options.inputs) {
    if (!collector.Collect(input)) return false;
  }
  if (!StoredNamesDiffer(collector.members)) return false;
  // An archive of no member would be one the readers cannot open.
  if (collector.members.empty()) {
    Complain("no files to add (the directories are empty)");
    return false;
  }
  return true;
}

}  // namespace

int Add(const AddOptions& options) {
  if (options.archive == "-") {
    Collector collector(options, nullptr);
    if (!CollectInputs(options, collector)) return kExitMemberFailed;
    return AddToStandardOutput(options, collector.members);
  }
  platform::FileStatus existing;
  const int found = platform::Host().Stat(options.archive.c_str(), existing);
  // Only a name that is not there is free: any other failure could hide an
  // archive that -f was not given to replace.
  if (found < 0 && found != -ENOENT) {
    Complain(HostError(options.archive, found));
    return kExitMemberFailed;
  }
  const bool exists = found == 0;
  if (exists && !options.force) {
    Complain(Shown(options.archive) + ": exists (use -f to replace it)");
    return kExitMemberFailed;
  }
  Collector collector(options, exists ? &existing.identity : nullptr);
  if (!CollectInputs(options, collector)) return kExitMemberFailed;

  std::string temporary;
  HostFile archive;
  {
    const platform::SignalsHeld held;  // no signal between the create and its registration
    archive.handle = CreateTemporary(options.archive, temporary);
    if (archive.handle >= 0) platform::RemoveOnSignal(temporary, Shown(temporary));
  }
  if (archive.handle < 0) {
    Complain(HostError(options.archive, archive.handle));
    return kExitMemberFailed;
  }
  bool written = true;
  // The replaced archive's readers keep their access, and nobody gains one.
  if (exists && existing.kind == platform::EntryKind::kFile) {
    if (const int result = platform::Host().SetPermissions(archive.handle, existing.permissions);
        result < 0) {
      Complain(HostError(options.archive, result));
      written = false;
    }
  }
  written = written && WriteTemporary(options, collector.members, archive);
  if (const int closed = platform::Host().Close(archive.handle); closed < 0 && written) {
    Complain(HostError(options.archive, closed));
    written = false;
  }
  written = written && PutInPlace(options, temporary);
  if (!written) platform::Host().Unlink(temporary.c_str());
  platform::KeepOnSignal();
  return written ? kExitOk : kExitMemberFailed;
}

}  // namespace kalvoarc
