// Writing archives. A member's header holds its packed size and CRC, known
// only after the data: the data is written first, behind room left for the
// header, and the header is put in front of it afterwards.
#include "lzh/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lzh/archive.h"
#include "lzh/encoder.h"
#include "lzh/format/crc16.h"
#include "lzh/static_huffman_encoder.h"
#include "lzh/write/member_header.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint32_t kCopyBlock = 64 * 1024;
constexpr std::uint64_t kLargest32 = 0xFFFFFFFFu;
// The reader's walk keeps sizes below 2^62 (no position sum can wrap
// there) and takes a header with a larger one for damage.
constexpr std::uint64_t kLargestReadSize = std::uint64_t{1} << 62;

// The source and sink of the encoder: the member's bytes in, counted so
// that a file that grows while it is read is caught, the archive out.
struct PackingIo {
  const MemberSource* source;
  const ArchiveSink* sink;
  std::uint64_t expected;
  std::uint64_t read = 0;
  std::uint16_t crc = 0;  // of what was read, for a member stored
};

// Reads no more than one byte past the expected size: that byte is enough
// to tell that the file grew, and a file that keeps growing (a log) is
// never followed further.
std::uint32_t ReadMember(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& io = *static_cast<PackingIo*>(context);
  const std::uint64_t room = io.expected - std::min(io.read, io.expected) + 1;
  const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, room));
  const std::uint32_t count = io.source->Read(io.source->Context, buffer, asked, error);
  io.read += count;
  if (error == kOk && io.read > io.expected) {
    error = kSizeChanged;
    return 0;
  }
  return count;
}

std::uint16_t WriteArchive(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  const ArchiveSink& sink = *static_cast<PackingIo*>(context)->sink;
  return sink.Write(sink.Context, bytes, count);
}

bool FallsBackToStored(PackMethod method) {
  return method != PackMethod::kLh1 && method != PackMethod::kLh0;
}

void SetMethod(WrittenMember& written, char letter) {
  std::memcpy(written.method, "-lh0-", 5);
  written.method[3] = letter;
}

char MethodLetter(PackMethod method) {
  switch (method) {
    case PackMethod::kLh5:
      return '5';
    case PackMethod::kLh6:
      return '6';
    case PackMethod::kLh7:
      return '7';
    case PackMethod::kLh0:
      return '0';
    case PackMethod::kAuto:
    case PackMethod::kLh1:
      break;
  }
  return '1';
}

EncodeResult Encode(PackMethod method, const EncoderIo& io, std::uint64_t limit) {
  switch (method) {
    case PackMethod::kLh5:
      return EncodeStaticHuffman(io, StaticHuffmanMethod::kLh5, limit);
    case PackMethod::kLh6:
      return EncodeStaticHuffman(io, StaticHuffmanMethod::kLh6, limit);
    case PackMethod::kLh7:
      return EncodeStaticHuffman(io, StaticHuffmanMethod::kLh7, limit);
    case PackMethod::kAuto:
    case PackMethod::kLh1:
    case PackMethod::kLh0:
      break;
  }
  return EncodeMethod1(io, limit);
}

// The largest packed size the member's header can state.
std::uint64_t PackedSizeLimit(const MemberInfo& info, std::uint32_t header_size) {
  if (info.level == 2) {
    return write::NeedsLargeSizes(info.expected_size) ? kLargestReadSize - 1 : kLargest32;
  }
  // A level-1 packed size counts the records too.
  return info.level == 1 ? kLargest32 - header_size : kLargest32;
}

// The stored path's length as a reader holds it (kLongestLeveledPath at
// most): a directory's record ends in one more 0xFF, a link's name has
// "|target" with it.
std::size_t LengthOfPath(const MemberInfo& info) {
  if (info.kind == MemberKind::kDirectory) return info.name.size() + 1;
  if (info.kind == MemberKind::kSymbolicLink) return info.name.size() + 1 + info.link_target.size();
  return info.name.size();
}

// Whether every byte of the path means what the writer means by it: no
// NUL (readers end a name there, an Amiga comment follows); no "/", which
// every reader takes for a separator; at levels 1 and 2 no 0xFF inside a
// component, which directory records separate with. A link's target has
// no NUL or 0xFF (read as "/") either.
bool PathBytesAreSound(const MemberInfo& info) {
  const auto separator = static_cast<char>(info.separator);
  for (const char c : info.name) {
    if (c == '\0' || c == '/') return false;
    if (info.level > 0 && c == '\xFF' && c != separator) return false;
  }
  if (info.kind != MemberKind::kSymbolicLink) return true;
  return info.link_target.find_first_of(std::string_view("\0\xFF", 2)) == std::string_view::npos;
}

}  // namespace

std::uint16_t CheckMember(const MemberInfo& info) {
  if (info.level > 2) return kBadMemberName;
  const bool file = info.kind == MemberKind::kFile;
  if (info.level == 0) {
    // The level-0 header has no room for a mode: only files, as the
    // installer reads them.
    if (!file || info.name.empty() || info.name.size() > kLongestLevel0Name) return kBadMemberName;
  } else if (info.name.empty() || LengthOfPath(info) > kLongestLeveledPath ||
             (info.kind == MemberKind::kSymbolicLink && info.link_target.empty())) {
    return kBadMemberName;
  }
  const bool known_separator = info.separator == kBackslashSeparator ||
                               (info.level > 0 && info.separator == kRecordSeparator);
  if (!known_separator) return kBadMemberName;
  const auto separator = static_cast<char>(info.separator);
  if (info.name.front() == separator || info.name.back() == separator) return kBadMemberName;
  if (!PathBytesAreSound(info)) return kBadMemberName;
  if (file && info.level < 2 && info.expected_size > kLargest32) return kMemberTooLarge;
  if (file && info.expected_size >= kLargestReadSize) return kMemberTooLarge;
  return kOk;
}

