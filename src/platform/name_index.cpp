// The index of folded names: finding "readme.txt" as "README.TXT", and
// whether a name exists at all, without reading the whole directory or
// looking at the name on the host for every lookup. Each directory looked in
// gets a hash table of its names, hashed and compared with their ASCII
// letters folded to upper case. A lookup costs one stat of the directory (to
// see whether anybody else changed it) and one hash lookup, whatever the size
// of the directory, so an extraction grows with its member count only.
//
// The stamps compared are the directory's device, inode, modification and
// change times. Our own creates and removals change them too: the index
// takes them in, and accepts the directory's next stamps as its own without
// a new listing. A change from outside between our own change and the next
// lookup, or within the file system's time granularity, can go unseen; the
// index only chooses which existing name a lookup answers, never whether a
// write is safe (the create itself refuses to touch a name it did not expect
// and looks at it on the host), so a stale entry can at worst make a new
// name beside an old one.
//
// Within a steady scope (SteadyDirectories) the program is the only one that
// changes the directories it writes: each directory's stamps are read once,
// the directory is held open as a handle of the same identity, and lookups
// answer from the names alone. Files are then made in the held directory,
// the very one the names describe, whatever is renamed meanwhile.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "util/text.h"

namespace platform::internal {
namespace {

// Directories indexed at once; the least recently used index is dropped
// beyond this, so a member tree of many directories keeps the memory of a
// few and the destination's own index stays.
constexpr std::size_t kIndexedDirectories = 32;

struct Stamp {
  FileIdentity identity;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const Stamp& other) const {
    return SameFile(identity, other.identity) && modified == other.modified &&
           changed == other.changed;
  }
};

using util::EqualFolded;
using util::FoldedHash;

// Every name of the directory, in an open-addressing table of offsets into
// one block of names: about 8 bytes of table and the name's own bytes per
// entry, whatever the directory's size. Each slot keeps the folded hash of
// its name, so that a probe compares only names that may match; each name
// is stored after its length and before a terminating 0. Names that fold
// alike each have a slot of their own; a lookup answers the smallest.
class NameTable {
 public:
  void Clear(std::size_t expected) {
    names_.clear();
    slots_.assign(CapacityFor(expected), Slot{});
    occupied_ = 0;
    removed_ = 0;
  }

  void Add(std::string_view name) { Add(name, FoldedHash(name)); }

  // `hash` is FoldedHash(name).
  void Add(std::string_view name, std::uint32_t hash) {
    if ((occupied_ + 1) * 2 > slots_.size()) Grow();
    const std::uint32_t offset = static_cast<std::uint32_t>(names_.size());
    const auto length = static_cast<std::uint32_t>(name.size());
    // One growth for the entry, which leaves its terminating 0 in place.
    names_.resize(offset + sizeof length + name.size() + 1);
    char* entry = names_.data() + offset;
    std::memcpy(entry, &length, sizeof length);
    name.copy(entry + sizeof length, name.size());
    std::size_t slot = Home(hash);
    while (slots_[slot].entry != kEmpty && slots_[slot].entry != kRemoved) slot = Next(slot);
    if (slots_[slot].entry == kEmpty) ++occupied_;
    slots_[slot] = Slot{hash, offset + 1};
  }

  // False when the name was not there.
  bool Remove(std::string_view name) {
    if (slots_.empty()) return false;
    const std::uint32_t hash = FoldedHash(name);
    for (std::size_t slot = Home(hash); slots_[slot].entry != kEmpty; slot = Next(slot)) {
      if (IsName(slots_[slot], hash) && NameAt(slots_[slot].entry) == name) {
        slots_[slot].entry = kRemoved;
        ++removed_;
        return true;
      }
    }
    return false;
  }

