// Drive letters, current directories and the walk from a DOS path to a host
// path. Paths are resolved lexically against the drive table, never against
// the process's working directory, so that ".." is stopped at the drive's
// directory and the result does not depend on where the process stands.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/host_process.h"
#include "platform/process.h"
#include "platform/status.h"
#include "util/cp437.h"
#include "util/text.h"

namespace platform {
namespace internal {
namespace {

// Slots 0 to 25 are the drives A to Z. The last slot stands for the working
// directory when no drive holds it: relative paths without a drive prefix
// resolve there, and it is their root for "..".
constexpr std::size_t kLetterCount = 26;
constexpr std::size_t kWorkingDirectorySlot = kLetterCount;

struct Drive {
  bool mapped = false;
  std::string source;                // what mapped it, for messages
  std::string root;                  // absolute host directory, no trailing "/"
  std::vector<std::string> current;  // host names below the root
};

std::array<Drive, kLetterCount + 1> drives;
std::size_t current_drive = kWorkingDirectorySlot;
bool table_built = false;
// Mappings made by MapDrive, which win over the environment; an empty
// directory maps the letter to no drive.
struct ProgramMapping {
  std::string directory;
  std::string source;
};
std::array<std::optional<ProgramMapping>, kLetterCount> mapped_by_program;

struct LetterMapping {
  std::string directory;
  std::string source;
};

std::optional<std::size_t> LetterIndex(char letter) {
  if (letter >= 'A' && letter <= 'Z') return static_cast<std::size_t>(letter - 'A');
  if (letter >= 'a' && letter <= 'z') return static_cast<std::size_t>(letter - 'a');
  return std::nullopt;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// TakeDosNamesAsUtf8: names below the drives are the host's bytes.
bool names_in_utf8 = false;

void AppendHostName(std::string_view dos_name, std::string& host_name) {
  if (names_in_utf8) {
    host_name.append(dos_name);
  } else {
    util::AppendCp437AsUtf8(dos_name, host_name);
  }
}

std::string_view CutAtNul(std::string_view path) { return path.substr(0, path.find('\0')); }

bool HasDrivePrefix(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

std::string JoinHost(const std::string& root, const std::vector<std::string>& components) {
  return JoinHostPath(root, components);
}

std::vector<std::string> SplitHost(std::string_view relative) { return SplitHostPath(relative); }

std::string WorkingDirectory() {
  std::string directory;
  if (!host::WorkingDirectory(directory)) return ".";
  return directory;
}

// An absolute host path without "." and ".." components: the physical path
// when it exists (as the working directory is reported), else the lexical one.
std::string NormalizeHostDirectory(const std::string& directory, const std::string& working) {
  std::string absolute =
      IsAbsoluteHostPath(directory) ? directory : JoinHostPath(working, directory);
  if (std::string real; RealHostCalls().RealPath(absolute.c_str(), real) == 0) return real;
  std::vector<std::string> components;
  for (std::string& part : SplitHost(std::string_view(absolute).substr(HostRootLength(absolute)))) {
    if (part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(std::move(part));
  }
  return JoinHost(std::string(HostRootOf(absolute)), components);
}

// The components of `path` below `root`, or nothing when `root` does not hold it.
std::optional<std::vector<std::string>> Below(const std::string& root, const std::string& path) {
  if (root.size() == HostRootLength(root) && path.compare(0, root.size(), root) == 0) {
    return SplitHost(std::string_view(path).substr(root.size()));
  }
  if (path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() > root.size() && !IsHostSeparator(path[root.size()])) {
    return std::nullopt;
  }
  return SplitHost(std::string_view(path).substr(root.size()));
}

// A set but empty variable maps nothing: it is most often a shell variable
// that was never set, and falling back to HOME would install somewhere the
// user did not name.
std::optional<LetterMapping> HostDirectoryOfLetter(std::size_t index) {
  if (mapped_by_program[index]) {
    if (mapped_by_program[index]->directory.empty()) return std::nullopt;
    return LetterMapping{mapped_by_program[index]->directory, mapped_by_program[index]->source};
  }
  const std::string variable = DriveVariable(static_cast<char>('A' + index));
  if (const char* value = EnvironmentValue(variable.c_str())) {
    if (*value == '\0') return std::nullopt;
    return LetterMapping{value, variable};
  }
  LetterMapping mapping;
  if (!host::DefaultDriveDirectory(static_cast<char>('A' + index), mapping.directory,
                                   mapping.source)) {
    return std::nullopt;
  }
  return mapping;
}

// Builds the table and stands every drive at its root, then makes current
// the deepest drive that holds the working directory (the first letter on a
// tie), at that place.
void BuildDriveTable() {
  DropHandedOnResolution();
  DropKnownDirectory();
  const std::string working = WorkingDirectory();
  std::size_t deepest_root = 0;
  current_drive = kWorkingDirectorySlot;
  for (std::size_t index = 0; index < kLetterCount; ++index) {
    Drive& drive = drives[index];
    drive = Drive{};
    const std::optional<LetterMapping> mapping = HostDirectoryOfLetter(index);
    if (!mapping) continue;
    drive.mapped = true;
    drive.source = mapping->source;
    drive.root = NormalizeHostDirectory(mapping->directory, working);
    const bool deeper = current_drive == kWorkingDirectorySlot || drive.root.size() > deepest_root;
    if (Below(drive.root, working) && deeper) {
      current_drive = index;
      deepest_root = drive.root.size();
    }
  }
  if (current_drive != kWorkingDirectorySlot) {
    drives[current_drive].current = *Below(drives[current_drive].root, working);
  }
  drives[kWorkingDirectorySlot] = Drive{true, {}, working, {}};
  table_built = true;
}

// Start-up builds the table; a service called before it (a tool, a test)
// finds one all the same.
void EnsureDriveTable() {
  if (!table_built) BuildDriveTable();
}

bool IsDirectory(const std::string& host) {
  FileStatus status;
  return Host().Stat(host.c_str(), status) == 0 && status.kind == EntryKind::kDirectory;
}

// 0 when `host` is a directory, else the host's reason why not.
int WhyNotADirectory(const std::string& host) {
  FileStatus status;
  if (const int result = Host().Stat(host.c_str(), status); result < 0) {
    return HostReason(HostErrorOf(result));
  }
  return status.kind == EntryKind::kDirectory ? 0 : HostReason(HostError::kNotADirectory);
}

struct NameMatch {
  // The directory's index knows no such name.
  bool absent = false;
  // A steady index (one that answers without looking at the host) found it.
  bool known = false;
  // The folded hash of the name, the same before and after the match.
  std::optional<std::uint32_t> folded_hash;
  // The index that answered; on the way in, where the directory's index
  // stood at an earlier lookup, if known.
  IndexPlace index;
};

// Replaces `name` with the name under which it exists in `directory`: the
// name itself when it exists (a link, even a dangling one, is a name), else
// the smallest entry equal to it but for the case of ASCII letters, else
// `name` unchanged (a name still to be made). False when `directory` is no
// directory. The index answers both questions; a directory that cannot be
// listed is asked for the name itself.
bool MatchName(const std::string& directory, std::string& name, NameMatch& match) {
  const IndexPlace hint = match.index;
  match = NameMatch{};
  const std::uint32_t hash = util::FoldedHash(name);
  match.folded_hash = hash;
  std::string found;
  switch (LookUpName(directory, name, hash, hint, found, match.index)) {
    case NameLookup::kNotADirectory:
      return false;
    case NameLookup::kFolded:
      name = std::move(found);
      match.known = LastLookUpSteady();
      return true;
    case NameLookup::kAbsent:
      match.absent = true;
      return true;
    case NameLookup::kExact:
      match.known = LastLookUpSteady();
      return true;
    case NameLookup::kUnlisted:
    case NameLookup::kHostFolds:  // the host finds the name in any case by itself
      return true;
  }
  return true;
}

// Appends the DOS components of `path` to `components` in their host form;
// "." is skipped and ".." climbs, but never above the drive's directory.
void ApplyDosComponents(std::string_view path, std::vector<std::string>& components) {
  while (!path.empty()) {
    const auto separator = std::find_if(path.begin(), path.end(), IsSeparator);
    const std::string_view part(path.begin(), separator);
    path.remove_prefix(part.size() + (separator == path.end() ? 0 : 1));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    std::string host_name;
    AppendHostName(part, host_name);
    components.push_back(std::move(host_name));
  }
}

// The directory of the last path resolved, when a steady index found every
// level of it: a following path in the same directory (the next member)
// starts there instead of walking down from the drive's directory again.
// It answers exactly what the walk would, since the steady indexes that the
// walk would ask answer from their names alone. Any change of those names
// (a name made or removed anywhere but in this directory itself), of the
// indexes (one dropped, listed again or no longer steady) or of the drives
// takes it back.
struct KnownDirectory {
  bool held = false;
  std::size_t drive = 0;
  std::string dos_directory;            // the DOS path up to its last separator
  std::vector<std::string> components;  // host names below the drive's directory
  std::string host;
  IndexPlace index;  // where the index of `host` stood at the last lookup
};
KnownDirectory known_directory;

// Empties `resolved` but keeps the room of its strings.
void ClearResolution(ResolvedPath& resolved) {
  resolved.drive = 0;
  resolved.components.clear();
  resolved.host.clear();
  resolved.parent.clear();
  resolved.parent_exists = true;
  resolved.last_absent = false;
  resolved.last_folded_hash.reset();
  resolved.parent_index = IndexPlace{};
}

std::size_t LastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// The DOS path of the directory that holds the last component of `path`
// (empty for a bare name), when that component is a plain name; else
// nothing: "", "." and ".." are not names in a directory.
std::optional<std::string_view> DirectoryOfName(std::string_view path) {
  const std::size_t separator = LastSeparator(path);
  const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  const std::string_view name = path.substr(name_start);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return path.substr(0, name_start);
}

// The last component of `path` when `path` is `dos_directory` (as
// DirectoryOfName gives it) followed by a plain name; else nothing. Checked
// forward from the directory, which costs less than finding the last
// separator first.
std::optional<std::string_view> NameDirectlyIn(std::string_view path,
                                               std::string_view dos_directory) {
  if (!path.starts_with(dos_directory)) return std::nullopt;
  const std::string_view name = path.substr(dos_directory.size());
  if (std::any_of(name.begin(), name.end(), IsSeparator)) return std::nullopt;
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

void RememberDirectory(std::string_view dos_directory, const ResolvedPath& resolved,
                       const std::string& host) {
  KnownDirectory& known = known_directory;
  known.held = true;
  known.drive = resolved.drive;
  known.dos_directory.assign(dos_directory);
  known.components.assign(resolved.components.begin(), resolved.components.end() - 1);
  known.host = host;
  known.index = resolved.parent_index;
}

// Replaces every component with the name it has on the medium, walking down
// as long as the directories exist. False when the drive's directory itself
// is no directory. `path` is the DOS path after its drive prefix.
bool MatchExistingNames(const std::string& root, std::string_view path, ResolvedPath& resolved) {
  std::string directory = root;
  bool every_level_known = true;
  for (std::size_t i = 0; i < resolved.components.size(); ++i) {
    NameMatch match;
    const bool matched = MatchName(directory, resolved.components[i], match);
    resolved.last_absent = match.absent;
    if (!matched) {
      if (i == 0) return false;
      resolved.parent_exists = false;
      break;
    }
    if (i + 1 == resolved.components.size()) {
      resolved.last_folded_hash = match.folded_hash;
      resolved.parent_index = match.index;
      break;
    }
    every_level_known = every_level_known && match.known;
    AppendHostPath(directory, resolved.components[i]);
  }
  const std::optional<std::string_view> dos_directory = DirectoryOfName(path);
  if (every_level_known && resolved.parent_exists && dos_directory) {
    RememberDirectory(*dos_directory, resolved, directory);
  }
  return true;
}

// Resolves `path` (after its drive prefix) below the known directory when
// it names a plain name there: only the last component is looked up. False
// when the path lies elsewhere.
bool ResolveInKnownDirectory(std::string_view path, ResolvedPath& resolved, bool& drive_missing) {
  KnownDirectory& known = known_directory;
  if (!known.held || known.drive != resolved.drive) return false;
  const std::optional<std::string_view> dos_name = NameDirectlyIn(path, known.dos_directory);
  if (!dos_name) return false;
  resolved.components.assign(known.components.begin(), known.components.end());
  std::string& name = resolved.components.emplace_back();
  AppendHostName(*dos_name, name);
  // As the walk: a directory gone from under the last name is "path not
  // found", the drive's own directory gone is the drive's failure.
  drive_missing = false;
  NameMatch match;
  match.index = known.index;
  const bool matched = MatchName(known.host, name, match);
  known.index = match.index;
  resolved.last_absent = match.absent;
  resolved.last_folded_hash = match.folded_hash;
  resolved.parent_index = match.index;
  if (!matched) {
    if (known.components.empty()) {
      drive_missing = true;
      return true;
    }
    resolved.parent_exists = false;
  }
  resolved.parent.assign(known.host);
  resolved.host.assign(known.host);
  AppendHostPath(resolved.host, name);
  return true;
}

// Makes `index` the current drive and moves the process to its current
// directory, or to its root when that directory has gone.
std::uint16_t SelectDrive(std::size_t index) {
  Drive& drive = drives[index];
  if (Host().ChangeDirectory(JoinHost(drive.root, drive.current).c_str()) != 0) {
    if (Host().ChangeDirectory(drive.root.c_str()) != 0) return kDriveNotReady;
    drive.current.clear();
  }
  current_drive = index;
  return 0;
}

// The resolution that a check right before a create hands on to it
// (KindOfDosPathBeforeCreate): held only until the next resolution of any
// path, or a change of names or drives by this program.
struct HandedOn {
  bool held = false;
  std::string dos_path;
  ResolvedPath resolved;
};
HandedOn handed_on;

// The base that a create below it is checked against is the same for every
// member: its resolution and the walk of the path keep their strings' room
// from one create to the next instead of allocating them again.
ResolvedPath base_resolution;
std::string linked_directory_walk;

std::uint16_t ResolveAfresh(std::string_view dos_path, ResolvedPath& resolved);

}  // namespace

void DropHandedOnResolution() { handed_on.held = false; }

void DropKnownDirectory() { known_directory.held = false; }

void NamesChangedIn(const std::string& directory) {
  DropHandedOnResolution();
  if (known_directory.held && directory != known_directory.host) DropKnownDirectory();
}

std::uint16_t Resolve(std::string_view dos_path, ResolvedPath& resolved) {
  DropHandedOnResolution();
  return ResolveAfresh(dos_path, resolved);
}

std::uint16_t ResolveForCreate(std::string_view dos_path, const ResolvedPath*& resolved) {
  // Either way the resolution lives in the handed-on slot, whose strings
  // keep their room from one member to the next; only the next check
  // before a create writes there again.
  resolved = &handed_on.resolved;
  if (handed_on.held && handed_on.dos_path == CutAtNul(dos_path)) {
    DropHandedOnResolution();
    return 0;
  }
  return Resolve(dos_path, handed_on.resolved);
}

namespace {

std::uint16_t ResolveAfresh(std::string_view dos_path, ResolvedPath& resolved) {
  EnsureDriveTable();
  std::string_view path = CutAtNul(dos_path);
  ClearResolution(resolved);
  resolved.drive = current_drive;
  if (HasDrivePrefix(path)) {
    const std::optional<std::size_t> index = LetterIndex(path[0]);
    if (!index || !drives[*index].mapped) return kInvalidDrive;
    resolved.drive = *index;
    path.remove_prefix(2);
  }
  const Drive& drive = drives[resolved.drive];
  if (bool drive_missing = false; ResolveInKnownDirectory(path, resolved, drive_missing)) {
    return drive_missing ? Refusal(kDriveNotReady, NotADirectoryReason()) : 0;
  }
  if (path.empty() || !IsSeparator(path.front())) resolved.components = drive.current;
  ApplyDosComponents(path, resolved.components);
  // The first lookup looks at the drive's directory anyway.
  if (resolved.components.empty()) {
    if (const int why = WhyNotADirectory(drive.root)) return Refusal(kDriveNotReady, why);
  } else if (!MatchExistingNames(drive.root, path, resolved)) {
    return Refusal(kDriveNotReady, NotADirectoryReason());
  }
  // The parent, then the whole path one name further, in the strings' room.
  resolved.parent.assign(drive.root);
  for (std::size_t i = 0; i + 1 < resolved.components.size(); ++i) {
    AppendHostPath(resolved.parent, resolved.components[i]);
  }
  resolved.host.assign(resolved.parent);
  if (!resolved.components.empty()) AppendHostPath(resolved.host, resolved.components.back());
  return 0;
}

}  // namespace

std::size_t DepthOfBase(const ResolvedPath& resolved, std::string_view base_dos_directory) {
  ResolvedPath& base = base_resolution;
  if (Resolve(base_dos_directory, base) != 0 || base.drive != resolved.drive) return 0;
  const auto& above = base.components;
  const auto& path = resolved.components;
  if (above.size() > path.size() || !std::equal(above.begin(), above.end(), path.begin())) return 0;
  return above.size();
}

std::uint16_t RefuseLinkedDirectories(const ResolvedPath& resolved, std::size_t from) {
  std::string& directory = linked_directory_walk;
  directory.assign(drives[resolved.drive].root);
  for (std::size_t i = 0; i + 1 < resolved.components.size(); ++i) {
    AppendHostPath(directory, resolved.components[i]);
    if (i < from) continue;
    FileStatus status;
    if (Host().LinkStatus(directory.c_str(), status) != 0) return 0;  // made later, by us
    if (status.kind == EntryKind::kLink) return Refusal(kAccessDenied, kReasonLinkedDirectory);
  }
  return 0;
}

// A drive prefix first makes that drive current; only then is its current
// directory changed, and only to a directory that exists.
std::uint16_t ChangeDirectoryCode(std::string_view dos_path) {
  EnsureDriveTable();
  DropKnownDirectory();  // relative paths start elsewhere now
  const std::string_view path = CutAtNul(dos_path);
  if (HasDrivePrefix(path)) {
    const std::optional<std::size_t> index = LetterIndex(path[0]);
    if (!index || !drives[*index].mapped) return kInvalidDrive;
    if (const std::uint16_t code = SelectDrive(*index)) return code;
  }
  ResolvedPath resolved;
  if (const std::uint16_t code = Resolve(path, resolved)) return code;
  if (!IsDirectory(resolved.host)) return kPathNotFound;
  const int result = Host().ChangeDirectory(resolved.host.c_str());
  if (result < 0) return DosErrorFor(HostErrorOf(result), HostOperation::kChangeDirectory);
  drives[resolved.drive].current = std::move(resolved.components);
  return 0;
}

}  // namespace internal

using internal::HostOperation;

void InitDrives() {
  internal::ForgetNameIndexes();
  internal::mapped_by_program.fill(std::nullopt);
  internal::BuildDriveTable();
}

void MapDrive(char letter, std::string_view host_directory, std::string_view source) {
  const std::optional<std::size_t> index = internal::LetterIndex(letter);
  if (!index) return;
  internal::mapped_by_program[*index] =
      internal::ProgramMapping{std::string(host_directory), std::string(source)};
  internal::BuildDriveTable();
}

std::string DriveVariable(char letter) {
  const char upper =
      (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return std::string("KALVOSET_DRIVE_") + upper;
}

std::string DriveSource(char letter) {
  const std::optional<std::size_t> index = internal::LetterIndex(letter);
  if (!index) return {};
  internal::EnsureDriveTable();
  return internal::drives[*index].source;
}

std::string CurrentHostDirectory() {
  internal::EnsureDriveTable();
  const internal::Drive& drive = internal::drives[internal::current_drive];
  return internal::JoinHost(drive.root, drive.current);
}

std::uint16_t ResolveDosPath(std::string_view dos_path, std::string& host_path) {
  internal::ResolvedPath resolved;
  const std::uint16_t code = internal::Resolve(dos_path, resolved);
  if (code == 0) host_path = std::move(resolved.host);
  return code;
}

namespace {

DosPathKind KindOfResolved(const internal::ResolvedPath& resolved, LinkRule rule) {
  if (resolved.last_absent) return DosPathKind::kMissing;
  FileStatus status;
  const char* host = resolved.host.c_str();
  const int result =
      rule == LinkRule::kFollow ? Host().Stat(host, status) : Host().LinkStatus(host, status);
  if (result != 0) return DosPathKind::kMissing;
  switch (status.kind) {
    case EntryKind::kFile:
      return DosPathKind::kFile;
    case EntryKind::kDirectory:
      return DosPathKind::kDirectory;
    case EntryKind::kLink:
      return DosPathKind::kLink;
    case EntryKind::kFifo:
    case EntryKind::kSocket:
    case EntryKind::kDevice:
      break;
  }
  return DosPathKind::kOther;
}

}  // namespace

DosPathKind KindOfDosPath(std::string_view dos_path, LinkRule rule) {
  internal::ResolvedPath resolved;
  if (internal::Resolve(dos_path, resolved) != 0) return DosPathKind::kMissing;
  return KindOfResolved(resolved, rule);
}

// Resolved straight into the handed-on slot, whose strings keep their room.
DosPathKind KindOfDosPathBeforeCreate(std::string_view dos_path) {
  internal::HandedOn& handed_on = internal::handed_on;
  if (internal::Resolve(dos_path, handed_on.resolved) != 0) return DosPathKind::kMissing;
  const DosPathKind kind = KindOfResolved(handed_on.resolved, LinkRule::kNameItself);
  handed_on.dos_path.assign(internal::CutAtNul(dos_path));
  handed_on.held = true;
  return kind;
}

namespace {

// `base` null: links on the path are followed, as the user laid them.
std::uint16_t MakeDirectoryCode(std::string_view dos_path, const std::string_view* base) {
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(dos_path, resolved)) return code;
  if (base != nullptr) {
    const std::size_t depth = internal::DepthOfBase(resolved, *base);
    if (const std::uint16_t code = internal::RefuseLinkedDirectories(resolved, depth)) return code;
  }
  const int result = Host().MakeDirectory(resolved.host.c_str(), Sharing::kUserDefaults);
  if (result < 0) return internal::DosErrorFor(HostErrorOf(result), HostOperation::kMakeDirectory);
  internal::NoteDirectoryMade(resolved.host);
  if (!resolved.components.empty()) {
    internal::NoteNameCreated(resolved);
  }
  return 0;
}

}  // namespace

void MakeDirectory(std::string_view dos_path) {
  internal::StoreIoResult(MakeDirectoryCode(dos_path, nullptr));
}

void MakeDirectoryBelow(std::string_view dos_path, std::string_view base_dos_directory) {
  internal::StoreIoResult(MakeDirectoryCode(dos_path, &base_dos_directory));
}

void TakeDosNamesAsUtf8(bool utf8) {
  internal::names_in_utf8 = utf8;
  internal::known_directory.held = false;
}

void ChangeDirectory(std::string_view dos_path) {
  internal::StoreIoResult(internal::ChangeDirectoryCode(dos_path));
}

}  // namespace platform
