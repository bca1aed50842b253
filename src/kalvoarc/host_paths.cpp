#include "kalvoarc/host_paths.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/status.h"
#include "util/cp437.h"

namespace kalvoarc {
namespace {

// Any two letters do; these stay clear of the C drive that stands for the
// home directory.
constexpr char kArchiveDrive = 'A';
constexpr char kDestinationDrive = 'B';
// The engine keeps archive names in 79 characters.
constexpr std::size_t kMaxDosName = 79;

std::string DriveRoot(char letter) { return std::string{letter, ':', '\\'}; }

}  // namespace

bool MapArchivePath(const std::string& host_path, std::string& dos_path, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path path(host_path);
  std::error_code failure;
  const fs::path directory =
      fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), failure);
  if (failure) {
    error = "no such directory";
    return false;
  }
  std::string name;
  if (!util::Utf8ToCp437(path.filename().string(), name) || name.empty()) {
    error = "the name has no code page 437 form";
    return false;
  }
  dos_path = DriveRoot(kArchiveDrive) + name;
  if (dos_path.size() > kMaxDosName) {
    error = "the name is too long";
    return false;
  }
  platform::MapDrive(kArchiveDrive, directory.string());
  return true;
}

bool MapDestination(const std::string& host_directory, std::string& dos_path, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  fs::create_directories(host_directory, failure);
  const fs::path directory = fs::canonical(host_directory, failure);
  if (failure || !fs::is_directory(directory)) {
    error = "cannot make the directory";
    return false;
  }
  platform::MapDrive(kDestinationDrive, directory.string());
  dos_path = DriveRoot(kDestinationDrive);
  return true;
}

// Names are found whatever the case of their letters, as the file services
// find them; a link is not followed.
bool DosPathExists(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kNameItself) !=
         platform::DosPathKind::kMissing;
}

bool DosPathIsDirectory(std::string_view dos_path) {
  return platform::KindOfDosPath(dos_path, platform::LinkRule::kNameItself) ==
         platform::DosPathKind::kDirectory;
}

bool IsHostDirectory(const std::string& path) {
  platform::FileStatus info;
  return platform::Host().Stat(path.c_str(), info) == 0 &&
         info.kind == platform::EntryKind::kDirectory;
}

}  // namespace kalvoarc
