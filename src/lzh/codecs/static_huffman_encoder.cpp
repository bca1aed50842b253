// The "-lh5-", "-lh6-" and "-lh7-" encoder. The output is read by
// DecodeStaticHuffman: blocks of at most 65535 symbols, each opening with
// its symbol count and its three code tables (static_huffman_codes.h), one
// sequence of bits, most significant first, across the whole member.
//
// Design, and why:
// - The input is cut into segments (128 KiB for "-lh5-", 256 KiB for
//   "-lh6-", 512 KiB for "-lh7-"), each encoded on its own into whole blocks: its matches found
//   with the window before it as history, its parse and its blocks chosen
//   from its bytes alone. A segment's bits depend only on the input, so
//   segments can be encoded on several threads and their bits joined in
//   order: the output is the same with and without threads, and memory is
//   a fixed few MiB per segment in flight, whatever the input's size.
// - Match finder: per hash of three bytes a binary search tree of the
//   window's positions, newest at the root, searched and rebuilt in one
//   walk, as in the "-lh1-" encoder; it lists for each length the nearest
//   source, which has the cheapest position code or nearly. The newest
//   source sharing a prefix is on the walk's path, so within its depth the
//   list is complete: a list of every source in the window packed 1 MiB of
//   text 1 byte smaller.
// - Parse: a shortest path over the segment's positions, each step priced in
//   bits by code lengths, every length of every listed match tried. The
//   first pass prices from fixed guesses ("-lh5-": the first path is the
//   longest matches, unpriced), the second from the codes of the first's
//   symbols over the whole segment. Then, twice: blocks are chosen
//   from the last path (the path cut in pieces of 256 steps, 128 for
//   "-lh7-"; the cheapest cut into blocks of up to 32 pieces by an entropy
//   estimate, a shortest path over the piece boundaries, which finds what
//   halving ranges at their best cut missed; then neighbours joined by
//   their exact codes, the pair that saves the most bits first, while a
//   join saves any), and each block is parsed again with the codes its own
//   symbols of the last path yield. The last path is written, each
//   block with the codes of its own symbols.
// - Codes and tables: static_huffman_codes.h.
// - Matches never reach before the member's first byte: every decoder
//   presets its window with spaces, but nothing is gained by relying on it.
//   The farthest source is window - 1 bytes back, one less than the format
//   allows, for decoders whose ring is exactly the window.
#include "lzh/static_huffman_encoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

#include "lzh/codecs/match_search.h"
#include "lzh/codecs/static_huffman_codes.h"
#include "lzh/format/crc16.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/worker_thread.h"

