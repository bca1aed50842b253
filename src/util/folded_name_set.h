#pragma once
// A set of names compared as DOS compares them: ASCII letters without
// regard to case, every other byte as it is. Built for one entry per
// extracted member: the names sit end to end in one block and an
// open-addressing table holds their offsets, so an insert costs no
// allocation of its own; both grow geometrically. Where the library cannot
// grow them, it ends the program as for any of its containers
// (platform::EndOnLibraryExhaustion says "out of memory").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class FoldedNameSet {
 public:
  // True when `name` was not in the set yet (and now is); false when a
  // name equal to it but for case already was.
  bool Insert(std::string_view name);
  // Room for `names` names of `name_bytes` bytes in all, made at once: a
  // set whose size is known up front is never copied as it grows.
  void Reserve(std::size_t names, std::size_t name_bytes);
  std::size_t Size() const { return count_; }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t offset = kEmpty;  // of the name's length word in names_
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  // The slot holding `name`, or the empty slot where it would go.
  std::size_t Probe(std::string_view name, std::uint32_t hash) const;
  std::string_view NameAt(std::uint32_t offset) const;
  void Grow();
  void Rehash(std::size_t capacity);  // a power of two

  std::vector<Slot> slots_;
  // Each name as its length (4 bytes) and its folded bytes.
  std::string names_;
  std::size_t count_ = 0;
};

}  // namespace util
