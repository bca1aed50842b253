// The method table: each row's decoder is the method's own, through an
// adapter that passes the row's format parameters where it takes them.
#include "lzh/codecs/method_table.h"

#include <algorithm>

#include "lzh/codecs/method1.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh {
namespace {

std::uint16_t DecodeWithStaticHuffman(const CodecIo& io, const MethodRow& row,
                                      std::uint64_t original_size) {
  return DecodeStaticHuffman(io, *row.static_huffman, original_size);
}

// The decoders whose format has no parameters beyond the window they fix.
template <std::uint16_t (*Decode)(const CodecIo&, std::uint64_t)>
std::uint16_t DecodeOwnFormat(const CodecIo& io, const MethodRow& /*row*/,
                              std::uint64_t original_size) {
  return Decode(io, original_size);
}

// "-lh1-" for one member on its own, with a decoder of its own: as the first
// member of an archive, whose ring tail is zeros. The archive keeps one
// decoder for its members in turn instead, since the tail passes from
// member to member. The common I/O sees what the other decoders give: no
// empty flush (this decoder's last may be one) and not a byte past the
// member's size (its last match may run past it, as the format's engine
// let it).
struct CommonFlushes {
  const CodecIo* io;
  std::uint64_t left;  // bytes of the member not yet flushed
  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& error) {
    const CodecIo& io = *static_cast<CommonFlushes*>(context)->io;
    return io.Read(io.Context, buffer, capacity, error);
  }
  static std::uint16_t Flush(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    auto& flushes = *static_cast<CommonFlushes*>(context);
    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, flushes.left));
    flushes.left -= taken;
    if (taken == 0) return platform::kOk;
    return flushes.io->Flush(flushes.io->Context, bytes, taken);
  }
};

std::uint16_t DecodeMethod1Alone(const CodecIo& io, const MethodRow& /*row*/,
                                 std::uint64_t original_size) {
  // The decoder counts in 31 bits, as "-lh1-" writers do.
  if (original_size > 0x7FFFFFFF) return platform::kMemberTooLarge;
  Method1Decoder* const decoder = NewMethod1Decoder();
  if (decoder == nullptr) return platform::kOutOfMemory;
  CommonFlushes flushes{&io, original_size};
  const CodecIo common{&CommonFlushes::Read, &CommonFlushes::Flush, &flushes};
  const std::uint16_t status =
      DecodeMethod1(*decoder, common, static_cast<std::int32_t>(original_size));
  platform::Delete(decoder);
  return status;
}

constexpr std::uint32_t KiB = 1024;

// LArc's "-lz4-" and PMarc's "-pm0-" are stored. "-lh8-" is one DOS
// archiver's name for the "-lh7-" scheme.
constexpr MethodRow kRows[] = {
    {"-lh0-", MethodKind::kStored, nullptr, 0, nullptr},
    {"-lh1-", MethodKind::kMethod1, &DecodeMethod1Alone, 4 * KiB, nullptr},
    {"-lh2-", MethodKind::kDecoded, &DecodeOwnFormat<DecodeLh2>, 8 * KiB, nullptr},
    {"-lh3-", MethodKind::kDecoded, &DecodeOwnFormat<DecodeLh3>, 8 * KiB, nullptr},
    {"-lh4-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLh4Format.window, &kLh4Format},
    {"-lh5-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLh5Format.window, &kLh5Format},
    {"-lh6-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLh6Format.window, &kLh6Format},
    {"-lh7-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLh7Format.window, &kLh7Format},
    {"-lh8-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLh7Format.window, &kLh7Format},
    {"-lhx-", MethodKind::kDecoded, &DecodeWithStaticHuffman, kLhxFormat.window, &kLhxFormat},
    {"-lhd-", MethodKind::kDirectory, nullptr, 0, nullptr},
    {"-lzs-", MethodKind::kDecoded, &DecodeOwnFormat<DecodeLzs>, 2 * KiB, nullptr},
    {"-lz4-", MethodKind::kStored, nullptr, 0, nullptr},
    {"-lz5-", MethodKind::kDecoded, &DecodeOwnFormat<DecodeLz5>, 4 * KiB, nullptr},
    {"-pm0-", MethodKind::kStored, nullptr, 0, nullptr},
    {"-pm1-", MethodKind::kNotDecoded, nullptr, 0, nullptr},
    {"-pm2-", MethodKind::kNotDecoded, nullptr, 0, nullptr},
};

}  // namespace

std::span<const MethodRow> MethodTable() { return kRows; }

const MethodRow* FindMethod(std::string_view name) {
  const auto* row = std::find_if(std::begin(kRows), std::end(kRows),
                                 [&](const MethodRow& r) { return r.name == name; });
  return row == std::end(kRows) ? nullptr : row;
}

const MethodRow* FindMethodByLetter(char letter) {
  switch (letter) {
    case '0':
      return &kRows[0];
    case '1':
      return &kRows[1];
    default:
      return nullptr;
  }
}

}  // namespace lzh
