// Decoding of one member into a sink: the member's state (its blocks, sink
// and counts) in one object that lives as long as the decode, the one choice
// of decoder by method, the CRC check; and the file sink of extraction
// (create, stamp, close, delete on failure).
#include <algorithm>
#include <string_view>

#include "lzh/archive.h"
#include "lzh/archive/decode_ahead.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/method1.h"
#include "lzh/codecs/static_huffman.h"
#include "lzh/format/crc16.h"
#include "platform/process.h"
#include "platform/status.h"

namespace lzh {
namespace {

// Every decoder's output reaches the sink, the CRC and the progress hook in
// pieces of at most this size.
constexpr std::int32_t kStoredBlock = 4096;

// The stored copy reads the archive this much at a time (one host read
// where 4 KiB reads cost sixteen) and delivers each read in 4 KiB pieces.
// Module state, as the one member at a time needs it: no allocation that
// could fail.
constexpr std::int32_t kStoredRead = 16 * kStoredBlock;
alignas(64) std::uint8_t StoredBuffer[kStoredRead];

// Every method the engine decodes.
enum class Method {
  kUnknown,
  kStored,
  kDirectory,
  kLh1,
  kLh2,
  kLh3,
  kLh4,
  kLh5,
  kLh6,
  kLh7,
  kLhx,
  kLzs,
  kLz5,
};

struct MethodName {
  std::string_view name;
  Method method;
};

// The described methods by their header names. LArc's "-lz4-" and PMarc's
// "-pm0-" are stored; a "-lhd-" member is a directory and has no data.
constexpr MethodName kDescribedMethods[] = {
    {"-lh0-", Method::kStored},    {"-lh1-", Method::kLh1},    {"-lh2-", Method::kLh2},
    {"-lh3-", Method::kLh3},       {"-lh4-", Method::kLh4},    {"-lh5-", Method::kLh5},
    {"-lh6-", Method::kLh6},       {"-lh7-", Method::kLh7},    {"-lhx-", Method::kLhx},
    {"-lhd-", Method::kDirectory}, {"-lzs-", Method::kLzs},    {"-lz4-", Method::kStored},
    {"-lz5-", Method::kLz5},       {"-pm0-", Method::kStored},
};

Method IdentifyMethod(const HeaderRecord& header, MethodSet set) {
  if (set == MethodSet::kStoredAndLh1) {
    // The installer has always looked at the method letter alone.
    switch (header.MethodCharacter()) {
      case '0':
        return Method::kStored;
      case '1':
        return Method::kLh1;
      default:
        return Method::kUnknown;
    }
  }
  for (const MethodName& known : kDescribedMethods) {
    if (header.Method() == known.name) return known.method;
  }
  return Method::kUnknown;
}

// These codes say something about the output path or the disk that the
// caller can act on; every other reason is "cannot create".
bool KeepsCreateCode(std::uint16_t code) {
  return code == platform::kPathNotFound || code == platform::kInvalidDrive ||
         code == platform::kShortWrite || code == platform::kDriveNotReady;
}

// Permission bits and the sticky bit; not set-user or set-group.
constexpr unsigned kKeptModeBits = 01777;

// Windows counts 100 ns units from 1601.
long long SecondsFromWindowsTime(std::uint64_t ticks) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr long long kSeconds1601To1970 = 11'644'473'600;
  return static_cast<long long>(ticks / kTicksPerSecond) - kSeconds1601To1970;
}

std::uint32_t DosDateTime(const HeaderRecord& header) {
  return static_cast<std::uint32_t>(header.FileDate()) << 16 | header.FileTime();
}

// Everything one member's decode needs beyond the archive: where the bytes
// go, and how many went.
class MemberDecode {
 public:
  MemberDecode(LzhArchive& arc, MemberSink& sink, std::int32_t total)
      : arc_(arc), sink_(sink), total_(total) {}
  MemberDecode(const MemberDecode&) = delete;
  MemberDecode& operator=(const MemberDecode&) = delete;

