#pragma once
// Every status word of the system, in one table: 0 is success; below 10000
// the DOS numbering that the file and directory services report (plus 100
// and 101 for short exact reads and writes, and 150 plus the critical-error
// number for hardware faults); the extraction engine's own codes above.
// A status that is not listed here is still a DOS code, passed on unchanged.
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kOutOfMemory = 8;
inline constexpr std::uint16_t kInvalidDrive = 15;
// DOS has no code of its own for a position before the start of a file; 25
// is its extended error "seek error".
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kShortRead = 100;   // exact read delivered fewer bytes
inline constexpr std::uint16_t kShortWrite = 101;  // exact write moved fewer bytes (disk full)
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kWriteProtected = 150;
inline constexpr std::uint16_t kDriveNotReady = 152;
inline constexpr std::uint16_t kWriteFault = 160;
inline constexpr std::uint16_t kReadFault = 161;
inline constexpr std::uint16_t kGeneralFailure = 162;
// The extraction engine's own codes.
inline constexpr std::uint16_t kAborted = 2926;  // Progress answered false
inline constexpr std::uint16_t kBadHeader = 9964;
inline constexpr std::uint16_t kNoHeader = 9965;  // ArcError only
inline constexpr std::uint16_t kNothingCollected = 19906;
inline constexpr std::uint16_t kUnknownMethod = 19960;
inline constexpr std::uint16_t kCrcMismatch = 19962;
inline constexpr std::uint16_t kCannotCreate = 19963;
// The archive writer's codes.
// An encoding stopped because its output would have passed the caller's
// limit (nothing beyond the limit was written).
inline constexpr std::uint16_t kPackedLimitReached = 19970;
// A member name that is empty or longer than the engine's 79 bytes.
inline constexpr std::uint16_t kBadMemberName = 19971;
// A member of 2 GiB or more: the engine's sizes are signed 32-bit.
inline constexpr std::uint16_t kMemberTooLarge = 19972;
// An archive that would grow to 2 GiB or more: the engine's positions are
// signed 32-bit.
inline constexpr std::uint16_t kArchiveTooLarge = 19973;

// The constant's name ("kShortRead"), or empty for a code not in the table.
std::string_view StatusName(std::uint16_t code);
// A short lower-case description for people, or empty for a code not in the
// table.
std::string_view StatusMessage(std::uint16_t code);

}  // namespace platform
