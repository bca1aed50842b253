// Method "-lh1-" encoder. The output is read by DecodeMethod1: one sequence
// of bits, most significant first; a symbol of the adaptive model per
// literal or match length, each match followed by its offset in the fixed
// code.
//
// Design, and why:
// - The stream is seen as 4036 preset spaces followed by the member's bytes
//   ("virtual positions"). Every decoder presets ring positions 0..4035 with
//   spaces and starts writing at 4036; positions 4036..4095 hold whatever a
//   decoder left there, so no match may reach them before the member wrote
//   them. With the spaces in front, a distance of at most 4096 can only reach
//   a preset space or a byte the member produced: the rule holds by
//   construction.
// - Match finder: per hash of three bytes a binary search tree of the
//   window's positions, newest at the root, searched and rebuilt in one walk
//   (FindMatches). It lists every new longest match on the way down; the
//   nodes met are ever older, so the list holds, for each length, the
//   nearest source: the cheapest offset, since the offset code only grows
//   with the distance. Hash chains found the same only with a walk of
//   hundreds of entries a position.
// - Parse: a shortest path over a block of 4096 positions, each edge priced
//   in bits by the model's current code lengths (the depth of a symbol's
//   leaf) plus the offset code's length (its prefix code and six bits). The
//   model changes with every symbol, so the prices are taken again from the
//   live model before every block. The path runs 60 positions past the
//   block, so that the block's end cuts no match short; the steps that
//   begin inside the block are kept.
// - Symbols are emitted and counted exactly as the decoder counts them, in
//   the encoder's own model (EncoderState::model), so that encoders and
//   decoders may run at once on other threads.
// - The positions a match of the longest length covers offer the parse
//   only their own longest match, whole: that packs as small as listing
//   them in full, for an eighth of the parse's work that would add.
// - The finder lists every position's matches a chunk of 4096 positions at
//   a time, on a second thread: while the parse reads chunk c's lists and
//   the first of chunk c + 1's, the finder fills chunk c + 2's. Only the
//   finder touches the trees, only the parse the model and the output; the
//   input buffer moves only while the finder is idle. The lists depend on
//   the input alone, so the output is the same with or without the thread.
//   A chunk's first 60 positions are always searched, so that a block
//   starting anywhere among them finds its matches.
//
// What the measurements showed (bench/README.md, "How the encoder was
// tuned", has the numbers):
// - Binary trees of 64 nodes, taking a match of 60 outright, pack within
//   0.1 % of a search of every chain entry, in about the time of a chain
//   walk of 48 to 96 entries; shallower searches cost size, deeper ones
//   time.
// - Parse blocks of 4096 positions: a longer horizon beats fresher prices,
//   and 8192 or more gains nothing. Looking 60 positions past the block's
//   end keeps its last matches whole.
// - Other prices, a second parse with the block's own counts and other
//   tie-breaks change the size by 0.02 % or less: the prices predict the
//   packed size within 0.2 %, so the parse is optimal for what it is told;
//   what is left lies in the model's adaptation, which a block's static
//   prices cannot see.
// - Letting the parse see that adaptation gains nothing either: parsing a
//   block again (up to six times) with prices taken from a copy of the model
//   along the previous parse's simulated encoding, per stretch of 128 or 512
//   positions or at the block's end, and keeping the parse with the fewer
//   simulated bits, packs 0.014 % smaller at best, for three times the
//   parse's instructions. A bias towards symbols whose frequency is rising,
//   a penalty per symbol and jittered prices gain nothing. Offsets take
//   45 % of the bits, in a fixed code, and each length already has its
//   nearest source.
// - Offering the positions inside a longest match their own longest match
//   packs 0.08 % smaller (0.36 % on C headers) for 0.3 to 3 % more
//   instructions on the longer path.
// - On real files the finder takes 55 to 75 % of the instructions, the
//   parse and the model the rest; with the finder on its own thread the
//   longer of the two paths runs 1.4 (executables) to 1.9 (text) times
//   fewer instructions than one thread did. No other speed-up tried pays
//   enough to keep: the trees already stop at the first node that matches
//   the whole limit, walks are short where matches are long, and the rest
//   is the price of searching every position. A fast level (lazy matching)
//   at twice the speed packs larger than jlha, so there is none.
#include "lzh/encoder.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>

