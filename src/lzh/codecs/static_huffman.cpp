// The static-Huffman block decoder. Symbols 0..255 are literals, 256..509
// matches of length symbol - 253; a match's position symbol p gives the
// distance's highest set bit, the p - 1 bits below it follow plainly.
#include "lzh/codecs/static_huffman.h"

#include <algorithm>
#include <cstring>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/huffman_table.h"
#include "lzh/codecs/sliding_window.h"
#include "lzh/format/static_huffman_format.h"
#include "platform/status.h"

namespace lzh {
namespace {

using static_huffman::kCharCountBits;
using static_huffman::kCharSymbols;
using static_huffman::kFirstMatchSymbol;
using static_huffman::kLengthBias;
using static_huffman::kLengthCountBits;
using static_huffman::kLengthSymbols;
using static_huffman::kLengthZeroRunAt;
// What a reader takes: the 1 MiB window's 21 position symbols at most.
constexpr unsigned kMostPositionSymbols = 21;

constexpr unsigned kCharPrimaryBits = 11;
constexpr unsigned kPositionPrimaryBits = 8;
constexpr unsigned kSmallPrimaryBits = 8;  // the code-length code
constexpr std::uint32_t kInputBlock = 16 * 1024;
constexpr std::uint32_t kLongestMatch = kCharSymbols - 1 - kLengthBias;
static_assert(kLongestMatch <= SlidingWindow::kLongestMatch);

// A position entry: the bits it consumes, its code and the plain bits below
// the distance's highest bit together, in bits 0-5; its code's own length in
// bits 8-12; and in bits 16-63 what those bits, read as one number, lack of
// the copy's distance (signed, and only ever needed modulo 2^32). Or (kLink)
// the offset of a second table in bits 16-31 and its index width in bits 8-12.
struct PositionLayout {
  using Entry = std::uint64_t;
  static constexpr Entry kLink = 0x40;

  static Entry Leaf(unsigned symbol, unsigned code, unsigned length) {
    const unsigned plain = symbol >= 2 ? symbol - 1 : 0;
    const std::uint64_t base = symbol >= 2 ? std::uint64_t{1} << plain : symbol;
    const std::uint64_t bias = base + 1 - (std::uint64_t{code} << plain);  // wraps: signed
    return bias << 16 | Entry{length} << 8 | (length + plain);
  }
  static Entry Link(unsigned offset, unsigned width) {
    return kLink | Entry{offset} << 16 | Entry{width} << 8;
  }
  static unsigned LinkOffset(Entry link) { return (link >> 16) & 0xFFFF; }
  static unsigned LinkWidth(Entry link) { return (link >> 8) & 31; }
  static unsigned Taken(Entry entry) { return entry & 63; }
  static unsigned CodeLength(Entry entry) { return (entry >> 8) & 31; }
  static std::uint64_t Bias(Entry entry) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(entry) >> 16);
  }
};

// A character entry, which for most matches holds the position code after
// it as well, so that one lookup decodes a whole step:
//   bits 0-5    the bits the step takes
//   bits 6-14   the bytes it yields: 1 or 2 literals, or a match's length
//   bits 18-19  the symbols it decodes: 1, or 2 for two literals
//   bit 20      kLong: a match of more than 32 bytes
//   bit 21      kRefillAfter: a step that takes more than kMostTakenAhead
//   bits 24-39  the literals (a second one only where both codes fit)
//   bits 24-55  for a match: the distance's bias, as in PositionLayout, over
//               all the bits taken (modulo 2^32, which is all it needs)
//   bit 63      kMatch, where one shift makes it a mask
// kNeedsPosition: a match whose position code did not fit; the bits are its
// character code's alone. kLink: the offset of a second table in bits 24-39
// and its index width in bits 0-5 (its entries are literals and matches that
// need their position).
struct CharLayout {
  using Entry = std::uint64_t;
  static constexpr Entry kNeedsPosition = Entry{1} << 16;
  static constexpr Entry kLink = Entry{1} << 17;
  static constexpr Entry kLong = Entry{1} << 20;
  static constexpr Entry kRefillAfter = Entry{1} << 21;
  static constexpr Entry kMatch = Entry{1} << 63;
  static constexpr Entry kBytesAndKind = 0x1FF << 6 | Entry{3} << 18 | kLong | kMatch;