namespace lzh {
namespace {

using static_huffman::BitSink;
using static_huffman::BlockCodes;
using static_huffman::BlockCounts;
using static_huffman::CodeScratch;
using static_huffman::kCharSymbols;
using static_huffman::kLengthBias;
using static_huffman::kMaxMatch;
using static_huffman::kMinMatch;
using static_huffman::kMostBlockSymbols;
using static_huffman::kMostPositionSymbols;

constexpr unsigned kSegment = 512 * 1024;  // the most bytes encoded on their own

struct MethodShape {
  unsigned window_bits;
  unsigned position_symbols;
  unsigned position_count_bits;
  unsigned segment;   // bytes encoded on their own, at most kSegment
  bool greedy_start;  // the first path takes each longest match
  unsigned parse_passes;
  // Steps of the last parse weighed together when blocks are chosen, at
  // least kBlockPiece.
  unsigned block_piece;
  // The longest block the estimate weighs, in pieces; longer ones come of
  // joining.
  unsigned most_block_pieces;
  unsigned tree_depth;  // nodes looked at per position
};

constexpr MethodShape ShapeOf(StaticHuffmanMethod method) {
  switch (method) {
    // For the small window half the segment (7 % faster in all, 0.04 %
    // larger, 28 MiB less memory) and a greedy first path (10 % faster,
    // 0.01 % larger): the larger windows lose 0.1 to 0.2 % by either.
    case StaticHuffmanMethod::kLh5:
      return {13, 14, 4, 128 * 1024, true, 3, 256, 32, 48};
    case StaticHuffmanMethod::kLh6:
      return {15, 16, 5, 256 * 1024, false, 3, 256, 32, 48};
    case StaticHuffmanMethod::kLh7:
      break;
  }
  // The largest window: twice the segment and half the piece, 0.04 %
  // smaller at the same CPU time; the fewer, longer segments cost 12 % of
  // wall time on eight workers and twice the memory.
  return {16, 17, 5, 512 * 1024, false, 3, 128, 32, 48};
}

// --- Tuning ------------------------------------------------------------------

constexpr unsigned kMostWindow = 1u << 16;
constexpr unsigned kHashBits = 16;
// The positions a match this long covers list only their longest match.
constexpr unsigned kNiceLength = kMaxMatch;
// The fewest steps a method weighs together when blocks are chosen.
constexpr unsigned kBlockPiece = 128;
// The estimate's price of a block's tables: bits per used symbol and once.
constexpr double kTableBitsPerSymbol = 4;
constexpr double kTableBitsPerBlock = 60;
// Pieces between the kept sums of their counts.
constexpr unsigned kPiecesPerSum = 16;
constexpr bool ShapeFits(MethodShape shape) {
  return shape.segment <= kSegment && shape.block_piece >= kBlockPiece &&
         shape.block_piece <= 0xFFFF;  // a piece's counts are kept in 16 bits
}
static_assert(ShapeFits(ShapeOf(StaticHuffmanMethod::kLh5)) &&
              ShapeFits(ShapeOf(StaticHuffmanMethod::kLh6)) &&
              ShapeFits(ShapeOf(StaticHuffmanMethod::kLh7)));
// The most segments in flight, one per worker.
constexpr unsigned kMostWorkers = 8;

constexpr unsigned kSlack = 64;  // for the finder's eight-byte compares
constexpr unsigned kBufferSize = kMostWindow + kSegment;
constexpr unsigned kMostEntries = kSegment * 6;
// The most a segment's bits can take. A block's codes pack its symbols in
// no more bits than a code of 9-bit characters and 5-bit positions would:
// a literal 9 bits, a match of three bytes or more 9 + 5 + 15. Its header
// at most 16 + (5 + 2 + 19 * 13) + (9 + 510 * (18 + 9)) + (5 + 17 * 13)
// bits, under 1.8 KiB. A block holds a piece at least, but the last.
constexpr unsigned kMostBlockHeaderBytes = 1800;
constexpr unsigned kOutputSize =
    kSegment / 8 * 10 + (kSegment / kBlockPiece + 2) * kMostBlockHeaderBytes + 64;
constexpr unsigned kMostBlocks = kSegment / kBlockPiece + 2;

constexpr std::uint32_t kUnreached = 0xFFFFFFFF;

// A step or a listed match: distance (1 .. window - 1, 0 for a literal)
// above, length (1 .. 256) in the low nine bits.
constexpr unsigned kLengthBits = 9;
constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
constexpr std::uint32_t Packed(unsigned length, std::uint32_t distance) {
  return distance << kLengthBits | length;
}
constexpr unsigned LengthOf(std::uint32_t packed) { return packed & kLengthMask; }
constexpr std::uint32_t DistanceOf(std::uint32_t packed) { return packed >> kLengthBits; }

// The position symbol of a source `distance` bytes back: the bit width of
// distance - 1; that many bits less one follow it plainly.
inline unsigned PositionSymbol(std::uint32_t distance) {
  return static_cast<unsigned>(std::bit_width(distance - 1));
}

// What the path's first pieces hold, for weighing blocks.
struct PieceMark {
  std::uint64_t plain_bits;
  std::uint32_t symbols;  // steps
  std::uint32_t byte;     // bytes
};

// Symbol counts of the path's first pieces, kept every kPiecesPerSum pieces:
// a full table per piece would take 2 KiB each.
struct PieceSums {
  std::uint32_t count[kCharSymbols + kMostPositionSymbols];
};

struct Block {
  std::uint32_t begin;  // bytes of the segment
  std::uint32_t end;
  std::uint32_t first_step;  // in the current path
  std::uint32_t steps;
};

// Everything one segment needs. Only what is read before it is written is
// cleared: the tables are large, and clearing them would cost more than a
// small member's encoding.
struct SegmentWork {
  SegmentWork() {}  // user-provided, so that New<> leaves the tables as they are

  // The window before the segment (`history` bytes), then the segment.
  std::uint8_t bytes[kBufferSize + kSlack];
  std::uint32_t history = 0;
  std::uint32_t size = 0;
  MethodShape shape{};

  // Match finder: tree roots per hash, children per buffer position.
  std::uint32_t root[1u << kHashBits];
  std::uint32_t smaller[kBufferSize];
  std::uint32_t larger[kBufferSize];

  // Position i's matches: entry[first[i]] .. entry[first[i + 1]], nearest
  // first, each longer than all nearer ones; or one, to be taken whole.
  std::uint32_t first[kSegment + 1];
  std::uint8_t whole_only[kSegment];
  std::uint32_t entry[kMostEntries];

  // The shortest path: cost to reach each position, the step that does.
  std::uint32_t cost[kSegment + 1];
  std::uint32_t reached_by[kSegment + 1];
  std::uint32_t path[kSegment];
  std::uint32_t next_path[kSegment];
  std::uint32_t path_steps = 0;

  PieceMark pieces[kSegment / kBlockPiece + 2];
  PieceSums sums[kSegment / kBlockPiece / kPiecesPerSum + 2];
  // Each piece's used symbols (characters and lengths, then positions from
  // kCharSymbols on) and their counts: piece k's are piece_first[k] ..
  // piece_first[k + 1].
  std::uint32_t piece_first[kSegment / kBlockPiece + 2];
  std::uint16_t piece_symbol[2 * kSegment];
  std::uint16_t piece_count[2 * kSegment];
  std::uint32_t range_count[kCharSymbols + kMostPositionSymbols];
  // The cheapest estimate of the pieces before each boundary, cut into
  // blocks, and where the last of those blocks begins.
  double best_bits[kSegment / kBlockPiece + 2];
  unsigned best_from[kSegment / kBlockPiece + 2];
  // Candidate blocks while they are chosen: piece indices, bits, the bits
  // joining each with the next would save.
  unsigned bounds[kSegment / kBlockPiece + 2];
  unsigned bound_count = 0;
  std::uint64_t bound_bits[kSegment / kBlockPiece + 2];
  std::int64_t saving[kSegment / kBlockPiece + 2];
  Block blocks[kMostBlocks];
  unsigned block_count = 0;