  // The one choice of decoder by the member's method. The decoders read
  // straight from the archive, already at the data; the packed size is not
  // consulted. `method1` is the archive's "-lh1-" decoder for the members in
  // turn, made for the first of them (null until then).
  std::uint16_t DecodeByMethod(const ArchiveEntry& entry, MethodSet set, DecodeAhead* ahead,
                               Method1Decoder*& method1) {
    const HeaderRecord& header = entry.Header;
    // Members of 2 GiB and more have a negative size here, and the other
    // decoders count in 32 bits unsigned.
    const std::uint32_t size = static_cast<std::uint32_t>(header.OriginalSize());
    const CodecIo codec{&ReadArchive, &FlushCodecOutput, this};
    switch (IdentifyMethod(header, set)) {
      case Method::kStored:
        return CopyStored(header.OriginalSize());
      case Method::kDirectory:
        return kOk;
      case Method::kLh1: {
        if (method1 == nullptr) method1 = NewMethod1Decoder();
        if (method1 == nullptr) return kOutOfMemory;
        if (ahead != nullptr) {
          if (const DecodedAhead* done = ahead->Take(entry)) {
            return DeliverDecodedAhead(*done, *method1);
          }
        }
        const CodecIo io{&ReadArchive, &FlushToSink, this};
        return DecodeMethod1(*method1, io, header.OriginalSize());
      }
      case Method::kLh2:
        return DecodeLh2(codec, size);
      case Method::kLh3:
        return DecodeLh3(codec, size);
      case Method::kLh4:
        return DecodeStaticHuffman(codec, kLh4Format, size);
      case Method::kLh5:
        return DecodeStaticHuffman(codec, kLh5Format, size);
      case Method::kLh6:
        return DecodeStaticHuffman(codec, kLh6Format, size);
      case Method::kLh7:
        return DecodeStaticHuffman(codec, kLh7Format, size);
      case Method::kLhx:
        return DecodeStaticHuffman(codec, kLhxFormat, size);
      case Method::kLzs:
        return DecodeLzs(codec, size);
      case Method::kLz5:
        return DecodeLz5(codec, size);
      case Method::kUnknown:
        break;
    }
    return kUnknownMethod;
  }

 private:
  std::uint16_t CopyStored(std::int32_t size) {
    while (size > 0) {
      const std::int32_t n = std::min(size, kStoredRead);
      size -= n;
      platform::ReadExact(arc_.ArchiveHandle(), StoredBuffer, static_cast<std::uint32_t>(n));
      std::uint16_t status = platform::TakeIoResult();
      if (status == kOk) status = DeliverInPieces(StoredBuffer, static_cast<std::uint32_t>(n));
      if (status != kOk) return status;
    }
    return kOk;
  }

  // The blocks as the decoder handed them on; the ring's never-preset
  // positions left as the decode here would have left them, where it
  // stopped.
  std::uint16_t DeliverDecodedAhead(const DecodedAhead& done, Method1Decoder& method1) {
    const std::uint8_t* bytes = done.bytes;
    std::uint16_t status = kOk;
    for (std::uint32_t i = 0; i < done.block_count && status == kOk; ++i) {
      status = Deliver(bytes, done.blocks[i]);
      bytes += done.blocks[i];
    }
    KeepRingTailOf(method1, bytes, static_cast<std::uint64_t>(bytes - done.bytes));
    return status;
  }

  std::uint16_t DeliverInPieces(const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
      const auto piece = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(count, static_cast<std::uint32_t>(kStoredBlock)));
      const std::uint16_t status = Deliver(bytes, piece);
      if (status != kOk) return status;
      bytes += piece;
      count -= piece;
    }
    return kOk;
  }

  // Every decoder delivers here, a block at a time: CRC, sink, count,
  // Progress.
  std::uint16_t Deliver(const std::uint8_t* bytes, std::uint16_t count) {
    UpdateCrc16(arc_.RunningCrc, {bytes, count});
    const std::uint16_t status = sink_.Write(bytes, count);
    // Counted even when the write failed. Unsigned so that a member near
    // 2 GiB wraps instead of overflowing.
    written_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(written_) + count);
    if (status == kOk && !arc_.Progress(written_, total_)) return kAborted;
    return status;
  }

  // The decoders' source: the archive.
  static std::uint32_t ReadArchive(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                                   std::uint16_t& error) {
    auto& member = *static_cast<MemberDecode*>(context);
    const std::uint32_t count = platform::ReadAtMost(member.arc_.ArchiveHandle(), buffer, capacity);
    error = platform::TakeIoResult();
    return count;
  }
  // "-lh1-" blocks go on whole, as they come (at most kLongestFlush).
  static std::uint16_t FlushToSink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    auto& member = *static_cast<MemberDecode*>(context);
    return member.Deliver(bytes, static_cast<std::uint16_t>(count));
  }
  // The other decoders flush larger chunks of their own; the sink takes
  // them in pieces of the stored copy's size.
  static std::uint16_t FlushCodecOutput(void* context, const std::uint8_t* bytes,
                                        std::uint32_t count) {
    return static_cast<MemberDecode*>(context)->DeliverInPieces(bytes, count);
  }

  LzhArchive& arc_;
  MemberSink& sink_;
  std::int32_t written_ = 0;
  std::int32_t total_;
};

}  // namespace

