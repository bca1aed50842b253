// Decoding of one member into a sink: the member's state (its blocks, sink
// and counts) in one object that lives as long as the decode, the one choice
// of decoder by method, the CRC check; and the file sink of extraction
// (create, stamp, close, delete on failure).
#include <algorithm>

#include "lzh/adaptive_model.h"
#include "lzh/archive.h"
#include "lzh/crc16.h"
#include "lzh/method1.h"
#include "platform/status.h"

namespace lzh {
namespace {

// The stored copy moves the archive in blocks of this size.
constexpr std::int32_t kStoredBlock = 4096;

// These codes say something about the output path or the disk that the
// caller can act on; every other reason is "cannot create".
bool KeepsCreateCode(std::uint16_t code) {
  return code == platform::kPathNotFound || code == platform::kInvalidDrive ||
         code == platform::kShortWrite || code == platform::kDriveNotReady;
}

std::uint32_t DosDateTime(const HeaderRecord& header) {
  return static_cast<std::uint32_t>(header.FileDate()) << 16 | header.FileTime();
}

// Everything one member's decode needs beyond the archive: the blocks the
// decoders fill, where the bytes go, and how many went. Obtained when the
// member starts and released when it ends, whatever happens between.
class MemberDecode {
 public:
  MemberDecode(LzhArchive& arc, MemberSink& sink, std::int32_t total)
      : arc_(arc), sink_(sink), total_(total) {}
  MemberDecode(const MemberDecode&) = delete;
  MemberDecode& operator=(const MemberDecode&) = delete;
  ~MemberDecode() {
    platform::Release(output_);
    platform::Release(input_);
  }

  // False when there is no memory for them.
  bool ObtainBlocks() {
    output_ = static_cast<std::uint8_t*>(platform::Allocate(kOutputBufferSize));
    if (output_ == nullptr) return false;
    input_ = static_cast<std::uint8_t*>(platform::Allocate(kInputBufferSize));
    return input_ != nullptr;
  }

  // The one choice of decoder by the member's method. The decoders read
  // straight from the archive, already at the data; the packed size is not
  // consulted.
  std::uint16_t DecodeByMethod(const HeaderRecord& header) {
    switch (header.MethodCharacter()) {
      case '0':
        return CopyStored(header.OriginalSize());
      case '1': {
        const Method1Io io{&ReadArchive, &FlushToSink, this};
        return DecodeMethod1(io, input_, output_, header.OriginalSize());
      }
      default:
        return kUnknownMethod;
    }
  }

 private:
  std::uint16_t CopyStored(std::int32_t size) {
    // Read straight into the output block: stored bytes are never copied.
    while (size > 0) {
      const std::int32_t n = std::min(size, kStoredBlock);
      size -= n;
      platform::ReadExact(arc_.ArchiveHandle(), output_, static_cast<std::uint32_t>(n));
      std::uint16_t status = platform::TakeIoResult();
      if (status == kOk) status = Flush(static_cast<std::uint16_t>(n));
      if (status != kOk) return status;
    }
    return kOk;
  }

  // Both decoders deliver here, a block at a time: CRC, sink, count,
  // Progress.
  std::uint16_t Flush(std::uint16_t count) {
    UpdateCrc16(arc_.RunningCrc, {output_, count});
    const std::uint16_t status = sink_.Write(output_, count);
    // Counted even when the write failed. Unsigned so that a member near
    // 2 GiB wraps instead of overflowing.
    written_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(written_) + count);
    if (status == kOk && !arc_.Progress(written_, total_)) return kAborted;
    return status;
  }

  // The method 1 decoder's source and sink: the archive, and Flush.
  static std::uint32_t ReadArchive(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                                   std::uint16_t& error) {
    auto& member = *static_cast<MemberDecode*>(context);
    const std::uint32_t count = platform::ReadAtMost(member.arc_.ArchiveHandle(), buffer, capacity);
    error = platform::TakeIoResult();
    return count;
  }
  static std::uint16_t FlushToSink(void* context, std::uint16_t count) {
    return static_cast<MemberDecode*>(context)->Flush(count);
  }

  LzhArchive& arc_;
  MemberSink& sink_;
  std::uint8_t* output_ = nullptr;  // kOutputBufferSize bytes
  std::uint8_t* input_ = nullptr;   // kInputBufferSize bytes
  std::int32_t written_ = 0;
  std::int32_t total_;
};

}  // namespace

std::uint16_t FileSink::Open(LzhArchive& arc, const ArchiveEntry& /*entry*/,
                             std::string_view output_name) {
  arc.CreateOutputFile(file_, output_name);
  const std::uint16_t status = arc.GetAndClearStatus();
  // The decoders deliver 4 KiB at a time; the host gets them in large writes.
  if (status == kOk) platform::GatherWrites(file_);
  return status == kOk || KeepsCreateCode(status) ? status : kCannotCreate;
}

std::uint16_t FileSink::Write(const std::uint8_t* bytes, std::uint16_t count) {
  if (count > 0) platform::WriteExact(file_, bytes, count);
  return platform::TakeIoResult();
}

std::uint16_t FileSink::Close(const ArchiveEntry& entry, std::uint16_t status) {
  // Stamped before the close so the stamp survives it; a failed stamp must
  // not fail the member, so its result is taken and dropped.
  platform::SetDateTime(file_, DosDateTime(entry.Header));
  platform::TakeIoResult();
  platform::Close(file_);
  const std::uint16_t closed = platform::TakeIoResult();
  if (status == kOk) status = closed;
  if (status != kOk) {
    platform::Delete(file_);
    platform::TakeIoResult();  // a file that cannot be deleted changes nothing here
  }
  return status;
}

void LzhArchive::DecodeEntry(const ArchiveEntry& entry, MemberSink& sink,
                             std::string_view output_name) {
  ResetModel();  // for every member, whatever its method
  const HeaderRecord& header = entry.Header;
  MemberDecode member(*this, sink, header.OriginalSize());
  if (!member.ObtainBlocks()) {
    Status = kOutOfMemory;
    return;
  }
  platform::Seek(ArchiveHandle(), entry.DataOffset);
  Status = platform::TakeIoResult();
  if (Status != kOk) return;
  Status = sink.Open(*this, entry, output_name);
  if (Status != kOk) return;
  RunningCrc = 0;
  Status = member.DecodeByMethod(header);
  Status = sink.Close(entry, Status);
  // Checked after the close: a mismatch keeps the complete, stamped file.
  if (Status == kOk && RunningCrc != header.Crc()) Status = kCrcMismatch;
}

}  // namespace lzh