std::uint16_t ArchiveWriter::Store(const MemberInfo& info, const MemberSource& source,
                                   std::uint64_t data_at, WrittenMember& written) {
  std::uint16_t status = source.Rewind(source.Context);
  if (status == kOk) status = sink_.Seek(sink_.Context, data_at);
  if (status != kOk) return status;
  auto* block = static_cast<std::uint8_t*>(platform::Allocate(kCopyBlock));
  if (block == nullptr) return kOutOfMemory;
  PackingIo io{&source, &sink_, info.expected_size};
  for (;;) {
    const std::uint32_t count = ReadMember(&io, block, kCopyBlock, status);
    if (status != kOk || count == 0) break;
    UpdateCrc16(io.crc, {block, count});
    status = sink_.Write(sink_.Context, block, count);
    if (status != kOk) break;
  }
  platform::Release(block);
  if (status != kOk) return status;
  SetMethod(written, '0');
  written.packed_size = written.original_size = io.read;
  written.crc = io.crc;
  return kOk;
}

// Packs the member behind its header's room; kPackedLimitReached when it
// would not come out within `packed_limit`.
std::uint16_t ArchiveWriter::Pack(const MemberInfo& info, const MemberSource& source,
                                  PackMethod method, std::uint64_t data_at,
                                  std::uint64_t packed_limit, WrittenMember& written) {
  if (const std::uint16_t status = sink_.Seek(sink_.Context, data_at); status != kOk) return status;
  PackingIo context{&source, &sink_, info.expected_size};
  const EncoderIo io{&ReadMember, &WriteArchive, &context};
  const EncodeResult result = Encode(method, io, packed_limit);
  if (result.status != kOk) return result.status;
  SetMethod(written, MethodLetter(method));
  written.packed_size = result.packed_size;
  written.original_size = result.original_size;
  written.crc = result.crc;
  return kOk;
}

std::uint16_t ArchiveWriter::PutHeader(const MemberInfo& info, const WrittenMember& written) {
  write::HeaderBytes header;
  write::BuildHeader(info, written, header);
  std::uint16_t status = sink_.Seek(sink_.Context, end_);
  if (status == kOk) {
    status =
        sink_.Write(sink_.Context, header.bytes.data(), static_cast<std::uint32_t>(header.length));
  }
  return status;
}

std::uint16_t ArchiveWriter::AddMember(const MemberInfo& info, const MemberSource& source,
                                       PackMethod method, WrittenMember* written_out) {
  if (const std::uint16_t status = CheckMember(info); status != kOk) return status;
  WrittenMember written;
  if (info.kind != MemberKind::kFile) std::memcpy(written.method, "-lhd-", 5);
  {
    write::HeaderBytes room;
    write::BuildHeader(info, written, room);
    written.header_size = static_cast<std::uint32_t>(room.length);
  }
  const std::uint64_t data_at = end_ + written.header_size;

  if (info.kind == MemberKind::kFile) {
    const std::uint64_t header_limit = PackedSizeLimit(info, written.header_size);
    // Packing stops once it is no gain where the method falls back to
    // storing; a forced method only where the header could not state it.
    const bool fallback = FallsBackToStored(method);
    const std::uint64_t limit = fallback && info.expected_size > 0
                                    ? std::min(info.expected_size - 1, header_limit)
                                    : header_limit;
    std::uint16_t status = kPackedLimitReached;
    if (method != PackMethod::kLh0 && (info.expected_size > 0 || !fallback)) {
      status = Pack(info, source, method, data_at, limit, written);
    }
    if (status == kPackedLimitReached && (fallback || method == PackMethod::kLh0)) {
      status = Store(info, source, data_at, written);
    } else if (status == kPackedLimitReached) {
      status = kMemberTooLarge;
    }
    if (status != kOk) return status;
    if (written.original_size != info.expected_size) return kSizeChanged;
    if (written.packed_size > header_limit) return kMemberTooLarge;
  }
  std::uint16_t status = PutHeader(info, written);
  if (status != kOk) return status;
  end_ = data_at + written.packed_size;
  if (written_out != nullptr) *written_out = written;
  return kOk;
}

std::uint16_t ArchiveWriter::CopyMember(const MemberSource& source, std::uint64_t length) {
  std::uint16_t status = sink_.Seek(sink_.Context, end_);
  if (status != kOk) return status;
  auto* block = static_cast<std::uint8_t*>(platform::Allocate(kCopyBlock));
  if (block == nullptr) return kOutOfMemory;
  std::uint64_t left = length;
  while (left > 0 && status == kOk) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kCopyBlock));
    const std::uint32_t count = source.Read(source.Context, block, asked, status);
    if (status != kOk) break;
    if (count == 0) {
      status = kShortRead;
      break;
    }
    status = sink_.Write(sink_.Context, block, count);
    left -= count;
  }
  platform::Release(block);
  if (status == kOk) end_ += length;
  return status;
}

std::uint16_t ArchiveWriter::Finish() {
  const std::uint8_t end_marker = 0;
  std::uint16_t status = sink_.Seek(sink_.Context, end_);
  if (status == kOk) status = sink_.Write(sink_.Context, &end_marker, 1);
  if (status == kOk) ++end_;
  return status;
}

}  // namespace lzh