  // The name itself when it is there (`exact`), else the smallest name
  // equal to it but for case, else null; one probe answers both. `hash` is
  // FoldedHash(wanted).
  const char* Find(std::string_view wanted, std::uint32_t hash, bool& exact) const {
    exact = false;
    if (slots_.empty()) return nullptr;
    const char* best = nullptr;
    for (std::size_t slot = Home(hash); slots_[slot].entry != kEmpty; slot = Next(slot)) {
      if (!IsName(slots_[slot], hash)) continue;
      const std::string_view name = NameAt(slots_[slot].entry);
      if (name == wanted) {
        exact = true;
        return name.data();
      }
      if (EqualFolded(name, wanted) && (best == nullptr || name < std::string_view(best)))
        best = name.data();
    }
    return best;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kRemoved = 0xFFFFFFFF;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = kEmpty;  // the name's offset + 1, or kEmpty, or kRemoved
  };

  static std::size_t CapacityFor(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2 + 2) capacity *= 2;
    return capacity;
  }
  static bool IsName(const Slot& slot, std::uint32_t hash) {
    return slot.entry != kRemoved && slot.hash == hash;
  }
  std::size_t Home(std::uint32_t hash) const { return hash & (slots_.size() - 1); }
  std::size_t Next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  std::string_view NameAt(std::uint32_t entry) const {
    std::uint32_t length = 0;
    std::memcpy(&length, names_.data() + entry - 1, sizeof length);
    return std::string_view(names_.data() + entry - 1 + sizeof length, length);
  }

  // Doubles the table. Names stay where they are, and only their slots
  // move, unless removed names left bytes behind: those are dropped.
  void Grow() {
    if (removed_ == 0) {
      std::vector<Slot> old(std::max<std::size_t>(CapacityFor(0), slots_.size() * 2));
      old.swap(slots_);
      for (const Slot& entry : old) {
        if (entry.entry == kEmpty) continue;
        std::size_t slot = Home(entry.hash);
        while (slots_[slot].entry != kEmpty) slot = Next(slot);
        slots_[slot] = entry;
      }
      return;
    }
    std::vector<std::string> live;
    for (const Slot& slot : slots_) {
      if (slot.entry != kEmpty && slot.entry != kRemoved) live.emplace_back(NameAt(slot.entry));
    }
    Clear(live.size() * 2 + 8);
    for (const std::string& name : live) Add(name);
  }

  std::string names_;
  std::vector<Slot> slots_;
  std::size_t occupied_ = 0;  // slots not empty: names and removed ones
  std::size_t removed_ = 0;   // removed names, whose bytes stay until a grow
};

}  // namespace

struct DirectoryIndex {
  Stamp stamp;
  NameTable names;
  std::uint64_t last_use = 0;
  // The names took in a change of our own that moved the stamps.
  bool own_change_pending = false;
  // The directory's file system folds case: the host finds names itself,
  // and `names` stays empty.
  bool folds_case = false;
  // In a steady scope: the directory open as a handle of the stamp's
  // identity, and the scope in which the stamps were read.
  HostHandle handle;
  std::uint64_t steady_scope = 0;
  bool closes_quietly = false;  // of files made through `handle`
};

