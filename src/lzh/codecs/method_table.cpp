// The method table: each row's decoder is the method's own, through an
// adapter that passes the row's format parameters where it takes them.
#include "lzh/codecs/method_table.h"

#include <algorithm>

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

constexpr std::uint32_t KiB = 1024;

// LArc's "-lz4-" and PMarc's "-pm0-" are stored. "-lh8-" is one DOS
// archiver's name for the "-lh7-" scheme.
constexpr MethodRow kRows[] = {
    {"-lh0-", MethodKind::kStored, nullptr, 0, nullptr},
    {"-lh1-", MethodKind::kMethod1, nullptr, 4 * KiB, nullptr},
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
