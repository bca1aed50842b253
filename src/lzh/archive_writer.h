#pragma once
// Writing archives: level-0 member headers, each member packed with "-lh1-"
// or stored as "-lh0-", and the end marker. Host-free: the bytes go to a
// seekable sink and come from a rewindable source, both callbacks; errors
// are status words.

#include <cstdint>
#include <string_view>

#include "lzh/archive/floor.h"
#include "lzh/header.h"
#include "platform/status.h"

namespace lzh {

using platform::kArchiveTooLarge;
using platform::kBadMemberName;
using platform::kMemberTooLarge;

enum class PackMethod {
  kAuto,  // "-lh1-", or "-lh0-" when packing would not make it smaller
  kLh1,
  kLh0,
};

struct ArchiveSink {
  // Writes `count` bytes at the current position; answers 0 or a status.
  std::uint16_t (*Write)(void* context, const std::uint8_t* bytes, std::uint32_t count);
  // Moves the current position to `position` bytes from the start.
  std::uint16_t (*Seek)(void* context, std::uint32_t position);
  void* Context;
};

struct MemberSource {
  // As EncoderIo::Read: up to `capacity` bytes, 0 at the end, failures in
  // `error`.
  std::uint32_t (*Read)(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                        std::uint16_t& error);
  // Back to the first byte, for storing a member that did not pack smaller.
  std::uint16_t (*Rewind)(void* context);
  void* Context;
};

struct MemberInfo {
  std::string_view name;            // code page 437, "\" between directories
  std::uint16_t dos_time = 0;       // hours, minutes, seconds / 2
  std::uint16_t dos_date = 0;       // years since 1980, month, day
  std::uint32_t expected_size = 0;  // what the source is expected to hold
};

// Builds the level-0 header of a member: method "-lhX-", sizes, stamp,
// attribute 0x20, level 0, name, CRC, and the checksum over them.
HeaderRecord BuildHeader(const MemberInfo& info, char method, std::uint32_t packed_size,
                         std::uint32_t original_size, std::uint16_t crc);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const ArchiveSink& sink) : sink_(sink) {}

  // Appends one member. With kAuto the packing stops as soon as it would
  // not come out smaller than expected_size, and the member is stored.
  // On failure the archive is unusable (the caller discards it).
  std::uint16_t AddMember(const MemberInfo& info, const MemberSource& source, PackMethod method,
                          HeaderRecord* written = nullptr);

  // Writes the end marker. Bytes past Size() may remain from a packing that
  // was abandoned for storing; the sink's owner cuts the file there.
  std::uint16_t Finish();

  std::uint32_t Size() const { return end_; }

 private:
  std::uint16_t Store(const MemberSource& source, std::uint32_t data_at, std::uint32_t& size,
                      std::uint16_t& crc);

  ArchiveSink sink_;
  std::uint32_t end_ = 0;
};

}  // namespace lzh
