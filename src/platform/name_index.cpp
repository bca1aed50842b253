// The index of folded names: finding "readme.txt" as "README.TXT" without
// reading the whole directory for every lookup. Each directory that needed a
// case-blind lookup gets a map from its names folded to ASCII upper case to
// the name on the medium. A lookup costs one stat of the directory (to see
// whether anybody else changed it) and one hash lookup, whatever the size of
// the directory, so an extraction grows with its member count only.
//
// The stamps compared are the directory's device, inode, modification and
// change times. A change from outside within the file system's time
// granularity of our own last change can go unseen; the index only chooses
// which existing name a lookup answers, never whether a write is safe (the
// create itself checks the name on the host), so a stale entry can at worst
// make a new name beside an old one.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_services_internal.h"
#include "platform/host_calls.h"

namespace platform::internal {
namespace {

// Directories indexed at once; the least recently used index is dropped
// beyond this, so a member tree of many directories keeps the memory of a
// few and the destination's own index stays.
constexpr std::size_t kIndexedDirectories = 32;

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct FoldedName {
  std::string name;        // the smallest host name with this folding
  std::uint32_t count = 0;  // how many host names fold to it
};

struct DirectoryIndex {
  Stamp stamp;
  std::unordered_map<std::string, FoldedName> names;
  std::uint64_t last_use = 0;
};

std::unordered_map<std::string, DirectoryIndex> indexes;
std::uint64_t use_clock = 0;

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return folded;
}

bool ReadStamp(const std::string& directory, Stamp& stamp) {
  struct stat status {};
  if (Host().Stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  stamp = Stamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
  return true;
}

void AddName(DirectoryIndex& index, const std::string& name) {
  FoldedName& entry = index.names[Fold(name)];
  if (entry.count == 0 || name < entry.name) entry.name = name;
  ++entry.count;
}

void DropLeastRecentlyUsed() {
  auto oldest = indexes.begin();
  for (auto it = indexes.begin(); it != indexes.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest != indexes.end()) indexes.erase(oldest);
}

// The index of `directory`, current with the medium, or null when the
// directory cannot be read.
DirectoryIndex* CurrentIndex(const std::string& directory) {
  Stamp now;
  if (!ReadStamp(directory, now)) {
    indexes.erase(directory);
    return nullptr;
  }
  auto found = indexes.find(directory);
  if (found != indexes.end() && found->second.stamp == now) {
    found->second.last_use = ++use_clock;
    return &found->second;
  }
  std::vector<std::string> names;
  if (Host().ListDirectory(directory.c_str(), names) != 0) {
    indexes.erase(directory);
    return nullptr;
  }
  if (found == indexes.end()) {
    if (indexes.size() >= kIndexedDirectories) DropLeastRecentlyUsed();
    found = indexes.emplace(directory, DirectoryIndex{}).first;
  }
  DirectoryIndex& index = found->second;
  index.names.clear();
  index.names.reserve(names.size());
  for (const std::string& name : names) AddName(index, name);
  index.stamp = now;
  index.last_use = ++use_clock;
  return &index;
}

// After a change of our own the directory's stamps moved; the index is
// still right, so it takes the new stamps instead of a new listing.
void TakeNewStamp(const std::string& directory, DirectoryIndex& index) {
  if (!ReadStamp(directory, index.stamp)) indexes.erase(directory);
}

}  // namespace

bool FindFoldedName(const std::string& directory, std::string_view wanted, std::string& found) {
  const DirectoryIndex* index = CurrentIndex(directory);
  if (index == nullptr) return false;
  const auto entry = index->names.find(Fold(wanted));
  if (entry == index->names.end()) return false;
  found = entry->second.name;
  return true;
}

void NoteNameCreated(const std::string& directory, const std::string& name) {
  const auto found = indexes.find(directory);
  if (found == indexes.end()) return;
  AddName(found->second, name);
  TakeNewStamp(directory, found->second);
}

void NoteNameRemoved(const std::string& directory, const std::string& name) {
  const auto found = indexes.find(directory);
  if (found == indexes.end()) return;
  DirectoryIndex& index = found->second;
  const auto entry = index.names.find(Fold(name));
  if (entry != index.names.end() && entry->second.count == 1 && entry->second.name == name) {
    index.names.erase(entry);
    TakeNewStamp(directory, index);
  } else {
    // Other names fold alike (or the index did not know this one): which
    // one is now the smallest only a new listing can tell.
    indexes.erase(found);
  }
}

void ForgetNameIndexes() { indexes.clear(); }

}  // namespace platform::internal
