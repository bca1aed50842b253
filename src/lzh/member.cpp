// Decoding of one member into a sink: buffers, positioning, the one choice
// of decoder by method, the CRC check; FlushOutput, through which both
// decoders deliver; and the file sink of extraction (create, stamp, close,
// delete on failure).
#include <algorithm>
#include <array>

#include "lzh/archive.h"
#include "lzh/engine_state.h"
#include "lzh/method1.h"
#include "platform/status.h"

namespace lzh {
namespace {

// CRC-16/ARC: the reflected polynomial 0x8005, starting from 0, no final XOR.
constexpr std::uint16_t kCrcPolynomial = 0xA001;

// Slice k holds the CRC of byte i followed by k zero bytes, so that eight
// bytes fold into the CRC with eight independent lookups instead of a chain
// of eight dependent ones: still one lookup per byte, but the lookups of a
// block no longer wait for each other. Slice 0 is the classic table.
using CrcSlices = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    slices[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < slices.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t previous = slices[k - 1][i];
      slices[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ slices[0][previous & 0xFF]);
    }
  }
  return slices;
}

constexpr CrcSlices kCrcSlices = MakeCrcSlices();
static_assert(kCrcSlices[0][1] == 0xC0C1 && kCrcSlices[0][255] == 0x4040);

constexpr std::uint16_t Crc16Bytewise(std::uint16_t crc, const std::uint8_t* bytes,
                                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcSlices[0][(crc ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

constexpr std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
  const auto& t = kCrcSlices;
  for (; count >= 8; count -= 8, bytes += 8) {
    // The 16-bit CRC overlaps only the first two bytes of the block.
    crc = static_cast<std::uint16_t>(
        t[7][(bytes[0] ^ crc) & 0xFF] ^ t[6][(bytes[1] ^ (crc >> 8)) & 0xFF] ^ t[5][bytes[2]] ^
        t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
  }
  return Crc16Bytewise(crc, bytes, count);
}

constexpr std::array<std::uint8_t, 9> kCheckDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(Crc16(0, kCheckDigits.data(), kCheckDigits.size()) == 0xBB3D,
              "CRC-16/ARC check value");
static_assert(Crc16Bytewise(0, kCheckDigits.data(), kCheckDigits.size()) == 0xBB3D);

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

// The member's output file: created before the first byte; stamped, closed
// and, when the member failed, deleted after the last.
class FileSink final : public MemberSink {
 public:
  explicit FileSink(std::string_view name) : name_(name) {}

  std::uint16_t Open(LzhArchive& arc, const ArchiveEntry& /*entry*/) override {
    arc.CreateOutputFile(OutputFile, name_);
    const std::uint16_t status = arc.GetAndClearStatus();
    return status == kOk || KeepsCreateCode(status) ? status : kCannotCreate;
  }

  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override {
    if (count > 0) platform::WriteExact(OutputFile, bytes, count);
    return platform::TakeIoResult();
  }

  std::uint16_t Close(const ArchiveEntry& entry, std::uint16_t status) override {
    // Stamped before the close so the stamp survives it; a failed stamp must
    // not fail the member, so its result is taken and dropped.
    platform::SetDateTime(OutputFile, DosDateTime(entry.Header));
    platform::TakeIoResult();
    platform::Close(OutputFile);
    const std::uint16_t closed = platform::TakeIoResult();
    if (status == kOk) status = closed;
    if (status != kOk) {
      platform::Delete(OutputFile);
      platform::TakeIoResult();  // a file that cannot be deleted changes nothing here
    }
    return status;
  }

 private:
  util::String79 name_;
};

}  // namespace

void UpdateCrc16(std::uint16_t& crc, const std::uint8_t* bytes, std::uint16_t count) {
  crc = Crc16(crc, bytes, count);
}

void LzhArchive::ExtractEntry(ArchiveEntry& entry, std::string_view name) {
  FileSink sink(name);
  DecodeEntry(entry, sink);
}

void LzhArchive::DecodeEntry(const ArchiveEntry& entry, MemberSink& sink) {
  ResetModel();  // for every member, whatever its method
  OutputBuffer = nullptr;
  InputBuffer = nullptr;
  if (!AllocBuffer(OutputBuffer, kOutputBufferSize) ||
      !AllocBuffer(InputBuffer, kInputBufferSize)) {
    Status = kOutOfMemory;
  } else {
    DecodeWithBlocks(entry, sink);
  }
  FreeBuffer(OutputBuffer, kOutputBufferSize);
  FreeBuffer(InputBuffer, kInputBufferSize);
}

void LzhArchive::DecodeWithBlocks(const ArchiveEntry& entry, MemberSink& sink) {
  const HeaderRecord& header = entry.Header;
  platform::Seek(ArchiveHandle(), entry.DataOffset);
  Status = platform::TakeIoResult();
  if (Status != kOk) return;
  Status = sink.Open(*this, entry);
  if (Status != kOk) return;
  RunningCrc = 0;
  Total = header.OriginalSize();
  Written = 0;
  OutputSink = &sink;
  DecodeByMethod(header);
  OutputSink = nullptr;
  Status = sink.Close(entry, Status);
  // Checked after the close: a mismatch keeps the complete, stamped file.
  if (Status == kOk && RunningCrc != header.Crc()) Status = kCrcMismatch;
}

void LzhArchive::DecodeByMethod(const HeaderRecord& header) {
  // The decoders read straight from the archive, already at the data; the
  // packed size is not consulted.
  switch (header.MethodCharacter()) {
    case '0':
      CopyStored(header.OriginalSize());
      break;
    case '1': {
      const Method1Io io{&ReadArchive, &FlushToSink, this};
      Status = DecodeMethod1(io, InputBuffer, OutputBuffer, header.OriginalSize());
      break;
    }
    default:
      Status = kUnknownMethod;
      break;
  }
}

std::uint32_t LzhArchive::ReadArchive(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                                      std::uint16_t& error) {
  auto& arc = *static_cast<LzhArchive*>(context);
  const std::uint32_t count = platform::ReadAtMost(arc.ArchiveHandle(), buffer, capacity);
  error = platform::TakeIoResult();
  return count;
}

std::uint16_t LzhArchive::FlushToSink(void* context, std::uint16_t count) {
  return static_cast<LzhArchive*>(context)->FlushOutput(count);
}

void LzhArchive::CopyStored(std::int32_t size) {
  // Read straight into the output block: stored bytes are never copied.
  while (size > 0) {
    const std::int32_t n = std::min(size, kStoredBlock);
    size -= n;
    platform::ReadExact(ArchiveHandle(), OutputBuffer, static_cast<std::uint32_t>(n));
    Status = platform::TakeIoResult();
    if (Status == kOk) Status = FlushOutput(static_cast<std::uint16_t>(n));
    if (Status != kOk) return;
  }
}

std::uint16_t LzhArchive::FlushOutput(std::uint16_t count) {
  UpdateCrc16(RunningCrc, OutputBuffer, count);
  const std::uint16_t written = OutputSink->Write(OutputBuffer, count);
  // Counted even when the write failed. Unsigned so that a member near 2 GiB
  // wraps instead of overflowing.
  Written = static_cast<std::int32_t>(static_cast<std::uint32_t>(Written) + count);
  Status = written;
  if (Status == kOk && !Progress(Written, Total)) Status = kAborted;
  return Status;
}

}  // namespace lzh