  static Entry Leaf(unsigned symbol, unsigned /*code*/, unsigned length) {
    if (symbol < kFirstMatchSymbol) return Entry{symbol} << 24 | 1u << 18 | 1u << 6 | length;
    const unsigned bytes = symbol - kLengthBias;
    return kMatch | kNeedsPosition | (bytes > 32 ? kLong : 0) | 1u << 18 | bytes << 6 | length;
  }
  static Entry Link(unsigned offset, unsigned width) { return kLink | Entry{offset} << 24 | width; }
  static unsigned LinkOffset(Entry link) { return (link >> 24) & 0xFFFF; }
  static unsigned LinkWidth(Entry link) { return link & 63; }
  static unsigned Taken(Entry entry) { return entry & 63; }
  static unsigned Bytes(Entry entry) { return (entry >> 6) & 0x1FF; }
  static unsigned Symbols(Entry entry) { return (entry >> 18) & 3; }
  static unsigned Literal(Entry entry) { return (entry >> 24) & 0xFF; }
  static bool IsLiteral(Entry entry) { return (entry & (kMatch | kLink)) == 0; }
  static std::uint32_t Bias(Entry entry) { return static_cast<std::uint32_t>(entry >> 24); }
  // A match whose `taken` bits (its character code, `code`, of `length`
  // bits, then a position code and its plain bits) decode by `position`.
  static Entry WithPosition(Entry match, std::uint64_t code, unsigned length,
                            PositionLayout::Entry position) {
    const unsigned position_bits = PositionLayout::Taken(position);
    const std::uint64_t bias = PositionLayout::Bias(position) - (code << position_bits);
    return (match & kBytesAndKind) | (bias & 0xFFFFFFFF) << 24 | (length + position_bits);
  }
};

// Holds everything a member needs but the window, in one allocation.
struct Tables {
  std::uint64_t chars[HuffmanTableEntries(kCharSymbols, kCharPrimaryBits)];
  std::uint64_t positions[HuffmanTableEntries(kMostPositionSymbols, kPositionPrimaryBits)];
  std::uint32_t lengths[HuffmanTableEntries(kLengthSymbols, kSmallPrimaryBits)];
  std::uint8_t code_lengths[kCharSymbols];
  std::uint8_t literal_lengths[256];  // of the character code: what a pair's first takes
  std::uint8_t input[kInputBlock];
};

// Once a block's codes are known, its primary character entries are made to
// decode as much as fits: a literal whose code leaves room for the code of
// another literal after it yields both, and a match whose position code
// follows within the entry's bits gives its distance too.
void JoinCodes(Tables& t) {
  constexpr unsigned kMask = (1u << kCharPrimaryBits) - 1;
  static_assert(kPositionPrimaryBits <= kCharPrimaryBits);
  std::uint64_t* const chars = t.chars;
  for (unsigned i = 0; i <= kMask; ++i) {
    const std::uint64_t first = chars[i];  // as built: entry i changes only here
    const unsigned first_bits = CharLayout::Taken(first);
    const unsigned rest = (i << first_bits) & kMask;       // the bits after its code, known for
    const unsigned known = kCharPrimaryBits - first_bits;  // this many
    // Of a later entry only the first literal is looked at, which this
    // loop leaves as it was.
    const std::uint64_t second = chars[rest];
    const unsigned second_literal = CharLayout::Literal(second);
    const unsigned both = first_bits + t.literal_lengths[second_literal];
    const bool pair =
        CharLayout::IsLiteral(first) && CharLayout::IsLiteral(second) && both <= kCharPrimaryBits;
    const std::uint64_t paired =
        (first & 0xFF000000) | std::uint64_t{second_literal} << 32 | 2u << 18 | 2u << 6 | both;
    const std::uint64_t position = t.positions[rest >> (kCharPrimaryBits - kPositionPrimaryBits)];
    const bool whole =
        ((first & (CharLayout::kNeedsPosition | CharLayout::kLink)) == CharLayout::kNeedsPosition) &
        ((position & PositionLayout::kLink) == 0) & (PositionLayout::CodeLength(position) <= known);
    const std::uint64_t with_position =
        CharLayout::WithPosition(first, i >> known, first_bits, position);
    chars[i] = pair ? paired : whole ? with_position : first;
  }
}