  // Prices in bits: of each character/length symbol, and of each position
  // symbol with its plain bits.
  std::uint32_t char_price[kCharSymbols];
  std::uint32_t position_price[kMostPositionSymbols];

  BlockCounts counts;
  BlockCounts trial_counts;
  BlockCodes codes;
  CodeScratch* scratch = nullptr;

  std::uint8_t out[kOutputSize];
  std::uint64_t out_bits = 0;
};

// --- Match finder ------------------------------------------------------------

constexpr std::uint32_t kNoPosition = 0xC0000000;

inline std::uint32_t Hash3(const std::uint8_t* bytes) { return encoding::Hash3<kHashBits>(bytes); }

using encoding::CommonLength;

enum class Listing { kEvery, kLongest, kNone };

// Enters buffer position `position` into its tree and lists in `matches`,
// nearest first, each match longer than all nearer ones (kEvery) or only
// the longest (kLongest), up to `limit` bytes; answers how many. The walk
// runs down from the newest node, re-hanging each node it meets on the new
// node's smaller or larger side, so the new position becomes the root; a
// node equal over the whole limit is replaced by it. Nodes farther than
// `reach` back, or beyond the method's tree depth, end the tree.
template <Listing kListing>
unsigned FindMatches(SegmentWork& w, std::uint32_t position, unsigned limit, std::uint32_t reach,
                     std::uint32_t* matches) {
  const std::uint8_t* const here = w.bytes + position;
  std::uint32_t& tree = w.root[Hash3(here)];
  std::uint32_t node = tree;
  tree = position;

  std::uint32_t* smaller_link = &w.smaller[position];
  std::uint32_t* larger_link = &w.larger[position];
  unsigned smaller_shared = 0;
  unsigned larger_shared = 0;

  unsigned best = kMinMatch - 1;
  unsigned found = 0;
  for (unsigned depth = w.shape.tree_depth;; --depth) {
    if (position - node - 1 >= reach || depth == 0) {
      *smaller_link = kNoPosition;
      *larger_link = kNoPosition;
      return found;
    }
    const std::uint8_t* const there = w.bytes + node;
    unsigned length = smaller_shared < larger_shared ? smaller_shared : larger_shared;
    length += CommonLength(there + length, here + length, limit - length);
    if (length > best) {
      best = length;
      if constexpr (kListing == Listing::kEvery) {
        matches[found++] = Packed(length, position - node);
      } else if constexpr (kListing == Listing::kLongest) {
        matches[0] = Packed(length, position - node);
        found = 1;
      }
    }
    if (length == limit) {
      *smaller_link = w.smaller[node];
      *larger_link = w.larger[node];
      return found;
    }
    if (there[length] < here[length]) {
      *smaller_link = node;
      smaller_link = &w.larger[node];
      smaller_shared = length;
      node = *smaller_link;
    } else {
      *larger_link = node;
      larger_link = &w.smaller[node];
      larger_shared = length;
      node = *larger_link;
    }
  }
}

// Lists the matches of every position of the segment, after entering the
// history's positions. A match ends at the segment's end at the latest.
void FindSegmentMatches(SegmentWork& w) {
  const std::uint32_t reach = (1u << w.shape.window_bits) - 1;
  const std::uint32_t end = w.history + w.size;
  for (std::uint32_t& tree : w.root) tree = kNoPosition;
  for (std::uint32_t p = 0; p < w.history; ++p) {
    const unsigned left = end - p;
    if (left >= kMinMatch)
      FindMatches<Listing::kNone>(w, p, left < kMaxMatch ? left : kMaxMatch, reach, nullptr);
  }
  std::uint32_t used = 0;
  std::uint32_t covered_until = 0;
  std::memset(w.whole_only, 0, w.size);
  for (std::uint32_t i = 0; i < w.size; ++i) {
    w.first[i] = used;
    const std::uint32_t position = w.history + i;
    const unsigned left = end - position;
    if (left < kMinMatch) continue;
    const unsigned limit = left < kMaxMatch ? left : kMaxMatch;
    std::uint32_t* const listed = w.entry + used;
    if (i < covered_until || used + w.shape.tree_depth > kMostEntries) {
      if (FindMatches<Listing::kLongest>(w, position, limit, reach, listed) != 0) {
        w.whole_only[i] = 1;
        ++used;
      }
      continue;
    }
    const unsigned found = FindMatches<Listing::kEvery>(w, position, limit, reach, listed);
    used += found;
    if (found != 0 && LengthOf(listed[found - 1]) >= kNiceLength) {
      covered_until = i + LengthOf(listed[found - 1]);
    }
  }
  w.first[w.size] = used;
}

// --- Parse -------------------------------------------------------------------

// The cheapest way over segment bytes [begin, end) under the current
// prices, matches ending by `end`; appends its steps to `out` and answers
// how many.
std::uint32_t ParseRange(SegmentWork& w, std::uint32_t begin, std::uint32_t end,
                         std::uint32_t* out) {
  const std::uint8_t* const bytes = w.bytes + w.history;
  const std::uint32_t span = end - begin;
  std::uint32_t* const cost = w.cost;
  std::uint32_t* const reached_by = w.reached_by;
  const std::uint32_t* const char_price = w.char_price;
  const std::uint32_t* const length_price = w.char_price + kLengthBias;
  const std::uint32_t* const position_price = w.position_price;
  cost[0] = 0;
  for (std::uint32_t k = 1; k <= span; ++k) cost[k] = kUnreached;

  for (std::uint32_t k = 0; k < span; ++k) {
    const std::uint32_t i = begin + k;
    const std::uint32_t here_cost = cost[k];
    const std::uint32_t literal_cost = here_cost + char_price[bytes[i]];
    if (literal_cost < cost[k + 1]) {
      cost[k + 1] = literal_cost;
      reached_by[k + 1] = Packed(1, 0);
    }
    const std::uint32_t* const listed = w.entry + w.first[i];
    const unsigned found = w.first[i + 1] - w.first[i];
    if (found == 0) continue;
    const std::uint32_t room = span - k;
    std::uint32_t* const cost_from_here = cost + k;
    std::uint32_t* const reached_from_here = reached_by + k;
    unsigned length = kMinMatch;
    if (w.whole_only[i] != 0) {
      const unsigned whole = LengthOf(listed[0]);
      length = whole < room ? whole : room;
    }
    for (unsigned m = 0; m < found; ++m) {
      const unsigned match_length = LengthOf(listed[m]);
      const std::uint32_t distance = DistanceOf(listed[m]);
      const std::uint32_t base_cost = here_cost + position_price[PositionSymbol(distance)];
      const unsigned longest = match_length < room ? match_length : room;
      for (; length <= longest; ++length) {
        const std::uint32_t match_cost = base_cost + length_price[length];
        if (match_cost < cost_from_here[length]) {
          cost_from_here[length] = match_cost;
          reached_from_here[length] = Packed(length, distance);
        }
      }
    }
  }
  // Walk back from the end, then turn the steps around.
  std::uint32_t steps = 0;
  for (std::uint32_t k = span; k > 0; k -= LengthOf(reached_by[k])) out[steps++] = reached_by[k];
  std::reverse(out, out + steps);
  return steps;
}

// Fixed guesses for the first parse: literals of 8 bits, short lengths
// cheaper than long ones, far positions dearer than their plain bits alone
// make them. The guesses decide which of the parses that are each optimal
// for their own codes the iterations end in: position prices steeper by half
// a bit per symbol pack text 0.5 to 1 % smaller, flatter or steeper ones and
// other length slopes no better.
void GuessPrices(SegmentWork& w) {
  for (unsigned c = 0; c < 256; ++c) w.char_price[c] = 8;
  for (unsigned l = kMinMatch; l <= kMaxMatch; ++l) {
    w.char_price[l + kLengthBias] =
        3 + 2 * static_cast<std::uint32_t>(std::bit_width(l - kMinMatch));
  }
  for (unsigned p = 0; p < kMostPositionSymbols; ++p)
    w.position_price[p] = 3 + (p >= 2 ? p - 1 : 0) + p / 2;
}

// A first path without prices: each position's longest match, but a match
// of three bytes 4096 or more back, which rarely beats its literals.
std::uint32_t GreedyPath(SegmentWork& w) {
  std::uint32_t steps = 0;
  for (std::uint32_t i = 0; i < w.size;) {
    std::uint32_t step = Packed(1, 0);
    if (w.first[i + 1] != w.first[i]) {
      const std::uint32_t longest = w.entry[w.first[i + 1] - 1];
      if (LengthOf(longest) > kMinMatch || DistanceOf(longest) < 4096) step = longest;
    }
    w.path[steps++] = step;
    i += LengthOf(step);
  }
  return steps;
}

void CountSteps(const std::uint32_t* steps, std::uint32_t count, const std::uint8_t* bytes,
                BlockCounts& counts) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t step = steps[i];
    const unsigned length = LengthOf(step);
    if (length == 1) {
      ++counts.chars[*bytes];
    } else {
      ++counts.chars[length + kLengthBias];
      const unsigned p = PositionSymbol(DistanceOf(step));
      ++counts.positions[p];
      counts.plain_bits += p >= 2 ? p - 1 : 0;
    }
    bytes += length;
  }
  counts.symbols += count;
}

