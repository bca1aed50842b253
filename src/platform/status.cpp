#include "platform/status.h"

#include <array>

namespace platform {
namespace {

struct StatusEntry {
  std::uint16_t code;
  std::string_view name;
  std::string_view message;
};

constexpr std::array kStatusTable = {
    StatusEntry{kOk, "kOk", "no error"},
    StatusEntry{kFileNotFound, "kFileNotFound", "file not found"},
    StatusEntry{kPathNotFound, "kPathNotFound", "path not found"},
    StatusEntry{kTooManyOpenFiles, "kTooManyOpenFiles", "too many open files"},
    StatusEntry{kAccessDenied, "kAccessDenied", "access denied"},
    StatusEntry{kInvalidHandle, "kInvalidHandle", "invalid handle"},
    StatusEntry{kOutOfMemory, "kOutOfMemory", "out of memory"},
    StatusEntry{kInvalidDrive, "kInvalidDrive", "invalid drive"},
    StatusEntry{kSeekError, "kSeekError", "seek error"},
    StatusEntry{kShortRead, "kShortRead", "the file ends too early"},
    StatusEntry{kShortWrite, "kShortWrite", "disk full"},
    StatusEntry{kFileNotOpen, "kFileNotOpen", "file not open"},
    StatusEntry{kWriteProtected, "kWriteProtected", "disk write-protected"},
    StatusEntry{kDriveNotReady, "kDriveNotReady", "drive not ready"},
    StatusEntry{kWriteFault, "kWriteFault", "write fault"},
    StatusEntry{kReadFault, "kReadFault", "read fault"},
    StatusEntry{kGeneralFailure, "kGeneralFailure", "general failure"},
    StatusEntry{kAborted, "kAborted", "aborted"},
    StatusEntry{kBadHeader, "kBadHeader", "bad member header"},
    StatusEntry{kNoHeader, "kNoHeader", "no member header near the start: not an LZH archive"},
    StatusEntry{kNothingCollected, "kNothingCollected", "no member selected"},
    StatusEntry{kUnknownMethod, "kUnknownMethod", "unknown compression method"},
    StatusEntry{kCrcMismatch, "kCrcMismatch", "CRC error"},
    StatusEntry{kCannotCreate, "kCannotCreate", "cannot create output file"},
    StatusEntry{kPackedLimitReached, "kPackedLimitReached", "packed data would pass its limit"},
    StatusEntry{kBadMemberName, "kBadMemberName", "member name empty or over 79 bytes"},
    StatusEntry{kMemberTooLarge, "kMemberTooLarge", "member of 2 GiB or more"},
    StatusEntry{kArchiveTooLarge, "kArchiveTooLarge", "archive would reach 2 GiB"},
};

constexpr bool CodesAreUnique() {
  for (std::size_t i = 0; i < kStatusTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kStatusTable.size(); ++j) {
      if (kStatusTable[i].code == kStatusTable[j].code) return false;
    }
  }
  return true;
}
static_assert(CodesAreUnique(), "one constant per number");

constexpr const StatusEntry* Find(std::uint16_t code) {
  for (const StatusEntry& entry : kStatusTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string_view StatusName(std::uint16_t code) {
  const StatusEntry* entry = Find(code);
  return entry != nullptr ? entry->name : std::string_view();
}

std::string_view StatusMessage(std::uint16_t code) {
  const StatusEntry* entry = Find(code);
  return entry != nullptr ? entry->message : std::string_view();
}

}  // namespace platform
