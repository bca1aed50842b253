#pragma once
// The files one extraction pass has written, by output name. The engine
// cuts a member's output name to fit (64 characters of name, 79 of path),
// so two long names can come out as one; the record lets such a member fail
// instead of replacing the file of an earlier one.

#include <cstdint>
#include <string_view>

#include "lzh/archive/floor.h"
#include "lzh/archive/record_blocks.h"
#include "util/short_string.h"

namespace lzh {

struct ArchiveEntry;

class WrittenFiles {
 public:
  WrittenFiles() = default;
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  ~WrittenFiles() = default;

  // Obtains the room for one more name before its file is made, so that a
  // written file is never left unrecorded; false when there is no memory.
  bool Reserve();
  // Records the file at `output_name`, written for `entry`, in the room
  // Reserve obtained.
  void Add(std::string_view output_name, const ArchiveEntry& entry);
  // The member that wrote `output_name` in this pass (names compared as DOS
  // compares them, without regard to ASCII case), or null.
  const ArchiveEntry* WriterOf(std::string_view output_name) const;

 private:
  struct Written {
    util::String79 name;
    const ArchiveEntry* entry = nullptr;
  };

  RecordBlocks<Written> written_;
  bool reserved_ = false;  // Reserve obtained room that Add has not used yet
};

}  // namespace lzh