void ClearCounts(BlockCounts& counts) { std::memset(&counts, 0, sizeof counts); }

std::uint64_t BlockBits(SegmentWork& w, const BlockCounts& counts) {
  static_huffman::ChooseCodes(counts, w.shape.position_symbols, w.shape.position_count_bits,
                              *w.scratch, w.codes);
  return w.codes.header_bits + w.codes.data_bits;
}

// Bytes covered by steps [first, first + count) of the path.
std::uint32_t StepBytes(const std::uint32_t* steps, std::uint32_t count) {
  std::uint32_t bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) bytes += LengthOf(steps[i]);
  return bytes;
}

// c * log2(c) for the counts a piece range can hold, in a table made once.
struct CountLogs {
  static constexpr unsigned kTabled = 1u << 16;
  float value[kTabled + 1];
  CountLogs() {
    value[0] = 0;
    for (unsigned c = 1; c <= kTabled; ++c) value[c] = static_cast<float>(c * std::log2(c));
  }
  double operator()(std::uint32_t c) const {
    return c <= kTabled ? value[c] : c * std::log2(static_cast<double>(c));
  }
};

const CountLogs& Logs() {
  static const CountLogs logs;
  return logs;
}

// Adds the counts of pieces [a, b) to `counts`.
void AddPieces(const SegmentWork& w, unsigned a, unsigned b, BlockCounts& counts) {
  for (std::uint32_t e = w.piece_first[a]; e < w.piece_first[b]; ++e) {
    const unsigned symbol = w.piece_symbol[e];
    if (symbol < kCharSymbols) {
      counts.chars[symbol] += w.piece_count[e];
    } else {
      counts.positions[symbol - kCharSymbols] += w.piece_count[e];
    }
  }
}