#include "lzh/codecs/adaptive_model.h"
#include "lzh/codecs/match_search.h"
#include "lzh/format/crc16.h"
#include "lzh/format/method1_format.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/worker_thread.h"

namespace lzh {
namespace {

// --- Tuning ------------------------------------------------------------------

constexpr unsigned kParseBlock = 4096;  // positions priced alike
constexpr unsigned kChunk = 64 * 1024;  // bytes read ahead
constexpr unsigned kHashBits = 14;
// Tree nodes, per position mod kTreeSlots. Positions enter in order, each
// searched as the newest, so no slot is taken again while its node is in
// the window of the position searched.
constexpr unsigned kTreeSlots = 8192;
static_assert(kTreeSlots > kWindowSize);
// Nodes looked at per position before the rest of the tree is dropped.
constexpr unsigned kTreeDepth = 64;
// The positions a match this long covers list only their longest match.
constexpr unsigned kNiceLength = kMaxMatch;
static_assert(kChunk >= kParseBlock + kMaxMatch);

// Room beyond the valid bytes for the eight-byte compares of the finder.
constexpr unsigned kSlack = 64;
constexpr unsigned kBufferSize = kWindowSize + kChunk;

// A block of kParseBlock positions never needs more than three bytes each:
// weights of at most 0x8000 keep every code under 24 bits (a deeper leaf
// would need a Fibonacci-sized root), and a match costs less per byte. One
// byte a position more for margin; so the output is drained once before each
// block and never tested per symbol.
constexpr unsigned kOutputDrainAt = 16 * 1024;
constexpr unsigned kOutputSize = kOutputDrainAt + 4 * (kParseBlock + kMaxMatch) + kSlack;

constexpr std::uint32_t kUnreached = 0x3FFFFFFF;

// --- State -------------------------------------------------------------------

// One step of the chosen path: a literal (length 1) or a match.
struct Step {
  std::uint16_t length;
  std::uint16_t distance;  // 1..4096; offset + 1
};

// A listed match: its length in the low six bits, its distance above.
constexpr unsigned kLengthBits = 6;
static_assert(kMaxMatch < (1u << kLengthBits));
constexpr std::uint32_t ListedMatch(unsigned length, std::uint32_t distance) {
  return distance << kLengthBits | length;
}

// The finder works in chunks of kParseBlock positions from the first
// member byte on; the parse of chunk c looks kMaxMatch positions into chunk
// c + 1, so while it runs the finder can work on chunk c + 2. Three chunks'
// lists are held.
constexpr unsigned kListedChunks = 3;
// Lengths strictly grow along a list: at most one entry per length.
constexpr unsigned kMostListed = kMaxMatch - kMinMatch + 1;

// The matches of every position of one chunk: position i's list is
// entry[first[i]] up to entry[first[i + 1]], nearest first, each longer
// than all nearer ones; or, when whole_only[i] is set, one match to be
// taken whole or not at all.
struct ChunkMatches {
  std::uint32_t first[kParseBlock + 1];
  std::uint8_t whole_only[kParseBlock];
  std::uint32_t entry[kParseBlock * kMostListed];
};

// Only what is read before it is written starts with a value: the tables
// are large (a few MiB) and clearing them cost more than encoding a small
// member. Every tree link is written when its node enters, every list when
// its chunk is searched, every cost and step when its block is parsed, the
// slack past the valid bytes at every fill.
struct EncoderState {
  EncoderState() {}  // user-provided, so that New<> leaves the tables as they are

