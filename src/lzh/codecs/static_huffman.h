#pragma once
// Engine-internal: the static-Huffman LZSS methods "-lh4-" .. "-lh7-" and
// "-lhx-", one decoder told apart only by window size and position code.
// The stream is a sequence of blocks, each opening with the symbol count and
// three canonical codes (code lengths, literals/lengths, positions) for the
// symbols that follow.

#include <cstdint>

#include "lzh/codecs/codecs.h"

namespace lzh {

struct StaticHuffmanFormat {
  std::uint32_t window;          // bytes; a power of two
  unsigned window_bits;          // log2(window): positions need up to this many bits
  unsigned position_symbols;     // entries of the position code's length table
  unsigned position_count_bits;  // width of that table's entry count
};

inline constexpr StaticHuffmanFormat kLh4Format{4096, 12, 14,
                                                4};  // the -lh5- code, half its window
inline constexpr StaticHuffmanFormat kLh5Format{8192, 13, 14, 4};
inline constexpr StaticHuffmanFormat kLh6Format{32768, 15, 16, 5};
inline constexpr StaticHuffmanFormat kLh7Format{65536, 16, 17, 5};
// Written with a 512 KiB window and 20 position symbols; a 1 MiB window with
// one more symbol reads that and the larger form that has been described.
inline constexpr StaticHuffmanFormat kLhxFormat{1u << 20, 20, 21, 5};

// Decodes one member as codecs.h describes. Damaged data here: a code table
// that is over-subscribed, incomplete or too long, a position beyond the
// window, a block of more symbols than the member has bytes left.
std::uint16_t DecodeStaticHuffman(const CodecIo& io, const StaticHuffmanFormat& format,
                                  std::uint64_t original_size);

}  // namespace lzh
