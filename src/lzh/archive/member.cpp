// Decoding of one member into a sink: the member's state (its blocks, sink
// and counts) in one object that lives as long as the decode, the one choice
// of decoder by the method table, the CRC check.
#include <algorithm>
#include <string_view>

#include "lzh/archive.h"
#include "lzh/archive/decode_ahead.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/method1.h"
#include "lzh/codecs/method_table.h"
#include "lzh/format/crc16.h"
#include "platform/status.h"

namespace lzh {
namespace {

// Every decoder's output reaches the sink, the CRC and the progress hook in
// pieces of at most this size.
constexpr std::int32_t kStoredBlock = 4096;

// Said where a delivery leaves the CRC to the one who decoded ahead.
constexpr bool kCrcTaken = true;

// The stored copy reads the archive this much at a time (one host read
// where 4 KiB reads cost sixteen) and delivers each read in 4 KiB pieces.
// Module state, as the one member at a time needs it: no allocation that
// could fail.
constexpr std::int32_t kStoredRead = 16 * kStoredBlock;
alignas(64) std::uint8_t StoredBuffer[kStoredRead];

// The row of the member's method, or null for a method the archive type
// does not decode.
const MethodRow* IdentifyMethod(const HeaderRecord& header, MethodSet set) {
  // The installer has always looked at the method letter alone.
  if (set == MethodSet::kStoredAndLh1) return FindMethodByLetter(header.MethodCharacter());
  return FindMethod(header.Method());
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
    const MethodRow* const row = IdentifyMethod(header, set);
    if (row == nullptr) return kUnknownMethod;
    switch (row->kind) {
      case MethodKind::kStored:
        return CopyStored(entry.Details.large_sizes
                              ? entry.Details.large_original_size
                              : static_cast<std::uint64_t>(std::max(header.OriginalSize(), 0)));
      case MethodKind::kDirectory:
        return kOk;
      case MethodKind::kMethod1: {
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
      case MethodKind::kDecoded:
        if (ahead != nullptr) {
          if (const DecodedAhead* done = ahead->Take(entry)) return DeliverChunks(*done);
        }
        return row->decode(codec, *row, size);
      case MethodKind::kNotDecoded:
        break;
    }
    return kUnknownMethod;
  }

 private:
  // 64-bit: a host tool's stored member can be larger than 4 GiB.
  std::uint16_t CopyStored(std::uint64_t size) {
    while (size > 0) {
      const auto n =
          static_cast<std::int32_t>(std::min(size, static_cast<std::uint64_t>(kStoredRead)));
      size -= static_cast<std::uint64_t>(n);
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
      status = Deliver(bytes, static_cast<std::uint16_t>(done.blocks[i]), kCrcTaken);
      bytes += done.blocks[i];
    }
    TakeCrcOf(done, status);
    KeepRingTailOf(method1, bytes, static_cast<std::uint64_t>(bytes - done.bytes));
    return status;
  }

  // The other decoders' chunks, each in pieces as FlushCodecOutput cuts
  // them.
  std::uint16_t DeliverChunks(const DecodedAhead& done) {
    const std::uint8_t* bytes = done.bytes;
    std::uint16_t status = kOk;
    for (std::uint32_t i = 0; i < done.block_count && status == kOk; ++i) {
      status = DeliverInPieces(bytes, done.blocks[i], kCrcTaken);
      bytes += done.blocks[i];
    }
    TakeCrcOf(done, status);
    return status;
  }

  // The worker took the CRC of the whole member; a delivery that stopped
  // leaves the CRC of what reached the sink, the failed piece included, as
  // a decode in turn would.
  void TakeCrcOf(const DecodedAhead& done, std::uint16_t status) {
    if (status == kOk) {
      arc_.RunningCrc = done.crc;
    } else if (taken_end_ != nullptr) {
      UpdateCrc16(arc_.RunningCrc, {done.bytes, static_cast<std::size_t>(taken_end_ - done.bytes)});
    }
  }

  std::uint16_t DeliverInPieces(const std::uint8_t* bytes, std::uint32_t count,
                                bool crc_taken = false) {
    while (count > 0) {
      const auto piece = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(count, static_cast<std::uint32_t>(kStoredBlock)));
      const std::uint16_t status = Deliver(bytes, piece, crc_taken);
      if (status != kOk) return status;
      bytes += piece;
      count -= piece;
    }
    return kOk;
  }

  // Every decoder delivers here, a block at a time: CRC, sink, count,
  // Progress.
  // Members decoded ahead come with their CRC (kCrcTaken).
  std::uint16_t Deliver(const std::uint8_t* bytes, std::uint16_t count, bool crc_taken = false) {
    if (crc_taken) {
      taken_end_ = bytes + count;
    } else {
      UpdateCrc16(arc_.RunningCrc, {bytes, count});
    }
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
  const std::uint8_t* taken_end_ = nullptr;  // past the last byte delivered from ahead
};

}  // namespace

void LzhArchive::DecodeEntry(const ArchiveEntry& entry, MemberSink& sink,
                             std::string_view output_name) {
  const HeaderRecord& header = entry.Header;
  MemberDecode member(*this, sink, header.OriginalSize());
  StatusReason = 0;
  // Its record holds no size the decoders could count to.
  if (entry.Details.too_large) {
    Status = platform::kMemberTooLarge;
    return;
  }
  platform::SeekFar(ArchiveHandle(), entry.DataOffset);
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

const MethodRow* DecodingRow(const HeaderRecord& header, MethodSet set) {
  return IdentifyMethod(header, set);
}

}  // namespace lzh