  // The stream from virtual position `base` on; `filled` bytes are valid.
  // Changed only while the finder is idle.
  std::uint8_t buffer[kBufferSize + kSlack];
  std::uint32_t base = 0;
  std::uint32_t filled = 0;
  bool input_ended = false;

  // Match finder: per hash of three bytes, a binary search tree of the
  // positions in the window, ordered by the bytes that follow them, newest
  // at the root. A node's children are older positions (kNoPosition: none;
  // one that has left the window ends the tree as well), per position mod
  // kTreeSlots. Touched only by the finder.
  std::uint32_t root[1u << kHashBits];  // kNoPosition: empty
  std::uint32_t smaller[kTreeSlots];
  std::uint32_t larger[kTreeSlots];

  // The finder's output: chunk c in lists[c % kListedChunks].
  ChunkMatches lists[kListedChunks];

  // The shortest path over one block: cost in bits to reach each position
  // from the block's start, and the step that reaches it.
  std::uint32_t cost[kParseBlock + kMaxMatch + 1];
  Step reached_by[kParseBlock + kMaxMatch + 1];
  Step path[kParseBlock + kMaxMatch];

  // The adaptive model, counted as the decoder will count it. Touched only
  // by the parse.
  AdaptiveModel model;
  // Prices in bits of each symbol under the current model.
  std::uint32_t symbol_price[kSymbolCount];

  std::uint8_t output[kOutputSize];
  std::uint32_t output_used = 0;
  std::uint64_t bits = 0;
  unsigned bit_count = 0;  // pending bits at the bottom of `bits`, < 32

  const EncoderIo* io = nullptr;
  std::uint64_t packed_limit = 0;
  EncodeResult result;
};

// --- Input -------------------------------------------------------------------

// Keeps the bytes from `keep_from` on and reads until the buffer is full or
// the input ends. Answers false after a read error (in result.status).
bool FillBuffer(EncoderState& s, std::uint32_t keep_from) {
  if (keep_from > s.base) {
    const std::uint32_t shift = keep_from - s.base;
    std::memmove(s.buffer, s.buffer + shift, s.filled - shift);
    s.base += shift;
    s.filled -= shift;
  }
  while (!s.input_ended && s.filled < kBufferSize) {
    std::uint16_t error = 0;
    std::uint8_t* const into = s.buffer + s.filled;
    const std::uint32_t count = s.io->Read(s.io->Context, into, kBufferSize - s.filled, error);
    if (error != 0) {
      s.result.status = error;
      return false;
    }
    if (count == 0) {
      s.input_ended = true;
      break;
    }
    UpdateCrc16(s.result.crc, {into, count});
    s.result.original_size += count;
    s.filled += count;
  }
  // The finder's wide compares read a few bytes past the valid ones; they
  // never count, but they should be defined.
  std::memset(s.buffer + s.filled, 0, kSlack);
  return true;
}

// --- Output ------------------------------------------------------------------

bool Drain(EncoderState& s) {
  if (s.output_used == 0) return true;
  if (s.result.packed_size + s.output_used > s.packed_limit) {
    s.result.status = kPackedLimitReached;
    return false;
  }
  const std::uint16_t status = s.io->Write(s.io->Context, s.output, s.output_used);
  if (status != 0) {
    s.result.status = status;
    return false;
  }
  s.result.packed_size += s.output_used;
  s.output_used = 0;
  return true;
}

// The bit writer, held in locals through a block.
class BitWriter {
 public:
  explicit BitWriter(EncoderState& s)
      : state_(s), out_(s.output + s.output_used), bits_(s.bits), count_(s.bit_count) {}

  // Appends the low `length` bits of `code` (length <= 32), first bit first.
  void Put(std::uint32_t code, unsigned length) {
    encoding::PutBits(bits_, count_, out_, code, length);
  }

  // Pads the last byte with zero bits and writes out what is pending.
  void Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      *out_++ = static_cast<std::uint8_t>(bits_ >> count_);
    }
    if (count_ > 0) *out_++ = static_cast<std::uint8_t>(bits_ << (8 - count_));
    count_ = 0;
  }