// The code-length code and the position code share one layout: a count, then
// that many lengths of 3 bits with longer ones continued in unary. `usable`
// symbols (up to `symbols`) may have a code; the rest are damage. False for
// damage, else the lengths are in t.code_lengths (or `only` names the one
// symbol of a code of no bits).
bool ReadSmallCodeLengths(BitReader& bits, Tables& t, unsigned symbols, unsigned usable,
                          unsigned count_bits, unsigned zero_run_at, int& only) {
  only = -1;
  const unsigned n = bits.Read(count_bits);
  if (n == 0) {
    only = static_cast<int>(bits.Read(count_bits));
    return static_cast<unsigned>(only) < usable;
  }
  if (n > symbols) return false;
  std::uint8_t* const len = t.code_lengths;
  std::memset(len, 0, symbols);
  for (unsigned i = 0; i < n;) {
    unsigned length = bits.Read(3);
    if (length == 7) {
      while (bits.Read(1) != 0) {
        if (++length > kLongestCode) return false;
      }
    }
    if (i >= usable && length != 0) return false;
    len[i++] = static_cast<std::uint8_t>(length);
    if (i == zero_run_at) {
      i += bits.Read(2);  // those lengths are already 0
      if (i > symbols) return false;
    }
  }
  return true;
}

bool ReadLengthCode(BitReader& bits, Tables& t) {
  int only = 0;
  if (!ReadSmallCodeLengths(bits, t, kLengthSymbols, kLengthSymbols, kLengthCountBits,
                            kLengthZeroRunAt, only)) {
    return false;
  }
  if (only >= 0) {
    BuildSingleSymbolTable(static_cast<std::uint16_t>(only), kSmallPrimaryBits, t.lengths);
    return true;
  }
  return BuildHuffmanTable(t.code_lengths, kLengthSymbols, kSmallPrimaryBits, t.lengths);
}

bool ReadPositionCode(BitReader& bits, Tables& t, const StaticHuffmanFormat& format) {
  int only = 0;
  if (!ReadSmallCodeLengths(bits, t, format.position_symbols, format.window_bits + 1,
                            format.position_count_bits, 0, only)) {
    return false;
  }
  if (only >= 0) {
    std::fill_n(t.positions, 1u << kPositionPrimaryBits,
                PositionLayout::Leaf(static_cast<unsigned>(only), 0, 0));
    return true;
  }
  return BuildCanonicalTable<PositionLayout>(t.code_lengths, format.position_symbols,
                                             kPositionPrimaryBits, t.positions);
}

bool ReadCharCode(BitReader& bits, Tables& t) {
  const unsigned n = bits.Read(kCharCountBits);
  if (n == 0) {
    const unsigned only = bits.Read(kCharCountBits);
    if (only >= kCharSymbols) return false;
    std::fill_n(t.chars, 1u << kCharPrimaryBits, CharLayout::Leaf(only, 0, 0));
    if (only < 256) t.literal_lengths[only] = 0;
    return true;
  }
  if (n > kCharSymbols) return false;
  std::uint8_t* const len = t.code_lengths;
  std::memset(len, 0, kCharSymbols);
  for (unsigned i = 0; i < n;) {
    bits.Refill();
    const unsigned k = DecodeHuffman<kSmallPrimaryBits>(t.lengths, bits);
    if (k <= 2) {
      // 0: one zero length; 1: 3..18 of them; 2: 20..531.
      const unsigned run = k == 0 ? 1 : k == 1 ? bits.Read(4) + 3 : bits.Read(9) + 20;
      i += run;
      if (i > kCharSymbols) return false;
    } else {
      len[i++] = static_cast<std::uint8_t>(k - 2);
    }
  }
  if (!BuildCanonicalTable<CharLayout>(len, kCharSymbols, kCharPrimaryBits, t.chars)) return false;
  std::memcpy(t.literal_lengths, len, sizeof t.literal_lengths);
  return true;
}

// A block's header: its symbol count and three codes. False for damage.
bool ReadBlockHeader(BitReader& bits, Tables& t, const StaticHuffmanFormat& format,
                     std::uint32_t& symbols) {
  symbols = bits.Read(16);
  if (!ReadLengthCode(bits, t) || !ReadCharCode(bits, t) || !ReadPositionCode(bits, t, format)) {
    return false;
  }
  JoinCodes(t);
  return true;
}

// The entry of the next position code, the buffer's bits shifted to it.
[[gnu::always_inline]] inline std::uint64_t PositionEntry(const Tables& t, std::uint64_t peek) {
  std::uint64_t entry = t.positions[peek >> (64 - kPositionPrimaryBits)];
  if (entry & PositionLayout::kLink) [[unlikely]] {
    entry =
        t.positions[PositionLayout::LinkOffset(entry) +
                    ((peek << kPositionPrimaryBits) >> (64 - PositionLayout::LinkWidth(entry)))];
  }
  return entry;
}

