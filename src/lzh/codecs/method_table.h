#pragma once
// Every method the engine knows, in one table: the name a header stores,
// what it is, the decoder that reads it and that decoder's format
// parameters. The walk, the decode of a member, the listing and the tests
// read it; a new method is a decoder file and a row here.

#include <cstdint>
#include <span>
#include <string_view>

#include "lzh/codecs/codecs.h"
#include "lzh/codecs/static_huffman.h"

namespace lzh {

// What a member's data is, as the archive decodes it.
enum class MethodKind {
  kStored,      // copied as it is
  kDirectory,   // no data: the member stands for a directory
  kMethod1,     // "-lh1-": the archive keeps its decoder for the members in turn
  kDecoded,     // through the row's decoder
  kNotDecoded,  // written by archivers, but undescribed: fails as unknown
};

struct MethodRow;
// A row's decoder: makes `original_size` bytes through `io` (codecs.h).
using MethodDecoder = std::uint16_t (*)(const CodecIo& io, const MethodRow& row,
                                        std::uint64_t original_size);

struct MethodRow {
  std::string_view name;  // as the header stores it: "-lh5-"
  MethodKind kind;
  // kDecoded and kMethod1 (a member on its own, as an archive's first);
  // null otherwise.
  MethodDecoder decode;
  // The sliding window's size in bytes; 0 for a method without one.
  std::uint32_t window;
  // The static-Huffman family's parameters; null for the other methods.
  const StaticHuffmanFormat* static_huffman;
};

// Every row, in the order archivers number their methods.
std::span<const MethodRow> MethodTable();

// The row of the method a header names, or null for a name no archiver
// writes.
const MethodRow* FindMethod(std::string_view name);

// The installer's rule, as it has always read a method: the letter at the
// method's fourth place alone, '0' stored and '1' "-lh1-"; null otherwise.
const MethodRow* FindMethodByLetter(char letter);

}  // namespace lzh