namespace {

using Indexes = std::unordered_map<std::string, DirectoryIndex>;
Indexes indexes;
std::uint64_t use_clock = 0;
// The steady scope in force (0: none) and the number of the last one begun.
std::uint64_t steady_scope = 0;
std::uint64_t scopes_begun = 0;

bool Steady(const DirectoryIndex& index) {
  return steady_scope != 0 && index.steady_scope == steady_scope;
}

// Every index dropped or no longer steady ends the known directory.
void Release(DirectoryIndex& index) {
  DropKnownDirectory();
  if (index.handle.IsOpen()) Host().Close(index.handle);
  index.handle = HostHandle();
  index.steady_scope = 0;
}

// The index found last: the members of one directory ask for the same
// index several times each. Any insert or erase may move the table's
// entries, and forgets it; it also starts a new generation of the places
// handed out (IndexPlace), since an erase ends an index.
Indexes::iterator last_found;
bool last_found_valid = false;
std::uint64_t index_generation = 1;

Indexes::iterator FindIndex(const std::string& directory) {
  if (last_found_valid && last_found->first == directory) return last_found;
  const auto found = indexes.find(directory);
  last_found = found;
  last_found_valid = found != indexes.end();
  return found;
}

void ForgetLastFound() {
  last_found_valid = false;
  ++index_generation;
}

// The index at `place` while it still stands there, else null.
DirectoryIndex* StandingAt(const IndexPlace& place) {
  return place.generation == index_generation ? place.index : nullptr;
}

// The index at `place` while it still stands there, else the index of
// `directory`, if any.
DirectoryIndex* IndexAt(const IndexPlace& place, const std::string& directory) {
  if (DirectoryIndex* standing = StandingAt(place)) return standing;
  const auto found = FindIndex(directory);
  return found != indexes.end() ? &found->second : nullptr;
}

void Erase(Indexes::iterator index) {
  ForgetLastFound();
  Release(index->second);
  indexes.erase(index);
}

void Erase(const std::string& directory) {
  if (const auto found = FindIndex(directory); found != indexes.end()) Erase(found);
}

// In a steady scope, holds the directory open and trusts its names from now
// on, when the handle is the directory that was listed; else it stays
// looked at on every lookup.
void HoldWhenSteady(const std::string& directory, DirectoryIndex& index) {
  if (steady_scope == 0) return;
  if (!index.handle.IsOpen()) {
    const HostOpened opened = Host().OpenDirectory(directory.c_str());
    if (!opened.Succeeded()) return;
    const HostHandle handle = opened.handle;
    FileStatus status;
    if (Host().HandleStatus(handle, status) != 0 ||
        !SameFile(status.identity, index.stamp.identity)) {
      Host().Close(handle);
      return;
    }
    index.handle = handle;
    index.closes_quietly = Host().ClosesQuietly(handle);
  }
  index.steady_scope = steady_scope;
}

// Why the last lookup found no directory, for the message of its caller.
int not_a_directory_reason = 0;
bool last_lookup_steady = false;

bool ReadStamp(const std::string& directory, Stamp& stamp) {
  FileStatus status;
  const int result = Host().Stat(directory.c_str(), status);
  if (result != 0 || status.kind != EntryKind::kDirectory) {
    not_a_directory_reason =
        HostReason(result != 0 ? HostErrorOf(result) : HostError::kNotADirectory);
    return false;
  }
  stamp = Stamp{status.identity, status.modified_nanoseconds, status.changed_nanoseconds};
  return true;
}

void DropLeastRecentlyUsed() {
  auto oldest = indexes.begin();
  for (auto it = indexes.begin(); it != indexes.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest != indexes.end()) Erase(oldest);
}

enum class IndexState { kNotADirectory, kUnlisted, kCurrent };

// The index of `directory`, current with the medium: kNotADirectory when
// it is no directory, kUnlisted when its names cannot be read.
// `hint`: where an earlier lookup found the index of `directory`.
IndexState CurrentIndex(const std::string& directory, const IndexPlace& hint,
                        DirectoryIndex*& current) {
  current = nullptr;
  // A steady index found where it stood costs no search by name.
  if (DirectoryIndex* standing = StandingAt(hint); standing != nullptr && Steady(*standing)) {
    standing->last_use = ++use_clock;
    current = standing;
    return IndexState::kCurrent;
  }
  auto found = FindIndex(directory);
  if (found != indexes.end() && Steady(found->second)) {
    found->second.last_use = ++use_clock;
    current = &found->second;
    return IndexState::kCurrent;
  }
  Stamp now;
  if (!ReadStamp(directory, now)) {
    Erase(directory);
    return IndexState::kNotADirectory;
  }
  if (found != indexes.end()) {
    DirectoryIndex& index = found->second;
    const bool ours = index.own_change_pending && SameFile(index.stamp.identity, now.identity);
    if (index.stamp == now || ours) {
      index.stamp = now;
      index.own_change_pending = false;
      index.last_use = ++use_clock;
      if (!index.folds_case) HoldWhenSteady(directory, index);
      current = &index;
      return IndexState::kCurrent;
    }
  }
  DropHandedOnResolution();  // someone else changed the directory
  DropKnownDirectory();
  // Asked with each new listing, not each lookup: a directory's rule can
  // change only when it is another directory or empty.
  const bool folds_case = Host().FoldsCase(directory.c_str());
  std::vector<std::string> names;
  if (!folds_case && Host().ListDirectory(directory.c_str(), names) != 0) {
    Erase(directory);
    return IndexState::kUnlisted;
  }
  if (found == indexes.end()) {
    if (indexes.size() >= kIndexedDirectories) DropLeastRecentlyUsed();
    ForgetLastFound();
    found = indexes.emplace(directory, DirectoryIndex{}).first;
  }
  DirectoryIndex& index = found->second;
  Release(index);  // another directory may stand at the name now
  index.names.Clear(names.size());
  for (const std::string& name : names) index.names.Add(name);
  index.stamp = now;
  index.own_change_pending = false;
  index.folds_case = folds_case;
  index.last_use = ++use_clock;
  // A folding directory is looked at on every lookup, as the host finds
  // its names anyway; only listed names are worth holding steady.
  if (!folds_case) HoldWhenSteady(directory, index);
  current = &index;
  return IndexState::kCurrent;
}

}  // namespace

