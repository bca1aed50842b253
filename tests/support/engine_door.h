#pragma once
// The tests' one way to the engine's internals: the header reader, member
// extraction into a file and the output sink, which no caller of the engine
// uses directly.
#include <cstdint>
#include <string_view>

#include "lzh/archive.h"

namespace lzh {

struct EngineDoor {
  static bool ReadHeader(LzhArchive& arc, std::int32_t& pos, std::int32_t& data_offset,
                         HeaderRecord& header) {
    return arc.ReadHeader(pos, data_offset, header);
  }
  static void ExtractEntry(LzhArchive& arc, ArchiveEntry& entry, std::string_view name) {
    arc.ExtractEntry(entry, name);
  }
};

}  // namespace lzh
