#pragma once
// The one parser of member headers, levels 0 to 3, over bytes in memory: it
// knows no file, so the walk, the scan for the first header and a fuzz
// target all read headers alike. The caller hands it the bytes from a
// header's start; when they are not enough, it says how many it needs in
// all, and the caller reads them and asks again.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lzh/archive/floor.h"
#include "lzh/header.h"
#include "util/short_string.h"

namespace lzh {

// What the caller's reader allows beyond the format.
struct HeaderRules {
  // A level-0 name longer than the record's 79 bytes is kept whole (a host
  // tool), or the header refused (the installer).
  bool long_level0_names = false;
  // A header of level 1 to 3 with a size past 2 GiB is kept (a host tool,
  // whose walk has 64-bit positions), or refused (the installer).
  bool keep_large_sizes = false;
};

// A header as the parser read it.
struct ParsedHeader {
  // The record in the level-0 shape (HeaderRecord, EntryDetails): the
  // parser writes every byte it sets and leaves the others as they were.
  HeaderRecord* record = nullptr;
  HeaderDetails* details = nullptr;
  // The whole stored path, where the record holds it cut (name_cut).
  util::PathString* whole_path = nullptr;
  // A leveled header's path as stored (ArchiveEntry::StoredPath); null
  // where the caller wants none.
  util::PathString* stored_path = nullptr;
  // Bytes from the header's start to its data, and to the next header.
  std::uint64_t data_at = 0;
  std::uint64_t next = 0;
  // The data's size and the member's, as the header gives them (a 64-bit
  // size record may give more than 32 bits hold).
  std::uint64_t data_size = 0;
  std::uint64_t original_size = 0;
  // Whether data_at and next were set: a level-0 header whose checksum
  // fails has its place all the same, as the walk has always moved on it.
  bool placed = false;
};

// The parser's answer: 0, kBadHeader, or kNeedMore with the number of
// bytes from the header's start that it needs.
struct ParseOutcome {
  static constexpr std::uint16_t kNeedMore = 1;
  std::uint16_t status = 0;
  std::size_t needed = 0;
};

// The longest header the parser takes; a longer one (no writer makes one)
// is damaged.
inline constexpr std::size_t kLongestHeader = 1024 * 1024;

// Parses the header whose bytes start `bytes` into the record, details and
// path that `parsed` points to; the record receives the level-0 shape.
ParseOutcome ParseHeader(std::span<const std::uint8_t> bytes, const HeaderRules& rules,
                         ParsedHeader& parsed);

// The scan's test of a candidate for the first header (IsValidHeaderStart):
// the parser's check of the candidate's level, on the bytes held.
bool ProvesHeaderStart(std::span<const std::uint8_t> bytes);

}  // namespace lzh
