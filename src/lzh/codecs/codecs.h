#pragma once
// Engine-internal: what every decoder reads from and writes to (CodecIo),
// and the pure decoders of the methods beyond "-lh0-"/"-lh1-" ("-lh1-" has
// its own header, method1.h, the static-Huffman family static_huffman.h).
// Every Read and Flush moves a block, never a byte, so a plain function
// pointer costs nothing.
//
// Each decoder below makes exactly `original_size` bytes, handed to io.Flush in
// chunks, and never one more; a member of size 0 reads and flushes nothing.
// Each answers 0, kOutOfMemory, kShortRead (the data ends well before the
// member does), kDamagedData for data that no writer makes, or the status of a failed read or
// flush. The caller checks the member's CRC.

#include <cstdint>

namespace lzh {

struct CodecIo {
  // Reads up to `capacity` compressed bytes into `buffer` and answers how many
  // came (0 at the end of the member's data); a failure stores its non-zero
  // status in `error`.
  std::uint32_t (*Read)(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                        std::uint16_t& error);
  // Consumes `count` decoded bytes at `bytes`, which stay valid only for the
  // call; answers 0 to go on, or the status that stops decoding. `count` is
  // never 0 but in the last flush of "-lh1-" (method1.h).
  std::uint16_t (*Flush)(void* context, const std::uint8_t* bytes, std::uint32_t count);
  void* Context;
};

// "-lh2-": LZSS over 8 KiB, both literals/lengths and positions in
// adaptive Huffman codes.
std::uint16_t DecodeLh2(const CodecIo& io, std::uint64_t original_size);
// "-lh3-": LZSS over 8 KiB, static Huffman blocks of the early form.
std::uint16_t DecodeLh3(const CodecIo& io, std::uint64_t original_size);
// "-lzs-": LArc's LZSS over 2 KiB with fixed-width fields.
std::uint16_t DecodeLzs(const CodecIo& io, std::uint64_t original_size);
// "-lz5-": LZSS over 4 KiB with flag bytes. (LArc's "-lz4-" is stored.)
std::uint16_t DecodeLz5(const CodecIo& io, std::uint64_t original_size);

}  // namespace lzh
