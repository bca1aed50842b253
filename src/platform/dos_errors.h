#pragma once
// The DOS error numbering that every file and directory service reports.
#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kShortRead = 100;   // exact read delivered fewer bytes
inline constexpr std::uint16_t kShortWrite = 101;  // exact write moved fewer bytes (disk full)
inline constexpr std::uint16_t kFileNotOpen = 103;
// Hardware faults are 150 plus the DOS critical-error number.
inline constexpr std::uint16_t kWriteProtected = 150;
inline constexpr std::uint16_t kDriveNotReady = 152;
inline constexpr std::uint16_t kWriteFault = 160;
inline constexpr std::uint16_t kReadFault = 161;
inline constexpr std::uint16_t kGeneralFailure = 162;

}  // namespace platform