int NotADirectoryReason() { return not_a_directory_reason; }

bool LastLookUpSteady() { return last_lookup_steady; }

NameLookup LookUpName(const std::string& directory, std::string_view wanted,
                      std::uint32_t wanted_hash, const IndexPlace& hint, std::string& found,
                      IndexPlace& place) {
  DirectoryIndex* index = nullptr;
  last_lookup_steady = false;
  const IndexState state = CurrentIndex(directory, hint, index);
  place = IndexPlace{};
  switch (state) {
    case IndexState::kNotADirectory:
      return NameLookup::kNotADirectory;
    case IndexState::kUnlisted:
      return NameLookup::kUnlisted;
    case IndexState::kCurrent:
      break;
  }
  last_lookup_steady = Steady(*index);
  place = IndexPlace{index, index_generation};
  if (index->folds_case) return NameLookup::kHostFolds;
  bool exact = false;
  const char* name = index->names.Find(wanted, wanted_hash, exact);
  if (exact) return NameLookup::kExact;
  if (name == nullptr) return NameLookup::kAbsent;
  found = name;
  return NameLookup::kFolded;
}

void NoteNameCreated(const ResolvedPath& created) {
  const std::string& directory = ParentHost(created);
  NamesChangedIn(directory);
  DirectoryIndex* index = IndexAt(created.parent_index, directory);
  if (index == nullptr) return;
  index->own_change_pending = true;
  if (index->folds_case) return;
  const std::string& name = created.components.back();
  const std::optional<std::uint32_t>& hash = created.last_folded_hash;
  index->names.Add(name, hash ? *hash : FoldedHash(name));
}

void NoteNameRemoved(const std::string& directory, const std::string& name) {
  NamesChangedIn(directory);
  const auto found = FindIndex(directory);
  if (found == indexes.end()) return;
  if (found->second.folds_case || found->second.names.Remove(name)) {
    found->second.own_change_pending = true;
  } else {
    Erase(found);  // a name it did not know: the index had missed a change
  }
}

void ForgetNameIndexes() {
  DropHandedOnResolution();
  DropKnownDirectory();
  for (auto& [directory, index] : indexes) Release(index);
  ForgetLastFound();
  indexes.clear();
}

HeldDirectory HeldParent(const ResolvedPath& resolved) {
  const DirectoryIndex* index = IndexAt(resolved.parent_index, ParentHost(resolved));
  if (index == nullptr || !Steady(*index)) return {};
  return {index->handle, index->closes_quietly};
}

void ForgetIndex(const std::string& directory) {
  DropHandedOnResolution();
  DropKnownDirectory();
  Erase(directory);
}

void BeginSteadyDirectories() {
  DropKnownDirectory();
  steady_scope = ++scopes_begun;
}

// What the scope trusted is listed afresh by the next lookup.
void EndSteadyDirectories() {
  DropKnownDirectory();
  ForgetLastFound();
  for (auto it = indexes.begin(); it != indexes.end();) {
    it = Steady(it->second) ? (Release(it->second), indexes.erase(it)) : std::next(it);
  }
  steady_scope = 0;
}

}  // namespace platform::internal