// The exact bits of pieces [a, b) as one block: their counts from the kept
// sums between, and the pieces' own at either end.
std::uint64_t ExactBits(SegmentWork& w, unsigned a, unsigned b) {
  BlockCounts& counts = w.trial_counts;
  const unsigned first_sum = (a + kPiecesPerSum - 1) / kPiecesPerSum;
  const unsigned last_sum = b / kPiecesPerSum;
  if (first_sum < last_sum) {
    const PieceSums& from = w.sums[first_sum];
    const PieceSums& to = w.sums[last_sum];
    for (unsigned i = 0; i < kCharSymbols; ++i) counts.chars[i] = to.count[i] - from.count[i];
    for (unsigned i = 0; i < kMostPositionSymbols; ++i) {
      counts.positions[i] = to.count[kCharSymbols + i] - from.count[kCharSymbols + i];
    }
    AddPieces(w, a, first_sum * kPiecesPerSum, counts);
    AddPieces(w, last_sum * kPiecesPerSum, b, counts);
  } else {
    ClearCounts(counts);
    AddPieces(w, a, b, counts);
  }
  counts.plain_bits = w.pieces[b].plain_bits - w.pieces[a].plain_bits;
  counts.symbols = w.pieces[b].symbols - w.pieces[a].symbols;
  return BlockBits(w, counts);
}

void AddBlock(SegmentWork& w, unsigned a, unsigned b) {
  const PieceMark& from = w.pieces[a];
  const PieceMark& to = w.pieces[b];
  w.blocks[w.block_count++] = {from.byte, to.byte, from.symbols, to.symbols - from.symbols};
}

// The cheapest cut of pieces [0, count) into blocks by an estimate of each
// block's bits (the entropy of its symbols and positions, their plain bits,
// a few bits of table per used symbol), as a shortest path over the piece
// boundaries: for each end every block of up to most_block_pieces pieces
// ending there is weighed, its counts grown backwards a piece at a time, so
// that only the piece's used symbols change the entropy. Appends the cuts'
// ends to w.bounds.
void CutByEstimate(SegmentWork& w, unsigned count) {
  const CountLogs& logs = Logs();
  w.best_bits[0] = 0;
  for (unsigned j = 1; j <= count; ++j) {
    std::memset(w.range_count, 0, sizeof w.range_count);
    double char_sum = 0;  // sum of c log2 c over characters and lengths
    double position_sum = 0;
    std::uint32_t chars = 0;
    std::uint32_t positions = 0;
    unsigned used = 0;
    double best = 0;
    unsigned from = j - 1;
    const unsigned earliest = j > w.shape.most_block_pieces ? j - w.shape.most_block_pieces : 0;
    for (unsigned i = j; i-- > earliest;) {
      if (w.pieces[j].symbols - w.pieces[i].symbols > kMostBlockSymbols) break;
      for (std::uint32_t e = w.piece_first[i]; e < w.piece_first[i + 1]; ++e) {
        const unsigned symbol = w.piece_symbol[e];
        const std::uint32_t add = w.piece_count[e];
        std::uint32_t& c = w.range_count[symbol];
        const double change = logs(c + add) - logs(c);
        if (c == 0) ++used;
        c += add;
        if (symbol < kCharSymbols) {
          char_sum += change;
          chars += add;
        } else {
          position_sum += change;
          positions += add;
        }
      }
      const double plain = static_cast<double>(w.pieces[j].plain_bits - w.pieces[i].plain_bits);
      const double block = logs(chars) - char_sum + logs(positions) - position_sum + plain +
                           kTableBitsPerSymbol * used + kTableBitsPerBlock;
      const double total = w.best_bits[i] + block;
      if (i == j - 1 || total < best) {
        best = total;
        from = i;
      }
    }
    w.best_bits[j] = best;
    w.best_from[j] = from;
  }
  unsigned cuts = 0;
  for (unsigned j = count; j > 0; j = w.best_from[j]) w.bounds[w.bound_count + cuts++] = j;
  std::reverse(w.bounds + w.bound_count, w.bounds + w.bound_count + cuts);
  w.bound_count += cuts;
}

// Bits saved by joining blocks i and i + 1 (negative: none, or too long).
std::int64_t JoinSaving(SegmentWork& w, unsigned i) {
  const unsigned a = w.bounds[i];
  const unsigned c = w.bounds[i + 2];
  if (w.pieces[c].symbols - w.pieces[a].symbols > kMostBlockSymbols) return -1;
  return static_cast<std::int64_t>(w.bound_bits[i] + w.bound_bits[i + 1]) -
         static_cast<std::int64_t>(ExactBits(w, a, c));
}

