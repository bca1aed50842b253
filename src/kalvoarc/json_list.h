#pragma once
// l --json: one JSON object per member, one per line (JSON Lines), for
// programs. The fields, in this order:
//   path         the stored path as decoded (UTF-8, "/" between components;
//                a link's own path)
//   name_bytes   the path's bytes as stored, in hex
//   encoding     the encoding the path was read in
//   method, level, os (its name), os_id (the byte, 0 for none)
//   directory    true for a directory entry
//   original_size, packed_size, crc (numbers)
//   time         the stored modification time, ISO 8601 UTC, or null
//   mode         the stored Unix mode (type bits included), or null
//   uid, gid     the stored owner, or null
//   link_target  a link's target, or null

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kalvoarc/member_names.h"
#include "lzh/archive.h"

namespace kalvoarc {

// `text` as a JSON string, quotes included; `text` is UTF-8.
std::string JsonString(std::string_view text);
// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ".
std::string IsoUtcTime(long long seconds);
// The member's object, without a line end.
std::string MemberJson(const lzh::ArchiveEntry& entry, const MemberNames& names,
                       std::string_view os_name);

}  // namespace kalvoarc
