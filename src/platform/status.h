#pragma once
// Every status word of the system, in one table: 0 is success; below 10000
// the DOS numbering that the file and directory services report (plus 100
// and 101 for short exact reads and writes, and 150 plus the critical-error
// number for hardware faults); the extraction engine's own codes above.
// A status that is not listed here is still a DOS code, passed on unchanged.
#include <cstdint>
#include <string_view>

namespace platform {

// One row per status: its constant, its number and its short message for
// people. The constants, their names and the lookup table are all made from
// these rows, so no status can lack a name or a message; status.cpp also
// checks at compile time that every message is there and every number is
// used once.
// clang-format off
#define KALVOSET_STATUS_ROWS(ROW)                                                                  \
  ROW(kOk, 0, "no error")                                                                          \
  ROW(kFileNotFound, 2, "file not found")                                                          \
  ROW(kPathNotFound, 3, "path not found")                                                          \
  ROW(kTooManyOpenFiles, 4, "too many open files")                                                 \
  ROW(kAccessDenied, 5, "access denied")                                                           \
  ROW(kInvalidHandle, 6, "invalid handle")                                                         \
  ROW(kOutOfMemory, 8, "out of memory")                                                            \
  ROW(kInvalidDrive, 15, "invalid drive")                                                          \
  /* DOS has no code of its own for a position before the start of a file;                     */ \
  /* 25 is its extended error "seek error".                                                    */ \
  ROW(kSeekError, 25, "seek error")                                                                \
  /* An exact read delivered fewer bytes.                                                      */ \
  ROW(kShortRead, 100, "the file ends too early")                                                  \
  /* An exact write moved fewer bytes (disk full).                                             */ \
  ROW(kShortWrite, 101, "disk full")                                                               \
  ROW(kFileNotOpen, 103, "file not open")                                                          \
  ROW(kWriteProtected, 150, "disk write-protected")                                                \
  ROW(kDriveNotReady, 152, "drive not ready")                                                      \
  ROW(kWriteFault, 160, "write fault")                                                             \
  ROW(kReadFault, 161, "read fault")                                                               \
  ROW(kGeneralFailure, 162, "general failure")                                                     \
  /* The extraction engine's own codes. kAborted: Progress answered false.                     */ \
  ROW(kAborted, 2926, "aborted")                                                                   \
  ROW(kBadHeader, 9964, "bad member header")                                                       \
  /* ArcError only. */                                                                             \
  ROW(kNoHeader, 9965, "no member header near the start: not an LZH archive")                      \
  ROW(kNothingCollected, 19906, "no member selected")                                              \
  ROW(kUnknownMethod, 19960, "unknown compression method")                                         \
  ROW(kCrcMismatch, 19962, "CRC error")                                                            \
  /* A member whose compressed data no writer makes: a code table that cannot be, a position     */ \
  /* before the window's start, a block of more symbols than the member has bytes.             */ \
  ROW(kDamagedData, 19961, "damaged data")                                                         \
  ROW(kCannotCreate, 19963, "cannot create output file")                                           \
  /* A member's output name, cut to fit, is a file an earlier member of the run wrote.         */ \
  ROW(kSameFileAsEarlier, 19974, "name too long: same file as an earlier member")                  \
  /* The archive writer's codes. An encoding stopped because its output would have passed the  */ \
  /* caller's limit (nothing beyond the limit was written).                                    */ \
  ROW(kPackedLimitReached, 19970, "packed data would pass its limit")                              \
  /* A member name or kind that its header level cannot hold (empty, too long, a directory    */ \
  /* at level 0).                                                                            */ \
  ROW(kBadMemberName, 19971, "member name or kind that the header level cannot hold")             \
  /* A member whose sizes do not fit its header level's fields.                                */ \
  ROW(kMemberTooLarge, 19972, "member too large for its header level")                             \
  ROW(kArchiveTooLarge, 19973, "archive would reach 2 GiB")                                        \
  /* A file that gave more or fewer bytes than it held when it was opened.                     */ \
  ROW(kSizeChanged, 19975, "changed while being read")
// clang-format on

#define KALVOSET_STATUS_CONSTANT(name, number, message) \
  inline constexpr std::uint16_t name = number;
KALVOSET_STATUS_ROWS(KALVOSET_STATUS_CONSTANT)
#undef KALVOSET_STATUS_CONSTANT

// The constant's name ("kShortRead"), or empty for a code not in the table.
std::string_view StatusName(std::uint16_t code);
// A short lower-case description for people, or empty for a code not in the
// table.
std::string_view StatusMessage(std::uint16_t code);

}  // namespace platform