// The estimate's blocks joined by their exact codes, always the pair that
// saves the most bits, while a join saves any.
void JoinBlocks(SegmentWork& w) {
  unsigned blocks = w.bound_count - 1;
  for (unsigned i = 0; i < blocks; ++i)
    w.bound_bits[i] = ExactBits(w, w.bounds[i], w.bounds[i + 1]);
  for (unsigned i = 0; i + 1 < blocks; ++i) w.saving[i] = JoinSaving(w, i);
  while (blocks > 1) {
    unsigned best = 0;
    for (unsigned i = 1; i + 1 < blocks; ++i) {
      if (w.saving[i] > w.saving[best]) best = i;
    }
    if (w.saving[best] <= 0) break;
    w.bound_bits[best] =
        w.bound_bits[best] + w.bound_bits[best + 1] - static_cast<std::uint64_t>(w.saving[best]);
    for (unsigned i = best + 1; i < blocks; ++i) {
      w.bounds[i] = w.bounds[i + 1];
      if (i + 1 < blocks) w.bound_bits[i] = w.bound_bits[i + 1];
    }
    for (unsigned i = best + 1; i + 2 < blocks; ++i) w.saving[i] = w.saving[i + 1];
    --blocks;
    if (best + 1 < blocks) w.saving[best] = JoinSaving(w, best);
    if (best > 0) w.saving[best - 1] = JoinSaving(w, best - 1);
  }
  w.bound_count = blocks + 1;
}

void AddSums(const SegmentWork& w, unsigned a, unsigned b, PieceSums& sums) {
  for (std::uint32_t e = w.piece_first[a]; e < w.piece_first[b]; ++e)
    sums.count[w.piece_symbol[e]] += w.piece_count[e];
}

// Cuts the path into blocks at boundaries between pieces of block_piece
// steps.
void ChooseBlocks(SegmentWork& w) {
  const std::uint8_t* const bytes = w.bytes + w.history;
  unsigned count = 0;
  std::memset(&w.pieces[0], 0, sizeof w.pieces[0]);
  std::memset(&w.sums[0], 0, sizeof w.sums[0]);
  w.piece_first[0] = 0;
  std::uint32_t step = 0;
  std::uint32_t byte = 0;
  BlockCounts& piece = w.counts;
  while (step < w.path_steps) {
    const std::uint32_t take = std::min(w.shape.block_piece, w.path_steps - step);
    ClearCounts(piece);
    CountSteps(w.path + step, take, bytes + byte, piece);
    PieceMark& next = w.pieces[count + 1];
    const PieceMark& last = w.pieces[count];
    std::uint32_t listed = w.piece_first[count];
    for (unsigned i = 0; i < kCharSymbols; ++i) {
      if (piece.chars[i] == 0) continue;
      w.piece_symbol[listed] = static_cast<std::uint16_t>(i);
      w.piece_count[listed++] = static_cast<std::uint16_t>(piece.chars[i]);
    }
    for (unsigned i = 0; i < kMostPositionSymbols; ++i) {
      if (piece.positions[i] == 0) continue;
      w.piece_symbol[listed] = static_cast<std::uint16_t>(kCharSymbols + i);
      w.piece_count[listed++] = static_cast<std::uint16_t>(piece.positions[i]);
    }
    w.piece_first[count + 1] = listed;
    if ((count + 1) % kPiecesPerSum == 0) {
      const unsigned k = (count + 1) / kPiecesPerSum;
      std::memcpy(&w.sums[k], &w.sums[k - 1], sizeof w.sums[k]);
      AddSums(w, count + 1 - kPiecesPerSum, count + 1, w.sums[k]);
    }
    next.plain_bits = last.plain_bits + piece.plain_bits;
    next.symbols = last.symbols + take;
    byte += StepBytes(w.path + step, take);
    next.byte = byte;
    step += take;
    ++count;
  }
  w.bound_count = 1;
  w.bounds[0] = 0;
  CutByEstimate(w, count);
  JoinBlocks(w);
  w.block_count = 0;
  for (unsigned i = 0; i + 1 < w.bound_count; ++i) AddBlock(w, w.bounds[i], w.bounds[i + 1]);
}

// Prices from the codes of a block's counts; a symbol the block did not use
// costs as much as its longest code and one more bit.
void PricesFromCounts(SegmentWork& w, const BlockCounts& counts) {
  static_huffman::ChooseCodes(counts, w.shape.position_symbols, w.shape.position_count_bits,
                              *w.scratch, w.codes);
  unsigned longest = 1;
  for (const std::uint8_t l : w.codes.char_length) longest = std::max<unsigned>(longest, l);
  for (unsigned i = 0; i < kCharSymbols; ++i) {
    const unsigned l = w.codes.char_length[i];
    w.char_price[i] = l != 0 ? l : longest + 1;
  }
  unsigned longest_position = 1;
  for (unsigned p = 0; p < w.shape.position_symbols; ++p) {
    longest_position = std::max<unsigned>(longest_position, w.codes.position_length[p]);
  }
  for (unsigned p = 0; p < kMostPositionSymbols; ++p) {
    const unsigned l = p < w.shape.position_symbols ? w.codes.position_length[p] : 0;
    w.position_price[p] = (l != 0 ? l : longest_position + 1) + (p >= 2 ? p - 1 : 0);
  }
}

// Each block parsed again with its own codes.
void Reparse(SegmentWork& w) {
  const std::uint8_t* const bytes = w.bytes + w.history;
  std::uint32_t written = 0;
  for (unsigned b = 0; b < w.block_count; ++b) {
    Block& block = w.blocks[b];
    ClearCounts(w.counts);
    CountSteps(w.path + block.first_step, block.steps, bytes + block.begin, w.counts);
    PricesFromCounts(w, w.counts);
    std::uint32_t steps = ParseRange(w, block.begin, block.end, w.next_path + written);
    if (steps > kMostBlockSymbols) {
      // Rare: the new parse needs more symbols than a block holds; keep the old.
      std::memcpy(w.next_path + written, w.path + block.first_step, block.steps * 4);
      steps = block.steps;
    }
    block.first_step = written;
    block.steps = steps;
    written += steps;
  }
  std::memcpy(w.path, w.next_path, written * sizeof w.path[0]);
  w.path_steps = written;
}

