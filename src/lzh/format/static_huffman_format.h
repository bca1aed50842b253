#pragma once
// The static-Huffman methods' block format ("-lh4-".."-lh8-", "-lhx-"),
// stated once for the decoder (codecs/static_huffman.cpp) and the encoder
// (codecs/static_huffman_codes.h): each block's symbol count, its
// code-length code and the character/length alphabet. The window and the
// position alphabet differ by method (StaticHuffmanFormat).

namespace lzh::static_huffman {

inline constexpr unsigned kCharSymbols = 510;  // 256 literals, lengths 3..256
inline constexpr unsigned kCharCountBits = 9;
inline constexpr unsigned kLengthSymbols = 19;  // the code-length code
inline constexpr unsigned kLengthCountBits = 5;
// After the third code-length length a 2-bit count of zero lengths follows.
inline constexpr unsigned kLengthZeroRunAt = 3;
inline constexpr unsigned kFirstMatchSymbol = 256;
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kLengthBias = kFirstMatchSymbol - kMinMatch;  // 253
inline constexpr unsigned kLongestCode = 16;

}  // namespace lzh::static_huffman