std::uint16_t FileSink::Open(LzhArchive& arc, const ArchiveEntry& entry,
                             std::string_view output_name) {
  arc.SameFileAs = nullptr;
  if (!arc.OutputNameIsWhole(entry.Header.Name())) {
    arc.SameFileAs = written_.WriterOf(output_name);
    if (arc.SameFileAs != nullptr) return kSameFileAsEarlier;
  }
  recording_ = arc.OutputNamesCanBeCut();
  if (recording_) {
    if (!written_.Reserve()) return kOutOfMemory;
    output_name_ = output_name;
  }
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
  if (stamp_ == Stamp::kStoredMetadata) {
    RestoreMetadata(entry);
  } else {
    platform::SetDateTime(file_, DosDateTime(entry.Header));
  }
  platform::TakeIoResult();
  platform::Close(file_);
  const std::uint16_t closed = platform::TakeIoResult();
  if (status == kOk) status = closed;
  if (status != kOk) {
    platform::Delete(file_);
    platform::TakeIoResult();  // a file that cannot be deleted changes nothing here
  } else if (recording_) {
    written_.Add(output_name_.View(), entry);
  }
  return status;
}

void FileSink::RestoreMetadata(const ArchiveEntry& entry) {
  const EntryDetails& details = entry.Details;
  // A DOS stamp the host cannot place leaves the file's own time, as a
  // failed stamp does.
  if (const std::optional<long long> seconds = StoredModificationSeconds(entry)) {
    platform::SetModificationTime(file_, *seconds);
    platform::TakeIoResult();
  }
  // Before the permissions: a change of owner may clear mode bits.
  if (owner_ == Owner::kStored && details.has_unix_owner) {
    platform::SetOwner(file_, details.uid, details.gid);
    platform::TakeIoResult();
  }
  // Set-user and set-group bits are never restored: an archive from
  // anyone must not make a program that runs as its extractor. The user's
  // umask holds, except for the superuser who asked for the stored owner
  // (bsdtar's -p).
  if (!details.has_unix_mode) return;
  const unsigned masked = owner_ == Owner::kStored ? 0 : platform::CreationMask();
  platform::SetPermissions(file_, details.unix_mode & kKeptModeBits & ~masked);
}

void LzhArchive::DecodeEntry(const ArchiveEntry& entry, MemberSink& sink,
                             std::string_view output_name) {
  const HeaderRecord& header = entry.Header;
  MemberDecode member(*this, sink, header.OriginalSize());
  StatusReason = 0;
  platform::Seek(ArchiveHandle(), entry.DataOffset);
  Status = platform::TakeIoResult();
  if (Status != kOk) {
    StatusReason = platform::FailureReason(Status);
    return;
  }
  // A sink that creates a file leaves the create's reason.
  Status = sink.Open(*this, entry, output_name);
  if (Status != kOk) return;
  RunningCrc = 0;
  Status = member.DecodeByMethod(entry, Methods(), decode_ahead_, method1_decoder_);
  // Asked at once: the close and removal below take results of their own.
  StatusReason = platform::FailureReason(Status);
  Status = sink.Close(entry, Status);
  if (StatusReason == 0) StatusReason = platform::FailureReason(Status);
  // Checked after the close: a mismatch keeps the complete, stamped file.
  if (Status == kOk && RunningCrc != header.Crc()) Status = kCrcMismatch;
}

LzhArchive::~LzhArchive() { platform::Delete(method1_decoder_); }

bool DecodesAsMethod1(const HeaderRecord& header, MethodSet set) {
  return IdentifyMethod(header, set) == Method::kLh1;
}

std::optional<long long> StoredModificationSeconds(const ArchiveEntry& entry) {
  const EntryDetails& details = entry.Details;
  if (details.has_unix_time) return details.unix_time;
  if (details.has_windows_times) return SecondsFromWindowsTime(details.windows_modified);
  const long long seconds = platform::SecondsFromDosDateTime(DosDateTime(entry.Header));
  if (seconds == -1) return std::nullopt;
  return seconds;
}

}  // namespace lzh