  ~BitWriter() {
    state_.output_used = static_cast<std::uint32_t>(out_ - state_.output);
    state_.bits = bits_;
    state_.bit_count = count_;
  }

  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

 private:
  EncoderState& state_;
  std::uint8_t* out_;
  std::uint64_t bits_;
  unsigned count_;
};

// A symbol's code is the path from the root to its leaf: the bit of each
// level is the position's parity (children sit at an even position and the
// one after it). Collected from the leaf up, so the root's bit ends up at
// the top and leaves first. Then the symbol is counted exactly as the
// decoder will count it.
inline void PutSymbol(AdaptiveModel& model, BitWriter& writer, unsigned symbol) {
  std::uint32_t code = 0;
  unsigned length = 0;
  for (unsigned node = LeafOf(model, symbol); node != kRootNode; node = ParentOf(model, node)) {
    code |= (node & 1u) << length;
    ++length;
  }
  writer.Put(code, length);
  UpdateModel(model, static_cast<std::uint16_t>(symbol));
}

inline void PutOffset(BitWriter& writer, unsigned offset) {
  const OffsetCode high = kOffsetCodes[offset >> 6];
  writer.Put(static_cast<std::uint32_t>(high.code) << 6 | (offset & 63u), high.length + 6u);
}

// --- Prices ------------------------------------------------------------------

// The current code length of every symbol: the depth of its leaf.
void TakePrices(EncoderState& s) {
  const AdaptiveModel& model = s.model;
  for (unsigned symbol = 0; symbol < kSymbolCount; ++symbol) {
    std::uint32_t depth = 0;
    for (unsigned node = LeafOf(model, symbol); node != kRootNode; node = ParentOf(model, node)) {
      ++depth;
    }
    s.symbol_price[symbol] = depth;
  }
}

inline std::uint32_t OffsetPrice(std::uint32_t distance) {
  return kOffsetCodes[(distance - 1) >> 6].length + 6u;
}

// --- Match finder ------------------------------------------------------------

// Chosen so that one unsigned compare, position - node - 1 < kWindowSize,
// tells a node in the window from none: virtual positions stay below 2 GiB
// plus the preset (members are shorter than 2 GiB), far below this.
constexpr std::uint32_t kNoPosition = 0xC0000000;

inline bool InWindow(std::uint32_t position, std::uint32_t node) {
  return position - node - 1 < kWindowSize;
}

inline std::uint32_t Hash3(const std::uint8_t* bytes) { return encoding::Hash3<kHashBits>(bytes); }

using encoding::CommonLength;

// What FindMatches lists: every match longer than all nearer ones, only the
// longest of them, or none.
enum class Listing { kEvery, kLongest, kNone };

