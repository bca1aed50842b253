/*
 * Stores upper-cased names end to end in one string and finds them through a linear-probing table
 * of hashes and offsets. An insert first makes room, then probes, then appends the name and fills
 * the slot found. Names are never removed, so a probe may stop at the first empty slot.
 */
#include "util/folded_name_set.h"

#include <algorithm>
#include <cstring>

#include "util/text.h"

namespace util {
namespace {

constexpr std::size_t kFirstCapacity = 64;

}  // namespace

std::string_view FoldedNameSet::NameAt(std::uint32_t offset) const {
  std::uint32_t length = 0;
  // Records follow one another without padding, so the length word may be unaligned and is copied
  // out.
  std::memcpy(&length, names_.data() + offset, sizeof length);
  return std::string_view(names_.data() + offset + sizeof length, length);
}

std::size_t FoldedNameSet::Probe(std::string_view name, std::uint32_t hash) const {
  // The slot count is a power of two, which lets the mask act as a modulo. There must be slots
  // already, hence Insert grows before it probes.
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot].offset != kEmpty) {
    // The cheap hash test comes first; equal hashes alone do not prove equal names.
    if (slots_[slot].hash == hash && EqualFolded(NameAt(slots_[slot].offset), name)) break;
    slot = (slot + 1) & mask;
  }
  return slot;
}

bool FoldedNameSet::Insert(std::string_view name) {
  // At most half full, so that a probe ends soon.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t hash = FoldedHash(name);
  const std::size_t slot = Probe(name, hash);
  if (slots_[slot].offset != kEmpty) return false;
  const auto offset = static_cast<std::uint32_t>(names_.size());
  const auto length = static_cast<std::uint32_t>(name.size());
  names_.resize(offset + sizeof length + length);
  char* const stored = names_.data() + offset;
  std::memcpy(stored, &length, sizeof length);
  std::transform(name.begin(), name.end(), stored + sizeof length, UpperAscii);
  slots_[slot] = Slot{hash, offset};
  ++count_;
  return true;
}

void FoldedNameSet::Reserve(std::size_t names, std::size_t name_bytes) {
  names_.reserve(names_.size() + names * sizeof(std::uint32_t) + name_bytes);
  std::size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size();
  while (capacity < (count_ + names) * 2) capacity *= 2;
  if (capacity > slots_.size()) Rehash(capacity);
}

// Twice the slots; the names stay where they are, only their places move.
void FoldedNameSet::Grow() { Rehash(slots_.empty() ? kFirstCapacity : slots_.size() * 2); }

void FoldedNameSet::Rehash(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& entry : old) {
    if (entry.offset == kEmpty) continue;
    std::size_t slot = entry.hash & mask;
    while (slots_[slot].offset != kEmpty) slot = (slot + 1) & mask;
    // The entries are distinct and keep their hashes, so moving one compares no names.
    slots_[slot] = entry;
  }
}

}  // namespace util
