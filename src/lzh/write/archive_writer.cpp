// Writing archives. A member's header holds its packed size and CRC, known
// only after the data: the data is written first, behind room left for the
// header, and the header is put in front of it afterwards.
#include "lzh/archive_writer.h"

#include <cstring>

#include "lzh/archive.h"
#include "lzh/encoder.h"
#include "lzh/format/crc16.h"
#include "lzh/format/header_layout.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint8_t kAttributeArchive = 0x20;
constexpr std::uint32_t kLargestSize = 0x7FFFFFFF;
constexpr std::uint32_t kStoreBlock = 32 * 1024;

// The name length byte, the name and the CRC follow the fixed 21 bytes; the
// header size byte counts everything after the first two bytes.
constexpr std::uint32_t HeaderLength(std::size_t name_length) {
  return static_cast<std::uint32_t>(HeaderRecord::kFixedPart + name_length + 2);
}

void PutWord(HeaderRecord& header, std::size_t at, std::uint16_t value) {
  layout::PutLittle(header.bytes, at, value, 2);
}

void PutLong(HeaderRecord& header, std::size_t at, std::uint32_t value) {
  layout::PutLittle(header.bytes, at, value, 4);
}

// The source and sink of the encoder: the member's bytes in, the archive out.
struct PackingIo {
  const MemberSource* source;
  const ArchiveSink* sink;
};

std::uint32_t ReadMember(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  const MemberSource& source = *static_cast<PackingIo*>(context)->source;
  return source.Read(source.Context, buffer, capacity, error);
}

std::uint16_t WriteArchive(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  const ArchiveSink& sink = *static_cast<PackingIo*>(context)->sink;
  return sink.Write(sink.Context, bytes, count);
}

}  // namespace

HeaderRecord BuildHeader(const MemberInfo& info, char method, std::uint32_t packed_size,
                         std::uint32_t original_size, std::uint16_t crc) {
  HeaderRecord header;
  const std::size_t name_length = info.name.size();
  header.bytes[layout::kHeaderSize] =
      static_cast<std::uint8_t>(HeaderLength(name_length) - layout::kBytesBeforeCounted);
  std::memcpy(&header.bytes[layout::kMethod], "-lh", 3);
  header.bytes[layout::kMethod + 3] = static_cast<std::uint8_t>(method);
  header.bytes[layout::kMethod + 4] = '-';
  PutLong(header, layout::kPackedSize, packed_size);
  PutLong(header, layout::kOriginalSize, original_size);
  PutWord(header, layout::kFileTime, info.dos_time);
  PutWord(header, layout::kFileDate, info.dos_date);
  header.bytes[layout::kAttribute] = kAttributeArchive;
  header.bytes[layout::kLevel] = 0;
  header.bytes[layout::kNameLength] = static_cast<std::uint8_t>(name_length);
  std::memcpy(&header.bytes[HeaderRecord::kNameOffset], info.name.data(), name_length);
  PutWord(header, HeaderRecord::kCrcOffset, crc);
  header.bytes[layout::kHeaderSum] = HeaderChecksum(header);
  return header;
}

std::uint16_t ArchiveWriter::Store(const MemberSource& source, std::uint32_t data_at,
                                   std::uint32_t& size, std::uint16_t& crc) {
  std::uint16_t status = source.Rewind(source.Context);
  if (status == kOk) status = sink_.Seek(sink_.Context, data_at);
  if (status != kOk) return status;
  auto* block = static_cast<std::uint8_t*>(platform::Allocate(kStoreBlock));
  if (block == nullptr) return kOutOfMemory;
  size = 0;
  crc = 0;
  for (;;) {
    const std::uint32_t count = source.Read(source.Context, block, kStoreBlock, status);
    if (status != kOk || count == 0) break;
    if (count > kLargestSize - size) {
      status = kMemberTooLarge;
      break;
    }
    UpdateCrc16(crc, {block, count});
    status = sink_.Write(sink_.Context, block, count);
    if (status != kOk) break;
    size += count;
  }
  platform::Release(block);
  return status;
}

std::uint16_t ArchiveWriter::AddMember(const MemberInfo& info, const MemberSource& source,
                                       PackMethod method, HeaderRecord* written) {
  if (info.name.empty() || info.name.size() > HeaderRecord::kMaxName) return kBadMemberName;
  if (info.expected_size > kLargestSize) return kMemberTooLarge;
  const std::uint32_t header_at = end_;
  const std::uint32_t data_at = header_at + HeaderLength(info.name.size());
  if (data_at > kLargestSize) return kArchiveTooLarge;

  char method_character = '0';
  std::uint32_t packed_size = 0;
  std::uint32_t original_size = 0;
  std::uint16_t crc = 0;
  bool stored = method == PackMethod::kLh0;
  if (!stored) {
    std::uint16_t status = sink_.Seek(sink_.Context, data_at);
    if (status != kOk) return status;
    // Auto stops packing once it is no gain; an explicit -lh1- only where
    // the archive would outgrow what the engine can read.
    const std::uint64_t limit = method == PackMethod::kAuto && info.expected_size > 0
                                    ? info.expected_size - 1u
                                    : kLargestSize - data_at;
    PackingIo context{&source, &sink_};
    const EncoderIo io{&ReadMember, &WriteArchive, &context};
    const EncodeResult result = EncodeMethod1(io, limit);
    status = result.status;
    if (status == kPackedLimitReached) {
      if (method != PackMethod::kAuto) return kArchiveTooLarge;
      stored = true;
    } else if (status != kOk) {
      return status;
    } else if (result.original_size > kLargestSize) {
      return kMemberTooLarge;
    } else {
      method_character = '1';
      packed_size = static_cast<std::uint32_t>(result.packed_size);
      original_size = static_cast<std::uint32_t>(result.original_size);
      crc = result.crc;
      // The file may have changed size since it was measured.
      if (method == PackMethod::kAuto && packed_size >= original_size) stored = true;
    }
  }
  if (stored) {
    method_character = '0';
    const std::uint16_t status = Store(source, data_at, original_size, crc);
    if (status != kOk) return status;
    packed_size = original_size;
  }
  if (packed_size > kLargestSize - data_at) return kArchiveTooLarge;

  const HeaderRecord header = BuildHeader(info, method_character, packed_size, original_size, crc);
  const std::uint32_t name_end =
      static_cast<std::uint32_t>(HeaderRecord::kNameOffset + info.name.size());
  std::uint16_t status = sink_.Seek(sink_.Context, header_at);
  if (status == kOk) status = sink_.Write(sink_.Context, header.bytes.data(), name_end);
  if (status == kOk)
    status = sink_.Write(sink_.Context, &header.bytes[HeaderRecord::kCrcOffset], 2);
  end_ = data_at + packed_size;
  if (status == kOk) status = sink_.Seek(sink_.Context, end_);
  if (status == kOk && written != nullptr) *written = header;
  return status;
}

std::uint16_t ArchiveWriter::Finish() {
  const std::uint8_t end_marker = 0;
  const std::uint16_t status = sink_.Write(sink_.Context, &end_marker, 1);
  if (status == kOk) ++end_;
  return status;
}

}  // namespace lzh