// Enters `position` into its tree and lists in `matches`, nearest first,
// each match longer than all nearer ones (kEvery) or only the longest of
// them (kLongest), up to `limit` bytes (>= kMinMatch); answers how many.
// The search runs down from the newest position; the nodes met are ever
// older, so the first node to reach a length is the nearest with it. Each
// node met is re-hung on the new node's smaller or larger side, so the new
// position becomes the root: the tree is rebuilt along the search path,
// never searched twice. A node equal over the whole limit is replaced by
// the new one. Nodes out of the window, or beyond kTreeDepth, end the tree.
template <Listing kListing>
unsigned FindMatches(EncoderState& s, std::uint32_t position, unsigned limit,
                     std::uint32_t* matches) {
  const std::uint8_t* const here = s.buffer + (position - s.base);
  std::uint32_t& tree = s.root[Hash3(here)];
  std::uint32_t node = tree;
  tree = position;

  constexpr unsigned kMask = kTreeSlots - 1;
  // The open links: where the next node smaller (larger) than the new
  // position hangs, and how many bytes every node on that side is known to
  // share with the new position.
  std::uint32_t* smaller_link = &s.smaller[position & kMask];
  std::uint32_t* larger_link = &s.larger[position & kMask];
  unsigned smaller_shared = 0;
  unsigned larger_shared = 0;

  unsigned best = kMinMatch - 1;
  unsigned found = 0;
  for (unsigned depth = kTreeDepth;; --depth) {
    if (!InWindow(position, node) || depth == 0) {
      *smaller_link = kNoPosition;
      *larger_link = kNoPosition;
      return found;
    }
    const std::uint8_t* const there = here - (position - node);  // in the kept window
    unsigned length = smaller_shared < larger_shared ? smaller_shared : larger_shared;
    length += CommonLength(there + length, here + length, limit - length);
    if (length > best) {
      best = length;
      if constexpr (kListing == Listing::kEvery) {
        matches[found++] = ListedMatch(length, position - node);
      } else if constexpr (kListing == Listing::kLongest) {
        matches[0] = ListedMatch(length, position - node);
        found = 1;
      }
    }
    const unsigned slot = node & kMask;
    if (length == limit) {
      // The new node takes this one's place and children.
      *smaller_link = s.smaller[slot];
      *larger_link = s.larger[slot];
      return found;
    }
    if (there[length] < here[length]) {
      *smaller_link = node;
      smaller_link = &s.larger[slot];
      smaller_shared = length;
      node = *smaller_link;
    } else {
      *larger_link = node;
      larger_link = &s.smaller[slot];
      larger_shared = length;
      node = *larger_link;
    }
  }
}

// --- Parse -------------------------------------------------------------------

// Lists the matches of every position of chunk `chunk` (ending at the input's
// end), after entering the positions before it. The stream must hold every
// byte the chunk's searches compare: the window behind it and kMaxMatch
// bytes past it, or up to the input's end.
//
// The positions a match of kNiceLength covers list only their longest
// match, to be taken whole: what else they offer is what the covering match
// and its neighbours already offer, and listing it and relaxing its every
// length cost the parse 80 % more on C headers for no smaller output. Not in
// a chunk's first kMaxMatch positions: a parse block may start at any of
// them.
void FindChunk(EncoderState& s, unsigned chunk) {
  ChunkMatches& lists = s.lists[chunk % kListedChunks];
  const std::uint32_t start = kPresetLength + chunk * kParseBlock;
  const std::uint32_t input_end = s.base + s.filled;
  const unsigned count =
      input_end <= start ? 0 : (input_end - start < kParseBlock ? input_end - start : kParseBlock);
  std::uint32_t used = 0;
  std::uint32_t covered_until = start + kMaxMatch;
  std::memset(lists.whole_only, 0, sizeof lists.whole_only);
  for (unsigned i = 0; i < count; ++i) {
    lists.first[i] = used;
    const std::uint32_t position = start + i;
    const unsigned left = input_end - position;
    if (left < kMinMatch) continue;
    const unsigned limit = left < kMaxMatch ? left : kMaxMatch;
    std::uint32_t* const listed = lists.entry + used;
    if (position < covered_until && i >= kMaxMatch) {
      if (FindMatches<Listing::kLongest>(s, position, limit, listed) != 0) {
        lists.whole_only[i] = 1;
        ++used;
      }
      continue;
    }
    const unsigned found = FindMatches<Listing::kEvery>(s, position, limit, listed);
    used += found;
    if (found != 0 && (listed[found - 1] & ((1u << kLengthBits) - 1)) >= kNiceLength) {
      covered_until = position + kNiceLength;
    }
  }
  for (unsigned i = count; i <= kParseBlock; ++i) lists.first[i] = used;
}

