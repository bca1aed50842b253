#pragma once
// The tests' one way to the engine's internals: the header reader, member
// extraction into a file (public parts, gathered here), and Status set from outside, which no
// caller of the engine may do.
#include <cstdint>
#include <string_view>

#include "lzh/archive.h"

namespace lzh {

struct EngineDoor {
  static void SetStatus(ArchiveFile& arc, std::uint16_t status) { arc.Status = status; }
  static bool ReadHeader(LzhArchive& arc, std::int32_t& pos, std::int32_t& data_offset,
                         HeaderRecord& header) {
    return arc.ReadHeader(pos, data_offset, header);
  }
  static bool ReadHeader(LzhArchive& arc, std::int32_t& pos, std::int32_t& data_offset,
                         HeaderRecord& header, HeaderDetails& details) {
    return arc.ReadHeader(pos, data_offset, header, details);
  }
  // The member into the file `name`, as the extraction pass does.
  static void ExtractEntry(LzhArchive& arc, ArchiveEntry& entry, std::string_view name) {
    FileSink sink;
    arc.DecodeEntry(entry, sink, name);
  }
};

}  // namespace lzh
