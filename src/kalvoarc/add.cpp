// kalvoarc a. The host side of writing an archive: collecting the files,
// their names in code page 437 and their DOS stamps, and a temporary file
// renamed over the archive only when everything was written.
#include "kalvoarc/add.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "kalvoarc/commands.h"
#include "lzh/encoder.h"
#include "platform/status.h"
#include "util/cp437.h"
#include "util/dos_time.h"

namespace kalvoarc {
namespace {

constexpr std::int64_t kLargestMember = 0x7FFFFFFF;  // the engine's signed sizes
// Any non-zero word: the host error itself travels in errno beside it.
constexpr std::uint16_t kHostError = 0xFFFF;

struct Member {
  std::string host_path;
  std::string stored_name;  // code page 437
  std::int64_t size;
  util::DosStamp stamp;
};

void Complain(const std::string& what) { std::fprintf(stderr, "kalvoarc: %s\n", what.c_str()); }

std::string HostError(const std::string& path) { return path + ": " + std::strerror(errno); }

// The stored form of a host path: components joined with "\", without the
// root, "." and ".." (a member may never lead out of where it is unpacked).
std::string StoredPath(std::string_view host_path, bool junk_paths) {
  std::string stored;
  std::size_t at = 0;
  while (at <= host_path.size()) {
    std::size_t slash = host_path.find('/', at);
    if (slash == std::string_view::npos) slash = host_path.size();
    const std::string_view part = host_path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == "." || part == "..") continue;
    if (junk_paths) stored.clear();
    if (!stored.empty()) stored += '\\';
    stored += part;
  }
  return stored;
}

// SOURCE_DATE_EPOCH, when set to a number: no stamp is later than it.
std::optional<std::time_t> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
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
  if (localtime_r(&mtime, &local) != nullptr) {
    moment = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     local.tm_sec};
  }
  if (moment.year > util::kLastDosYear) {
    Complain("warning: " + path + ": time stamp after 2107, stored as 2107-12-31 23:59:58");
  } else if (moment.year < util::kFirstDosYear) {
    Complain("warning: " + path + ": time stamp before 1980, stored as 1980-01-01 00:00:00");
  }
  return util::PackDosStamp(util::ClampDosDateTime(moment));
}

class Collector {
 public:
  Collector(const AddOptions& options, const struct stat* archive)
      : options_(options), archive_(archive), epoch_(SourceDateEpoch()) {}

  // Adds `path` (a file, or a directory walked in sorted order); false
  // after an error, which is already reported.
  bool Collect(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      Complain(HostError(path));
      return false;
    }
    if (S_ISDIR(info.st_mode)) return CollectDirectory(path);
    if (!S_ISREG(info.st_mode)) {
      Complain(path + ": not a regular file");
      return false;
    }
    // The archive being replaced is not a member of itself.
    if (archive_ != nullptr && info.st_dev == archive_->st_dev && info.st_ino == archive_->st_ino) {
      return true;
    }
    Member member{path, {}, info.st_size, StampOf(info.st_mtime, epoch_, path)};
    if (!util::Utf8ToCp437(StoredPath(path, options_.junk_paths), member.stored_name)) {
      Complain(path + ": the name has no code page 437 form");
      return false;
    }
    if (member.stored_name.empty() || member.stored_name.size() > lzh::HeaderRecord::kMaxName) {
      Complain(path + ": the stored name must be 1 to 79 bytes");
      return false;
    }
    if (member.size > kLargestMember) {
      Complain(path + ": a file of 2 GiB or more cannot be a member");
      return false;
    }
    members.push_back(std::move(member));
    return true;
  }

  std::vector<Member> members;

 private:
  bool CollectDirectory(const std::string& path) {
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
      Complain(HostError(path));
      return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    const std::string prefix = path.back() == '/' ? path : path + '/';
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      struct stat link {};
      // A link to a directory is not followed: it could lead in a circle.
      if (lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        struct stat target {};
        if (stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
          Complain("warning: " + child + ": link to a directory, not followed");
          continue;
        }
      }
      if (!Collect(child)) return false;
    }
    return true;
  }

  const AddOptions& options_;
  const struct stat* archive_;
  std::optional<std::time_t> epoch_;
};

// --- Host files as the writer's source and sink ------------------------------

struct HostFile {
  int fd = -1;
  int error = 0;  // errno of the first failure
};

std::uint16_t Fail(HostFile& file) {
  if (file.error == 0) file.error = errno;
  return kHostError;
}

std::uint16_t WriteHost(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& file = *static_cast<HostFile*>(context);
  while (count > 0) {
    const ssize_t done = write(file.fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return Fail(file);
    }
    bytes += done;
    count -= static_cast<std::uint32_t>(done);
  }
  return 0;
}

