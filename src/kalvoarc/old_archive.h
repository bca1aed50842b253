#pragma once
// a, u and d: the archive being changed, walked by the engine as l walks
// it, each member known by the bytes it spans (its header and its data),
// so that the members kept are copied packed, byte for byte, never decoded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoarc/commands.h"
#include "kalvoarc/open_archive.h"
#include "lzh/archive_writer.h"
#include "platform/files.h"

namespace kalvoarc {

struct OldMember {
  const lzh::ArchiveEntry* entry;
  std::uint64_t start;   // of its header
  std::uint64_t length;  // header and data
};

// Where a copy reads next.
struct OldReader {
  platform::File* file = nullptr;
  std::uint64_t next = 0;
};

class OldArchive {
 public:
  // Opens the archive and walks every header, the patterns of `options`
  // marking the selected members. False after saying why: an archive that
  // cannot be opened (`code` 2) or whose walk does not reach its end
  // (`code` 1), which is never rewritten, since what follows the damage
  // would be lost.
  bool Open(const Options& options, int& code);

  // The bytes before the first header (a self-extractor's code), kept.
  std::uint64_t PrefixLength();
  // Reads `length` bytes from `start` through the walked handle.
  lzh::MemberSource SourceOf(std::uint64_t start);

  std::vector<OldMember> members;
  OpenArchive& Walked() { return open_; }

  // Closes the archive once every member kept is copied: a Replacement's
  // release, `old` the OldArchive.
  static void Release(void* old) { static_cast<OldArchive*>(old)->open_.Release(); }

 private:
  OpenArchive open_;
  OldReader reader_;
};

// The key that tells whether a new member replaces an old one: the UTF-8
// path with "\" between its components and none after the last (a
// directory member reads as "dir\", the directory it is stored from as
// "dir"), and the case of ASCII letters folded where either side is a DOS
// name (level 0).
std::string ReplacementKey(std::string_view stored_path, bool fold_case);

// The stored modification time of `entry` in seconds since 1970, and
// whether the header stores it to the second (not as a DOS stamp).
bool StoredTimeOf(const lzh::ArchiveEntry& entry, long long& seconds, bool& exact);

}  // namespace kalvoarc
