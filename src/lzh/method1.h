#pragma once
// Engine-internal: method "-lh1-" (LZSS over a 4096-byte window, lengths and
// literals in an adaptive Huffman code, offsets in a fixed code).

#include <cstdint>

namespace lzh {

class LzhArchive;

// Puts the adaptive model into its initial state; run before every member.
void ResetModel();

// Decodes one member of `original_size` bytes from the archive's current
// position through InputBuffer into OutputBuffer and arc.FlushOutput.
// Preconditions: ResetModel ran, both buffers exist, the archive is at the
// member's first data byte, the output file is open. Answers 0 or the status
// that stopped decoding (a read error, or FlushOutput's answer).
std::uint16_t DecodeMethod1(LzhArchive& arc, std::int32_t original_size);

}  // namespace lzh