// The cheapest way from `start` to `start + span`, in bits under the current
// prices, matches ending inside the span. Leaves in s.path the steps of that
// way that begin before `start + count` (the rest of the span is only a look
// ahead, so that the block's end does not cut the last matches short), and
// answers how many; *advanced is where they end. The span lies in the
// chunks whose lists are held.
unsigned ParseBlock(EncoderState& s, std::uint32_t start, unsigned count, unsigned span,
                    unsigned* advanced) {
  const std::uint32_t* const price = s.symbol_price;
  std::uint32_t* const cost = s.cost;
  Step* const reached_by = s.reached_by;
  const std::uint8_t* const bytes = s.buffer + (start - s.base);

  cost[0] = 0;
  for (unsigned k = 1; k <= span; ++k) cost[k] = kUnreached;

  const std::uint32_t* const length_price = price + kLengthBias;
  unsigned index = (start - kPresetLength) % kParseBlock;
  unsigned chunk = (start - kPresetLength) / kParseBlock;
  const ChunkMatches* lists = &s.lists[chunk % kListedChunks];
  for (unsigned k = 0; k < span; ++k, ++index) {
    if (index == kParseBlock) {
      index = 0;
      lists = &s.lists[++chunk % kListedChunks];
    }
    const std::uint32_t here_cost = cost[k];
    const std::uint32_t literal_cost = here_cost + price[bytes[k]];
    if (literal_cost < cost[k + 1]) {
      cost[k + 1] = literal_cost;
      reached_by[k + 1] = {1, 0};
    }
    // Every length from 3 up, each with the nearest source that has it; of
    // a match to be taken whole, its whole length alone.
    const std::uint32_t* const listed = lists->entry + lists->first[index];
    const unsigned found = lists->first[index + 1] - lists->first[index];
    const unsigned room = span - k;
    std::uint32_t* const cost_from_here = cost + k;
    Step* const reached_from_here = reached_by + k;
    unsigned length = kMinMatch;
    if (lists->whole_only[index] != 0) {
      const unsigned whole = listed[0] & ((1u << kLengthBits) - 1);
      length = whole < room ? whole : room;
    }
    for (unsigned m = 0; m < found; ++m) {
      const unsigned match_length = listed[m] & ((1u << kLengthBits) - 1);
      const std::uint32_t match_distance = listed[m] >> kLengthBits;
      const std::uint32_t base_cost = here_cost + OffsetPrice(match_distance);
      const auto distance = static_cast<std::uint16_t>(match_distance);
      const unsigned longest = match_length < room ? match_length : room;
      for (; length <= longest; ++length) {
        const std::uint32_t match_cost = base_cost + length_price[length];
        if (match_cost < cost_from_here[length]) {
          cost_from_here[length] = match_cost;
          reached_from_here[length] = {static_cast<std::uint16_t>(length), distance};
        }
      }
    }
  }

  // Walk back from the end, then keep the steps that begin inside the block.
  unsigned steps = 0;
  for (unsigned k = span; k > 0; k -= reached_by[k].length) s.path[steps++] = reached_by[k];
  for (unsigned i = 0, j = steps - 1; i < j; ++i, --j) {
    const Step swap = s.path[i];
    s.path[i] = s.path[j];
    s.path[j] = swap;
  }
  unsigned kept = 0;
  unsigned end = 0;
  while (end < count) end += s.path[kept++].length;
  *advanced = end;
  return kept;
}

void EmitBlock(EncoderState& s, std::uint32_t start, unsigned steps) {
  BitWriter writer(s);
  const std::uint8_t* bytes = s.buffer + (start - s.base);
  for (unsigned i = 0; i < steps; ++i) {
    const Step step = s.path[i];
    if (step.length == 1) {
      PutSymbol(s.model, writer, *bytes);
    } else {
      PutSymbol(s.model, writer, step.length + kLengthBias);
      PutOffset(writer, step.distance - 1u);
    }
    bytes += step.length;
  }
}

void FinishBits(EncoderState& s) {
  BitWriter writer(s);
  writer.Finish();
}