// The top `bits` (0..63) bits of `peek`.
[[gnu::always_inline]] inline std::uint64_t TopBits(std::uint64_t peek, unsigned bits) {
  return (peek >> 1) >> (63 - bits);
}

// Steps are looked up from the bits left by the step before, ahead of the
// refill, so that the refill is not on the path from one lookup to the next.
// A step that takes more than this leaves too few for the next lookup and is
// refilled after.
constexpr unsigned kMostTakenAhead = BitBuffer::kBitsAfterRefill - kCharPrimaryBits;
static_assert(kCharPrimaryBits + kLhxFormat.window_bits - 1 <= kMostTakenAhead,
              "a joined entry must leave enough for the next lookup");

// The entry for the step at `peek`, as JoinCodes would have made it had it
// fitted: a literal from a second table, or a match with its position.
[[gnu::noinline]] std::uint64_t WholeEntry(const Tables& t, std::uint64_t entry,
                                           std::uint64_t peek) {
  if (entry & CharLayout::kLink) {
    entry = t.chars[CharLayout::LinkOffset(entry) +
                    ((peek << kCharPrimaryBits) >> (64 - CharLayout::LinkWidth(entry)))];
  }
  if ((entry & CharLayout::kNeedsPosition) == 0) return entry;
  const unsigned length = CharLayout::Taken(entry);
  entry = CharLayout::WithPosition(entry, TopBits(peek, length), length,
                                   PositionEntry(t, peek << length));
  if (CharLayout::Taken(entry) > kMostTakenAhead) entry |= CharLayout::kRefillAfter;
  return entry;
}

// The step's entry by the bits `ahead` (of which the first kCharPrimaryBits
// are real), and the buffer refilled from them as `peek`.
[[gnu::always_inline]] inline std::uint64_t StepEntry(const Tables& t, std::uint64_t ahead,
                                                      std::uint64_t peek) {
  const std::uint64_t entry = t.chars[ahead >> (64 - kCharPrimaryBits)];
  if (entry & (CharLayout::kNeedsPosition | CharLayout::kLink)) [[unlikely]] {
    return WholeEntry(t, entry, peek);
  }
  return entry;
}

// One step of the run, refill included: one or two literals, or a match;
// answers its entry. Literals and matches take the same path, told apart by
// masks, not branches: no predictor guesses their mix. A literal is written
// as the 32 bytes of a match from `far` back (old bytes, never a store still
// in flight) with the literals stored over them; a match's 32 bytes get the
// literal field's two bytes behind them, in its over-reach. Only a match of
// more than 32 bytes or from nearer than 16 back takes a branch. The buffer
// must hold kCharPrimaryBits bits, and the reader's block a fast refill;
// `out` must have SlidingWindow::kSlack bytes of room and at least `far`
// bytes behind it.
[[gnu::always_inline]] inline std::uint64_t DecodeStep(BitCursor& bits, const Tables& t,
                                                       std::uint8_t*& out, std::uint32_t far) {
  const std::uint64_t ahead = bits.Peek();
  bits.RefillFast();
  const std::uint64_t peek = bits.Peek();
  const std::uint64_t entry = StepEntry(t, ahead, peek);
  const unsigned taken = CharLayout::Taken(entry);
  bits.Skip(taken);
  // Meaningless for literals, and not used.
  const auto distance = static_cast<std::uint32_t>(TopBits(peek, taken)) + CharLayout::Bias(entry);
  const auto match = static_cast<std::uint32_t>(static_cast<std::int64_t>(entry) >> 63);
  const std::uint32_t back = (distance & match) | (far & ~match);
  std::uint8_t* const to = out;
  // Right from 16 back or more; from nearer, the branch below writes again.
  SlidingWindow::Copy16(to, to - back);
  SlidingWindow::Copy16(to + 16, to + 16 - back);
  const auto literals = static_cast<std::uint16_t>(entry >> 24);
  __builtin_memcpy(to + (match & 32), &literals, 2);
  out = to + CharLayout::Bytes(entry);
  // `far` is never that near.
  if ((back < 16) | ((entry & (CharLayout::kLong | CharLayout::kRefillAfter)) != 0)) [[unlikely]] {
    if (entry & CharLayout::kRefillAfter) bits.RefillFast();
    if ((back < 16) | ((entry & CharLayout::kLong) != 0)) {
      // The first 32 bytes stand when the source is 16 back or more.
      const std::uint32_t done = back < 16 ? 0 : 32;
      std::uint8_t* rest = to + done;
      SlidingWindow::CopyMatch(rest, distance, CharLayout::Bytes(entry) - done);
    }
  }
  return entry;
}

