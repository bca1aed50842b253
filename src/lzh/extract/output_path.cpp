// Where an extracted member goes: the destination directory, the output path
// of a member and the creation of its file, with the directories on its path
// when member directories are kept.
#include <algorithm>

#include "lzh/archive.h"
#include "platform/status.h"
#include "util/text.h"

namespace lzh {
namespace {

bool IsDriveComponent(std::string_view component) {
  return component.size() >= 2 && component[1] == ':';
}

bool IsDotComponent(std::string_view component) { return component == "." || component == ".."; }

// A stored directory part comes from the archive: a rooted name, a drive
// prefix, "." or ".." would put the file outside the destination directory,
// so those components are dropped and the rest stays relative to it.
template <typename Path>
Path RelativeMemberPath(std::string_view stored) {
  if (IsDriveComponent(stored)) stored.remove_prefix(2);
  Path result;
  while (!stored.empty()) {
    const std::size_t cut = std::min(stored.find('\\'), stored.size());
    const std::string_view component = stored.substr(0, cut);
    stored.remove_prefix(std::min(cut + 1, stored.size()));
    if (component.empty() || IsDotComponent(component)) continue;
    if (!result.Empty()) result.Append('\\');
    result.Append(component);
  }
  return result;
}

// Cutting the joined path to its limit can leave a final "." or ".." that
// the member never had ("..X" cut after two characters); such a tail is
// dropped, leaving a path that names a directory and cannot be created.
template <typename Path>
void DropDotTail(Path& path, std::size_t member_start) {
  const std::string_view view = path.View();
  const std::size_t last_separator = view.find_last_of('\\');
  const std::size_t after_separator =
      last_separator == std::string_view::npos ? 0 : last_separator + 1;
  const std::size_t tail_start = std::max(after_separator, member_start);
  if (IsDotComponent(view.substr(std::min(tail_start, view.size())))) path.Truncate(tail_start);
}

// The bare name after the last separator ("\\", ":" or NUL), uncut.
util::PathString WholeNamePart(std::string_view path) {
  const std::size_t last = path.find_last_of(std::string_view("\\:\0", 3));
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

// A name without separator, drive, NUL or dot name: it maps to itself and
// nothing of it is dropped, whatever the options.
bool IsBareName(std::string_view member_name) {
  if (member_name.empty() || IsDotComponent(member_name)) return false;
  return std::none_of(member_name.begin(), member_name.end(),
                      [](char c) { return c == '/' || c == '\\' || c == ':' || c == '\0'; });
}

// The output path of a member in a string of `Path`'s capacity: String79 is
// the engine's output name, cut where it always was; a longer one shows
// whether that cut took anything away.
template <typename Path, typename NamePart>
Path OutputPath(const util::String79& dest_dir, bool keep_dirs, std::string_view member_name,
                NamePart name_part) {
  // Most members are bare names: the path is then made without the copies
  // the general rule needs.
  if (IsBareName(member_name)) {
    Path path(dest_dir.View());
    if (!keep_dirs) {
      path.Append(name_part(member_name).View());
      return path;
    }
    path.Append(member_name);
    // Only a cut can leave a dot name at the end.
    if (path.Length() < dest_dir.Length() + member_name.size())
      DropDotTail(path, dest_dir.Length());
    return path;
  }
  Path name(member_name);
  for (std::size_t i = 0; i < name.Length(); ++i) {
    if (name[i] == '/') name[i] = '\\';
  }
  Path path(dest_dir.View());
  if (!keep_dirs) {
    path.Append(name_part(name.View()).View());
    return path;
  }
  path.Append(RelativeMemberPath<Path>(name.View()).View());
  DropDotTail(path, dest_dir.Length());
  return path;
}

// Where the last component of a DOS path starts: after its last "\", "/" or
// ":".
std::size_t NameStart(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') {
    --start;
  }
  return start;
}

bool IsMissing(const util::PathString& dos_path) {
  return platform::KindOfDosPath(dos_path.View(), platform::LinkRule::kNameItself) ==
         platform::DosPathKind::kMissing;
}

}  // namespace

void ArchiveFile::SetDestDir(std::string_view dir) {
  DestDir = util::AddBackslash(util::String79(dir));
}

util::String79 ArchiveFile::BuildOutputName(std::string_view member_name) const {
  return OutputPath<util::String79>(DestDir, OptionsSet(KeepDirs), member_name,
                                    [](std::string_view name) { return util::FileNamePart(name); });
}

bool ArchiveFile::OutputNameIsWhole(std::string_view member_name) const {
  if (output_names_ == OutputNames::kWhole) return true;
  const util::PathString whole =
      OutputPath<util::PathString>(DestDir, OptionsSet(KeepDirs), member_name, WholeNamePart);
  return whole.View() == BuildOutputName(member_name).View();
}

util::PathString ArchiveFile::OutputNameOf(const ArchiveEntry& entry) const {
  if (output_names_ == OutputNames::kDos) return BuildOutputName(entry.Header.Name());
  return OutputPath<util::PathString>(DestDir, OptionsSet(KeepDirs), entry.WholeName(),
                                      WholeNamePart);
}

util::PathString ArchiveFile::OutputNameOfPath(std::string_view whole_path) const {
  return OutputPath<util::PathString>(DestDir, OptionsSet(KeepDirs), whole_path, WholeNamePart);
}

void ArchiveFile::CreateOutputFile(platform::File& file, std::string_view path_text) {
  // The installer's paths are 79 characters at most; a host tool's longer.
  const util::PathString path(path_text);
  // "." or ".." names the destination or its parent, never a file to make.
  const std::size_t name_start = NameStart(path.View());
  StatusReason = 0;
  if (IsDotComponent(path.View().substr(name_start))) {
    Status = platform::kAccessDenied;
    return;
  }
  util::PathString rest = path;  // the part of the path not yet walked
  util::PathString built;        // the directory path made so far
  for (;;) {
    platform::Bind(file, path);
    platform::CreateBelow(file, DestDir);
    Status = platform::TakeIoResult();
    StatusReason = platform::FailureReason(Status);
    if (Status != platform::kPathNotFound || !OptionsSet(KeepDirs)) return;

    // Make the next missing level, from the top of the path downwards; the
    // levels that exist report 5 and are passed. Every round consumes one
    // "\" of rest, so the walk ends.
    for (;;) {
      const std::size_t separator = rest.View().find('\\');
      if (separator == std::string_view::npos) return;  // Status stays 3
      // As AddBackslash, without its 255-character cut.
      if (built.Last() != '\0' && built.Last() != ':' && built.Last() != '\\') built.Append('\\');
      built.Append(rest.View().substr(0, separator));
      rest.Erase(0, separator + 1);
      // No directory is made for the root or a bare drive.
      if (built.Empty() || built.Last() == ':') {
        built.Append('\\');
        continue;
      }
      platform::MakeDirectoryBelow(built, DestDir);
      Status = platform::TakeIoResult();
      StatusReason = platform::FailureReason(Status);
      // 5 is also the answer for a level that exists; for one that is still
      // missing it was refused (no permission), and that is the answer.
      if (Status == platform::kAccessDenied && IsMissing(built)) return;
      if (Status != kOk && Status != platform::kAccessDenied) return;
      break;
    }
  }
}

void ArchiveFile::MakeMemberDirectory(std::string_view path) {
  // Levels are walked from the top of the path below DestDir, so each one
  // checked here has only real directories above it.
  Status = kOk;
  std::size_t end = std::min(DestDir.Length(), path.size());
  while (end < path.size()) {
    end = std::min(path.find('\\', end + 1), path.size());
    const std::string_view level = path.substr(0, end);
    platform::MakeDirectoryBelow(level, DestDir);
    Status = platform::TakeIoResult();
    // 5 is also the answer for a level that exists: it must be a directory
    // itself, not a link to one.
    if (Status == platform::kAccessDenied &&
        platform::KindOfDosPath(level, platform::LinkRule::kNameItself) ==
            platform::DosPathKind::kDirectory) {
      Status = kOk;
    }
    if (Status != kOk) return;
  }
}

}  // namespace lzh
