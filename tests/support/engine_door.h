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
  // The walk's positions are 64-bit; a test may keep them in 32 bits.
  template <typename Position, typename Offset>
  static bool ReadHeader(LzhArchive& arc, Position& pos, Offset& data_offset,
                         HeaderRecord& header) {
    HeaderDetails details;
    return ReadHeader(arc, pos, data_offset, header, details);
  }
  template <typename Position, typename Offset>
  static bool ReadHeader(LzhArchive& arc, Position& pos, Offset& data_offset, HeaderRecord& header,
                         HeaderDetails& details) {
    std::int64_t wide_pos = pos;
    std::int64_t wide_offset = data_offset;
    const bool read = arc.ReadHeader(wide_pos, wide_offset, header, details);
    pos = static_cast<Position>(wide_pos);
    data_offset = static_cast<Offset>(wide_offset);
    return read;
  }
  // The member into the file `name`, as the extraction pass does.
  static void ExtractEntry(LzhArchive& arc, ArchiveEntry& entry, std::string_view name) {
    FileSink sink;
    arc.DecodeEntry(entry, sink, name);
  }
};

}  // namespace lzh