// A step of one symbol at most: a pair's first literal alone.
[[gnu::always_inline]] inline void DecodeOneSymbol(BitBuffer& bits, const Tables& t,
                                                   std::uint8_t*& out) {
  const std::uint64_t peek = bits.Peek();
  const std::uint64_t entry = StepEntry(t, peek, peek);
  const unsigned taken = CharLayout::Taken(entry);
  if (CharLayout::IsLiteral(entry)) {
    const unsigned literal = CharLayout::Literal(entry);
    *out++ = static_cast<std::uint8_t>(literal);
    bits.Skip(CharLayout::Bytes(entry) == 1 ? taken : t.literal_lengths[literal]);
    return;
  }
  bits.Skip(taken);
  const auto distance = static_cast<std::uint32_t>(TopBits(peek, taken)) + CharLayout::Bias(entry);
  SlidingWindow::CopyMatch(out, distance, CharLayout::Bytes(entry));
}

// `symbols` symbols, each after a fast refill, which the reader's block must
// allow for, as the window must have room for their bytes.
[[gnu::noinline]] void DecodeRun(BitReader& reader, const Tables& t, std::uint8_t*& out,
                                 std::uint32_t symbols, std::uint32_t far) {
  BitCursor bits(reader);
  std::uint8_t* o = out;
  auto left = static_cast<std::int32_t>(symbols);
  while (left >= 2) {
    left -= static_cast<std::int32_t>(CharLayout::Symbols(DecodeStep(bits, t, o, far)));
  }
  if (left == 1) {
    bits.RefillFast();
    DecodeOneSymbol(bits, t, o);
  }
  bits.Store();
  out = o;
}

// A character code, a position code, and the plain bits below the highest
// distance bit.
constexpr unsigned BitsPerSymbol(const StaticHuffmanFormat& format) {
  return 2 * kLongestCode + format.window_bits - 1;
}

// The blocks of one member, into `window` until it is complete.
std::uint16_t DecodeBlocks(const CodecIo& io, const StaticHuffmanFormat& format,
                           std::uint64_t original_size, Tables& t, SlidingWindow& window,
                           BitReader& bits) {
  const unsigned max_bits = BitsPerSymbol(format);

  std::uint8_t* out = window.Out();
  std::uint64_t unproduced = original_size;  // bytes not yet decoded
  std::uint32_t block_left = 0;
  for (;;) {
    if (out >= window.Stop()) {
      unproduced -= std::min<std::uint64_t>(unproduced, out - window.Out());
      window.Out() = out;
      if (const std::uint16_t status = window.Drain(io); status != 0) return status;
      if (window.Done()) return platform::kOk;
      out = window.Out();
    }
    if (block_left == 0) {
      if (!ReadBlockHeader(bits, t, format, block_left)) {
        return bits.Status() != 0 ? bits.Status() : platform::kDamagedData;
      }
      if (bits.Status() != 0) return bits.Status();
      // Every symbol yields at least a byte; a writer never counts more
      // symbols than the member has bytes left.
      if (block_left > unproduced - std::min<std::uint64_t>(unproduced, out - window.Out())) {
        return platform::kDamagedData;
      }
      continue;
    }
    bits.Refill();
    const std::uint32_t by_input = bits.FastRefills(max_bits);
    if (by_input == 0) {
      DecodeOneSymbol(bits, t, out);
      --block_left;
    } else {
      const auto room = static_cast<std::uint32_t>(window.Stop() - out);
      const std::uint32_t by_output = (room + kLongestMatch - 1) / kLongestMatch;
      const std::uint32_t n = std::min({block_left, by_input, by_output});
      block_left -= n;
      DecodeRun(bits, t, out, n, format.window);
    }
    if (bits.Status() != 0) [[unlikely]]
      return bits.Status();
  }
}

}  // namespace

std::uint16_t DecodeStaticHuffman(const CodecIo& io, const StaticHuffmanFormat& format,
                                  std::uint64_t original_size) {
  // Matches may reach before the first byte; they read StartDecoder's spaces.
  return StartDecoder<Tables>(io, format.window, original_size,
                              [&](Tables& t, SlidingWindow& window, BitReader& bits) {
                                return DecodeBlocks(io, format, original_size, t, window, bits);
                              });
}

}  // namespace lzh