void WriteBlocks(SegmentWork& w) {
  const std::uint8_t* const bytes = w.bytes + w.history;
  BitSink sink(w.out);
  for (unsigned b = 0; b < w.block_count; ++b) {
    const Block& block = w.blocks[b];
    ClearCounts(w.counts);
    const std::uint32_t* const steps = w.path + block.first_step;
    CountSteps(steps, block.steps, bytes + block.begin, w.counts);
    static_huffman::ChooseCodes(w.counts, w.shape.position_symbols, w.shape.position_count_bits,
                                *w.scratch, w.codes);
    static_huffman::WriteBlockHeader(w.counts, w.shape.position_count_bits, *w.scratch, sink);
    const BlockCodes& codes = w.codes;
    const std::uint8_t* at = bytes + block.begin;
    for (std::uint32_t i = 0; i < block.steps; ++i) {
      const std::uint32_t step = steps[i];
      const unsigned length = LengthOf(step);
      if (length == 1) {
        sink.Put(codes.char_code[*at], codes.char_length[*at]);
      } else {
        const unsigned symbol = length + kLengthBias;
        sink.Put(codes.char_code[symbol], codes.char_length[symbol]);
        const std::uint32_t d = DistanceOf(step) - 1;
        const unsigned p = PositionSymbol(DistanceOf(step));
        sink.Put(codes.position_code[p], codes.position_length[p]);
        if (p >= 2) sink.Put(d & ((1u << (p - 1)) - 1), p - 1);
      }
      at += length;
    }
  }
  w.out_bits = sink.Finish();
}

void EncodeSegment(SegmentWork& w) {
  w.out_bits = 0;
  if (w.size == 0) return;
  FindSegmentMatches(w);
  if (w.shape.greedy_start) {
    w.path_steps = GreedyPath(w);
  } else {
    GuessPrices(w);
    w.path_steps = ParseRange(w, 0, w.size, w.path);
  }
  // Once more with the whole segment's codes before blocks are weighed: the
  // guesses' path decides too much otherwise.
  ClearCounts(w.counts);
  CountSteps(w.path, w.path_steps, w.bytes + w.history, w.counts);
  PricesFromCounts(w, w.counts);
  w.path_steps = ParseRange(w, 0, w.size, w.path);
  for (unsigned pass = 1; pass < w.shape.parse_passes; ++pass) {
    ChooseBlocks(w);
    Reparse(w);
  }
  WriteBlocks(w);
}

// --- The member --------------------------------------------------------------

// The member's output: segments' bits joined, drained to io.Write.
struct Output {
  const EncoderIo* io;
  std::uint64_t limit;
  EncodeResult* result;
  std::uint8_t buffer[64 * 1024];
  std::uint32_t used = 0;
  std::uint32_t pending = 0;  // bits at the bottom
  unsigned pending_count = 0;

  bool Drain() {
    if (used == 0) return true;
    if (result->packed_size + used > limit) {
      result->status = kPackedLimitReached;
      return false;
    }
    if (const std::uint16_t status = io->Write(io->Context, buffer, used); status != 0) {
      result->status = status;
      return false;
    }
    result->packed_size += used;
    used = 0;
    return true;
  }

  bool PutByte(std::uint8_t byte) {
    if (used == sizeof buffer && !Drain()) return false;
    buffer[used++] = byte;
    return true;
  }

  // Appends `bits` bits from `bytes` (most significant first).
  bool Append(const std::uint8_t* bytes, std::uint64_t bits) {
    const std::uint64_t whole = bits / 8;
    if (pending_count == 0) {
      for (std::uint64_t i = 0; i < whole; ++i) {
        if (used == sizeof buffer && !Drain()) return false;
        const std::uint64_t run = std::min<std::uint64_t>(whole - i, sizeof buffer - used);
        std::memcpy(buffer + used, bytes + i, run);
        used += static_cast<std::uint32_t>(run);
        i += run - 1;
      }
    } else {
      for (std::uint64_t i = 0; i < whole; ++i) {
        pending = pending << 8 | bytes[i];
        if (!PutByte(static_cast<std::uint8_t>(pending >> pending_count))) return false;
        pending &= (1u << pending_count) - 1;
      }
    }
    const unsigned tail = static_cast<unsigned>(bits % 8);
    if (tail != 0) {
      pending = pending << tail | (bytes[whole] >> (8 - tail));
      pending_count += tail;
      if (pending_count >= 8) {
        pending_count -= 8;
        if (!PutByte(static_cast<std::uint8_t>(pending >> pending_count))) return false;
        pending &= (1u << pending_count) - 1;
      }
    }
    return true;
  }

  bool Finish() {
    if (pending_count != 0 && !PutByte(static_cast<std::uint8_t>(pending << (8 - pending_count)))) {
      return false;
    }
    pending_count = 0;
    return Drain();
  }
};

// Reads the next segment into `w` after the window of input before it,
// kept in `window` (`window_used` bytes). Answers false after a read error.
struct Input {
  const EncoderIo* io;
  EncodeResult* result;
  bool ended = false;
  std::uint8_t window[kMostWindow];
  std::uint32_t window_used = 0;
  std::uint32_t window_size = 0;
  std::uint32_t segment_size = 0;

