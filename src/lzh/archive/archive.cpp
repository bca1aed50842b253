// The archive object: construction, options, the caller's hooks and the
// engine's own error reporter.
#include "lzh/archive.h"

#include <array>

#include "lzh/codecs/method1.h"
#include "platform/console.h"
#include "util/text.h"

namespace lzh {
namespace {

// The first header is looked for in this many bytes from the archive's start:
// the installer's own medium, or for a host tool the whole file
// (self-extractors' stubs run past 1 MiB).
constexpr std::size_t kScanSize = 2048;
constexpr std::int64_t kWideScanSize = 0x7FFFFFFF;  // the whole file

// Status words of the engine carry 10000 above the reporter's message codes.
constexpr std::uint16_t kMessageCodeRange = 10000;
constexpr std::uint16_t kUnknownMethodMessage = kUnknownMethod % kMessageCodeRange;
constexpr std::uint16_t kCrcMismatchMessage = kCrcMismatch % kMessageCodeRange;
constexpr std::uint16_t kCannotCreateMessage = kCannotCreate % kMessageCodeRange;
constexpr std::uint16_t kDamagedDataMessage = kDamagedData % kMessageCodeRange;
constexpr std::uint16_t kSameFileMessage = kSameFileAsEarlier % kMessageCodeRange;

}  // namespace

std::uint16_t ArcError = 0;

// --- ArchiveFile -----------------------------------------------------------

ArchiveFile::~ArchiveFile() {
  if (archive_.IsOpen()) {
    platform::Close(archive_);
    platform::TakeIoResult();  // a failed close of an archive only read is of no interest
  }
}

std::uint16_t ArchiveFile::OpenArchive(std::string_view name) {
  Status = kOk;
  ArchiveName = name;
  DestDir = "";
  Options = DefaultOptions;
  platform::Bind(archive_, ArchiveName);
  platform::OpenForReading(archive_);
  return platform::TakeIoResult();
}

std::uint16_t ArchiveFile::GetAndClearStatus() {
  const std::uint16_t status = Status;
  Status = kOk;
  return status;
}

void ArchiveFile::ClearOptions(std::uint16_t mask) {
  Options = static_cast<std::uint16_t>(Options & ~(mask & ~OptionLockMask));
}

void ArchiveFile::SetOptions(std::uint16_t mask) {
  Options = static_cast<std::uint16_t>(Options | mask);
}

bool ArchiveFile::OptionsSet(std::uint16_t mask) const { return (Options & mask) == mask; }

// --- LzhArchive ------------------------------------------------------------

LzhArchive::~LzhArchive() {
  platform::Delete(method1_decoder_);
  platform::Release(large_header_);
}

bool LzhArchive::Open(std::string_view name) {
  ArcError = OpenArchive(name);
  if (ArcError != kOk) return false;
  if (methods_ == MethodSet::kEveryDescribed) return FindFirstValidHeader(kWideScanSize);
  std::array<std::uint8_t, kScanSize> scratch;
  const std::uint32_t delivered = platform::ReadAtMost(ArchiveHandle(), scratch.data(), kScanSize);
  ArcError = platform::TakeIoResult();
  if (ArcError != kOk) return false;
  const std::span<const std::uint8_t> start(scratch.data(), delivered);
  const auto first = FindFirstHeader(start, methods_);
  if (!first) {
    ArcError = kNoHeader;
    return false;
  }
  FirstHeaderOffset = *first;
  // A damaged member header is not leading data: the walk starts at it, so
  // that it fails as a bad header instead of its member going missing.
  std::int32_t damaged = 0;
  if (PrefixHoldsDamagedHeader(start, *first, damaged)) FirstHeaderOffset = damaged;
  return true;
}

bool LzhArchive::Accept(ArchiveEntry& entry, util::PathString& name) {
  if (accept_hook_ == nullptr) return true;
  // What the hook leaves in its string is shown and extracted to. Hooks
  // serve the engine's own 79-character names.
  util::String79 hooked(name.View());
  const bool taken = accept_hook_(entry, hooked, *this);
  name = hooked.View();
  return taken;
}

void LzhArchive::Start() {
  if (start_hook_ != nullptr) start_hook_(*this);
}

void LzhArchive::ShowName(ArchiveEntry& entry, std::string_view name) {
  if (name_hook_ != nullptr) name_hook_(entry, util::String79(name), *this);
}

bool LzhArchive::ReportError(ArchiveEntry& entry, std::string_view name) {
  if (error_hook_ != nullptr) return error_hook_(entry, util::String79(name), *this);
  return Status == kOk;
}

bool LzhArchive::Progress(std::int32_t written, std::int32_t total) {
  return progress_hook_ == nullptr || progress_hook_(*this, written, total);
}

// --- The engine's reporter -------------------------------------------------

util::ShortString<64> ErrorMessage(std::uint16_t status, const LzhArchive& arc,
                                   const ArchiveEntry& entry) {
  util::ShortString<64> message;
  switch (status % kMessageCodeRange) {
    case kUnknownMethodMessage:
      message = "Unknown compression method used";
      break;
    case kCannotCreateMessage:
      message = "Cannot create output file";
      break;
    case kCrcMismatchMessage:
      message = "CRC error: Is ";
      message.Append(util::HexWord(arc.RunningCrc));
      message.Append(", should be ");
      message.Append(util::HexWord(entry.Header.Crc()));
      break;
    default:
      break;
  }
  return message;
}

bool MemberFailureStopsRun(std::uint16_t status) {
  switch (status % kMessageCodeRange) {
    case kOk:
    case kUnknownMethodMessage:
    case kCannotCreateMessage:
    case kCrcMismatchMessage:
    case kDamagedDataMessage:
    case kSameFileMessage:
      return false;
    default:
      return true;
  }
}

bool StandardErrorReporter(ArchiveEntry& entry, util::String79 /*name*/, LzhArchive& arc) {
  const std::uint16_t code =
      static_cast<std::uint16_t>(arc.GetAndClearStatus() % kMessageCodeRange);
  const util::ShortString<64> message = ErrorMessage(code, arc, entry);
  if (!message.Empty()) platform::Write(message);
  // The line is ended in every case, so the next member starts on a new one.
  platform::WriteLineEnd();
  return !MemberFailureStopsRun(code);
}

}  // namespace lzh
