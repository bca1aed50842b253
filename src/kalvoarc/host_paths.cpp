#include "kalvoarc/host_paths.h"

#include <algorithm>

#include "kalvoarc/output_text.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/status.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

// Any two letters do; these stay clear of the C drive that stands for the
// home directory.
constexpr char kArchiveDrive = 'A';
constexpr char kDestinationDrive = 'B';

// The host's limits (Linux's NAME_MAX, and PATH_MAX less its terminator).
constexpr std::size_t kHostNameMax = 255;
constexpr std::size_t kHostPathMax = 4095;

std::string DriveRoot(char letter) { return std::string{letter, ':', '\\'}; }

std::string FoldedName(std::string_view name) { return FoldedAscii(name); }

std::size_t LastSeparator(const std::string& host_path) {
  return platform::LastHostSeparator(host_path);
}

// The directory part of a host path, "." for a bare name.
std::string ParentOf(const std::string& host_path) {
  const std::size_t root = platform::HostRootLength(host_path);
  const std::size_t slash = LastSeparator(host_path);
  if (slash == std::string::npos || slash < root) {
    return root != 0 ? host_path.substr(0, root) : std::string(".");
  }
  if (slash + 1 == root) return host_path.substr(0, root);
  return host_path.substr(0, slash);
}

// The one name in the archive's directory that differs from its own only
// in the case of ASCII letters; empty when there is none, or more than one.
std::string FoldedMatch(const std::string& host_path) {
  const std::string parent = ParentOf(host_path);
  const std::size_t slash = LastSeparator(host_path);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  std::vector<std::string> names;
  if (platform::Host().ListDirectory(parent.c_str(), names) < 0) return {};
  std::string found;
  for (const std::string& candidate : names) {
    if (FoldedName(candidate) != FoldedName(name)) continue;
    if (!found.empty()) return {};  // two candidates: neither is the archive
    found = candidate;
  }
  return found.empty() ? std::string() : platform::JoinHostPath(parent, found);
}

std::string MissingArchiveText(const std::string& host_path) {
  platform::FileStatus parent;
  if (platform::Host().Stat(ParentOf(host_path).c_str(), parent) < 0) return "no such directory";
  return std::string(platform::StatusMessage(platform::kFileNotFound));
}

}  // namespace

NamedArchive::~NamedArchive() { Close(); }

void NamedArchive::Close() {
  if (handle_.IsOpen()) platform::Host().Close(handle_);
  handle_ = platform::HostHandle();
}

platform::HostHandle NamedArchive::Open(const std::string& host_path, std::string& why) {
  platform::OpenIntent intent;
  intent.no_wait = true;  // a FIFO must not wait for a writer here
  platform::HostOpened opened = platform::Host().Open(host_path.c_str(), intent);
  if (platform::FailedWith(opened, platform::HostError::kNotFound)) {
    const std::string folded = FoldedMatch(host_path);
    if (!folded.empty()) opened = platform::Host().Open(folded.c_str(), intent);
  }
  if (platform::FailedWith(opened, platform::HostError::kNotFound)) {
    why = MissingArchiveText(host_path);
    return {};
  }
  if (!opened.Succeeded()) {
    why = platform::HostErrorText(opened.error);
    return {};
  }
  handle_ = opened.handle;
  platform::FileStatus status;
  if (const int result = platform::Host().HandleStatus(handle_, status); result < 0) {
    why = platform::HostErrorText(platform::HostErrorOf(result));
    return {};
  }
  if (status.kind == platform::EntryKind::kDirectory) {
    why = "is a directory";
    return {};
  }
  return handle_;
}

// The engine opens the archive by a DOS name; that name is lent the file
// kalvoarc holds open, which the engine reopens whatever its host name.
bool MapOpenArchive(platform::HostHandle handle, std::string& dos_path, std::string& /*error*/) {
  dos_path = DriveRoot(kArchiveDrive) + "ARCHIVE";
  platform::LendOpenFile(dos_path, handle);
  return true;
}

bool MapDestination(const std::string& host_directory, std::string& dos_path, std::string& error) {
  std::string level(platform::HostRootOf(host_directory));
  int made = 0;
  for (const std::string& part :
       platform::SplitHostPath(std::string_view(host_directory).substr(level.size()))) {
    level = level.empty() ? part : platform::JoinHostPath(level, part);
    made = platform::Host().MakeDirectory(level.c_str(), platform::Sharing::kUserDefaults);
  }
  std::string directory;
  platform::FileStatus status;
  int result = platform::Host().RealPath(host_directory.c_str(), directory);
  if (result == 0) result = platform::Host().Stat(directory.c_str(), status);
  if (result == 0 && status.kind != platform::EntryKind::kDirectory)
    result = platform::HostFailure(platform::HostError::kNotADirectory);
  if (result < 0) {
    // The make's reason says more than the later check's when it failed.
    error =
        std::string("cannot make the directory: ") +
        platform::HostErrorText(platform::HostErrorOf(
            made < 0 && !platform::FailedWith(made, platform::HostError::kExists) ? made : result));
    return false;
  }
  platform::MapDrive(kDestinationDrive, directory);
  dos_path = DriveRoot(kDestinationDrive);
  return true;
}

std::string PathTooLongText() {
  return "path too long for the host (over " + std::to_string(kHostPathMax) + " bytes)";
}

std::string HostPathLimitProblem(std::string_view relative, std::size_t destination_length) {
  // The path is the host's UTF-8 already (the names were read in their
  // encoding): a short one is within both limits without being measured.
  if (relative.size() <= kHostNameMax && destination_length + 1 + relative.size() <= kHostPathMax) {
    return std::string();
  }
  std::size_t host_length = destination_length;
  while (!relative.empty()) {
    const std::size_t cut = std::min(relative.find('\\'), relative.size());
    const std::size_t component = cut;
    if (component > kHostNameMax) {
      return "name too long for the host (a component over " + std::to_string(kHostNameMax) +
             " bytes)";
    }
    host_length += 1 + component;  // the separator before it
    relative.remove_prefix(std::min(cut + 1, relative.size()));
  }
  return host_length > kHostPathMax ? PathTooLongText() : std::string();
}

// Names are found whatever the case of their letters, as the file services
// find them; a link is not followed.
bool DosPathExists(std::string_view dos_path) {
  return platform::KindOfDosPathBeforeCreate(dos_path) != platform::DosPathKind::kMissing;
}

bool DosPathIsDirectory(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kNameItself) ==
         platform::DosPathKind::kDirectory;
}

}  // namespace kalvoarc