// A second thread that lists the matches of one chunk while the caller
// parses another. The lists are the same whoever makes them, so the output
// does not depend on whether the thread could be had.
class FinderThread {
 public:
  FinderThread(EncoderState& s, bool wanted) : state_(s) {
    // Without a thread the finder runs inline.
    if (wanted) worker_.Start(&FindOn, this);
  }

  // Lists chunk `chunk`, on the thread when there is one (then Wait() before
  // the lists are read or the stream changes), else here.
  void Find(unsigned chunk) {
    chunk_ = chunk;
    if (worker_.Running()) {
      worker_.Request();
    } else {
      FindChunk(state_, chunk_);
    }
  }

  void Wait() { worker_.Wait(); }

 private:
  static void FindOn(void* finder) {
    auto& self = *static_cast<FinderThread*>(finder);
    FindChunk(self.state_, self.chunk_);
  }

  EncoderState& state_;
  unsigned chunk_ = 0;  // written before a request, read after it
  platform::RequestWorker worker_;
};

// The input from where this block starts is in the stream up to kMaxMatch
// bytes past the chunk after next (or to its end), for the finder.
bool FillForChunk(EncoderState& s, unsigned chunk) {
  const std::uint32_t chunk_start = kPresetLength + chunk * kParseBlock;
  if (s.input_ended || s.base + s.filled >= chunk_start + 3 * kParseBlock + kMaxMatch) return true;
  return FillBuffer(s, chunk_start);
}

void Encode(EncoderState& s, EncoderHelp help) {
  std::memset(s.buffer, kPresetByte, kPresetLength);
  s.filled = kPresetLength;
  if (!FillBuffer(s, 0)) return;
  // The preset spaces are sources like any other byte.
  for (std::uint32_t& tree : s.root) tree = kNoPosition;
  for (std::uint32_t p = 0; p < kPresetLength; ++p) {
    const std::uint32_t left = s.filled - p;
    if (left >= kMinMatch)
      FindMatches<Listing::kNone>(s, p, left < kMaxMatch ? left : kMaxMatch, nullptr);
  }
  static_assert(kChunk >= 2 * kParseBlock + kMaxMatch);
  FindChunk(s, 0);
  FindChunk(s, 1);

  // An input that fits the first read is done before a thread would have
  // started.
  FinderThread finder(s, help == EncoderHelp::kSecondThread && !s.input_ended);

  ResetModel(s.model);
  std::uint32_t position = kPresetLength;
  for (unsigned chunk = 0;; ++chunk) {
    // Chunks `chunk` and the next are listed; the finder is idle.
    if (!FillForChunk(s, chunk)) return;
    const std::uint32_t end = s.base + s.filled;
    if (position >= end) break;
    finder.Find(chunk + 2);
    const std::uint32_t chunk_end = kPresetLength + (chunk + 1) * kParseBlock;
    const unsigned count = (end < chunk_end ? end : chunk_end) - position;
    const unsigned left = end - position;
    const unsigned span = left < count + kMaxMatch ? left : count + kMaxMatch;
    TakePrices(s);
    unsigned advanced = 0;
    const unsigned steps = ParseBlock(s, position, count, span, &advanced);
    if (s.output_used >= kOutputDrainAt && !Drain(s)) return;
    EmitBlock(s, position, steps);
    position += advanced;
    finder.Wait();
  }
  FinishBits(s);
  Drain(s);
}

}  // namespace

OffsetCode OffsetCodeOf(unsigned upper_six_bits) { return kOffsetCodes[upper_six_bits & 63u]; }

EncodeResult EncodeMethod1(const EncoderIo& io, std::uint64_t packed_limit, EncoderHelp help) {
  platform::Owned<EncoderState> state(platform::New<EncoderState>());
  if (state == nullptr) {
    EncodeResult failed;
    failed.status = platform::kOutOfMemory;
    return failed;
  }
  state->io = &io;
  state->packed_limit = packed_limit;
  Encode(*state, help);
  return state->result;
}

}  // namespace lzh