  bool Fill(SegmentWork& w) {
    std::memcpy(w.bytes, window, window_used);
    w.history = window_used;
    w.size = 0;
    while (!ended && w.size < segment_size) {
      std::uint16_t error = 0;
      std::uint8_t* const into = w.bytes + w.history + w.size;
      const std::uint32_t count = io->Read(io->Context, into, segment_size - w.size, error);
      if (error != 0) {
        result->status = error;
        return false;
      }
      if (count == 0) {
        ended = true;
        break;
      }
      UpdateCrc16(result->crc, {into, count});
      result->original_size += count;
      w.size += count;
    }
    std::memset(w.bytes + w.history + w.size, 0, kSlack);
    // The window for the next segment: the last window_size bytes so far.
    const std::uint32_t total = w.history + w.size;
    const std::uint32_t keep = std::min(window_size, total);
    std::memcpy(window, w.bytes + total - keep, keep);
    window_used = keep;
    return true;
  }
};

// Encodes a segment on a thread of its own.
class Worker {
 public:
  // Starts the thread for `w`; without one, Begin() encodes inline.
  void Start(SegmentWork& w) {
    work_ = &w;
    worker_.Start(&EncodeOn, this);
  }
  SegmentWork& Work() { return *work_; }

  void Begin() {
    if (worker_.Running()) {
      worker_.Request();
    } else {
      EncodeSegment(*work_);
    }
  }

  void Wait() { worker_.Wait(); }

 private:
  static void EncodeOn(void* worker) { EncodeSegment(*static_cast<Worker*>(worker)->work_); }

  SegmentWork* work_ = nullptr;
  platform::RequestWorker worker_;
};

struct WorkDeleter {
  void operator()(SegmentWork* w) const {
    if (w == nullptr) return;
    static_huffman::DeleteCodeScratch(w->scratch);
    platform::Delete(w);
  }
};
using OwnedWork = std::unique_ptr<SegmentWork, WorkDeleter>;

OwnedWork NewWork(MethodShape shape) {
  OwnedWork w(platform::New<SegmentWork>());
  if (w == nullptr) return w;
  w->shape = shape;
  w->scratch = static_huffman::NewCodeScratch();
  if (w->scratch == nullptr) w.reset();
  return w;
}

// Segments on up to `count` workers, the first already read into works[0].
// Worker k takes segments k, k + count, ...; their bits are joined in that
// order, so the worker of the oldest segment in flight is always the next
// one waited for.
void EncodeOnWorkers(Input& input, Output& output, OwnedWork* works, unsigned count) {
  Worker workers[kMostWorkers];
  bool busy[kMostWorkers] = {};
  for (unsigned k = 0; k < count; ++k) workers[k].Start(*works[k]);
  workers[0].Begin();
  busy[0] = true;
  bool ok = true;
  for (unsigned k = 1 % count;; k = (k + 1) % count) {
    if (busy[k]) {
      workers[k].Wait();
      busy[k] = false;
      ok = ok && output.Append(works[k]->out, works[k]->out_bits);
    }
    if (ok && !input.ended) {
      if (!input.Fill(*works[k])) {
        ok = false;
      } else if (works[k]->size != 0) {
        workers[k].Begin();
        busy[k] = true;
      }
      continue;
    }
    if (std::none_of(busy, busy + count, [](bool b) { return b; })) break;
  }
  if (ok) output.Finish();
}

// An input that fits one segment is encoded here, before a worker would
// have started; a longer one on as many workers as there are cores, up to
// kMostWorkers, and as many segment states as could be had.
void EncodeMember(Input& input, Output& output, OwnedWork* works, MethodShape shape, bool threads) {
  SegmentWork& first = *works[0];
  if (!input.Fill(first)) return;
  unsigned count = 1;
  if (threads && !input.ended) {
    const unsigned wanted =
        std::min(kMostWorkers, std::max(1u, std::thread::hardware_concurrency()));
    while (count < wanted && (works[count] = NewWork(shape)) != nullptr) ++count;
  }
  if (count > 1) {
    EncodeOnWorkers(input, output, works, count);
    return;
  }
  for (;;) {
    EncodeSegment(first);
    if (!output.Append(first.out, first.out_bits)) return;
    if (input.ended) break;
    if (!input.Fill(first)) return;
  }
  output.Finish();
}

}  // namespace

EncodeResult EncodeStaticHuffman(const EncoderIo& io, StaticHuffmanMethod method,
                                 std::uint64_t packed_limit, EncoderHelp help) {
  EncodeResult result;
  const MethodShape shape = ShapeOf(method);
  const platform::Owned<Input> input(platform::New<Input>());
  const platform::Owned<Output> output(platform::New<Output>());
  OwnedWork works[kMostWorkers];
  if (input == nullptr || output == nullptr || (works[0] = NewWork(shape)) == nullptr) {
    result.status = platform::kOutOfMemory;
    return result;
  }
  input->io = &io;
  input->result = &result;
  input->window_size = (1u << shape.window_bits) - 1;
  input->segment_size = shape.segment;
  output->io = &io;
  output->limit = packed_limit;
  output->result = &result;
  EncodeMember(*input, *output, works, shape, help == EncoderHelp::kSecondThread);
  return result;
}

}  // namespace lzh
