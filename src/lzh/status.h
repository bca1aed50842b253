#pragma once
// The engine's status words. 0 is success; every value not listed here is a
// DOS I/O error code passed on unchanged (platform/dos_errors.h).
#include <cstdint>

namespace lzh {

inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kOutOfMemory = 8;
inline constexpr std::uint16_t kShortRead = 100;
inline constexpr std::uint16_t kShortWrite = 101;
inline constexpr std::uint16_t kAborted = 2926;             // Progress answered false
inline constexpr std::uint16_t kBadHeader = 9964;
inline constexpr std::uint16_t kNoHeader = 9965;            // ArcError only
inline constexpr std::uint16_t kNothingCollected = 19906;
inline constexpr std::uint16_t kUnknownMethod = 19960;
inline constexpr std::uint16_t kCrcMismatch = 19962;
inline constexpr std::uint16_t kCannotCreate = 19963;

}  // namespace lzh