std::uint16_t SeekHost(void* context, std::uint32_t position) {
  auto& file = *static_cast<HostFile*>(context);
  return lseek(file.fd, position, SEEK_SET) < 0 ? Fail(file) : 0;
}

std::uint32_t ReadHost(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                       std::uint16_t& error) {
  auto& file = *static_cast<HostFile*>(context);
  for (;;) {
    const ssize_t done = read(file.fd, buffer, capacity);
    if (done >= 0) return static_cast<std::uint32_t>(done);
    if (errno != EINTR) {
      error = Fail(file);
      return 0;
    }
  }
}

std::uint16_t RewindHost(void* context) { return SeekHost(context, 0); }

const char* MethodName(const lzh::HeaderRecord& header) {
  return header.MethodCharacter() == '1' ? "lh1" : "lh0";
}

std::string WriterError(std::uint16_t status, const HostFile& archive, const HostFile& member,
                        const Member& current) {
  switch (status) {
    case platform::kOutOfMemory:
      return current.host_path + ": out of memory";
    case lzh::kMemberTooLarge:
      return current.host_path + ": grew to 2 GiB or more while being read";
    case lzh::kArchiveTooLarge:
      return "the archive would reach 2 GiB, more than the engine can read";
    case lzh::kBadMemberName:
      return current.host_path + ": bad stored name";
    default:
      break;
  }
  if (member.error != 0) return current.host_path + ": " + std::strerror(member.error);
  return std::string("writing the archive: ") +
         std::strerror(archive.error != 0 ? archive.error : EIO);
}

// Writes every member into the open temporary file; false after an error,
// already reported.
bool WriteMembers(const AddOptions& options, const std::vector<Member>& members,
                  HostFile& archive) {
  const lzh::ArchiveSink sink{&WriteHost, &SeekHost, &archive};
  lzh::ArchiveWriter writer(sink);
  for (const Member& m : members) {
    HostFile file;
    file.fd = open(m.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
      Complain(HostError(m.host_path));
      return false;
    }
    lzh::MemberInfo info;
    info.name = m.stored_name;
    info.dos_time = m.stamp.time;
    info.dos_date = m.stamp.date;
    info.expected_size = static_cast<std::uint32_t>(m.size);
    const lzh::MemberSource source{&ReadHost, &RewindHost, &file};
    lzh::HeaderRecord header;
    const std::uint16_t status = writer.AddMember(info, source, options.method, &header);
    close(file.fd);
    if (status != platform::kOk) {
      Complain(WriterError(status, archive, file, m));
      return false;
    }
    std::printf("%-40s %s %10d -> %10d\n", m.host_path.c_str(), MethodName(header),
                header.OriginalSize(), header.PackedSize());
  }
  if (writer.Finish() != platform::kOk || ftruncate(archive.fd, writer.Size()) != 0) {
    Complain(std::string("writing the archive: ") +
             std::strerror(archive.error != 0 ? archive.error : errno));
    return false;
  }
  return true;
}

}  // namespace

int Add(const AddOptions& options) {
  struct stat existing {};
  const bool exists = stat(options.archive.c_str(), &existing) == 0;
  if (exists && !options.force) {
    Complain(options.archive + ": exists (use -f to replace it)");
    return kExitMemberFailed;
  }
  Collector collector(options, exists ? &existing : nullptr);
  for (const std::string& input : options.inputs) {
    if (!collector.Collect(input)) return kExitMemberFailed;
  }
  // An archive of no member would be one the readers cannot open.
  if (collector.members.empty()) {
    Complain("no files to add (the directories are empty)");
    return kExitMemberFailed;
  }

  // A temporary name beside the archive, so that the rename cannot cross
  // file systems; renamed over the archive only once complete.
  std::string temporary = options.archive + ".XXXXXX";
  HostFile archive;
  archive.fd = mkstemp(temporary.data());
  if (archive.fd < 0) {
    Complain(HostError(options.archive));
    return kExitMemberFailed;
  }
  const mode_t mask = umask(0);
  umask(mask);
  bool written = fchmod(archive.fd, 0666 & ~mask) == 0;
  if (!written) Complain(HostError(options.archive));
  written = written && WriteMembers(options, collector.members, archive);
  // On the disk before the rename: after a crash the old archive or the
  // whole new one is there, never a name with nothing written behind it.
  if (written && fsync(archive.fd) != 0) {
    Complain(HostError(options.archive));
    written = false;
  }
  if (close(archive.fd) != 0 && written) {
    Complain(HostError(options.archive));
    written = false;
  }
  if (written && rename(temporary.c_str(), options.archive.c_str()) != 0) {
    Complain(HostError(options.archive));
    written = false;
  }
  if (!written) {
    unlink(temporary.c_str());
    return kExitMemberFailed;
  }
  return kExitOk;
}

}  // namespace kalvoarc
