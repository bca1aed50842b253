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
// - Match finder: the nearest position with the same three bytes (a table),
//   then hash chains over four bytes walked nearest first, keeping every new
//   longest match. The list holds, for each length, the nearest source: the
//   cheapest offset, since the offset code only grows with the distance.
// - Parse: a shortest path over a block of 4096 positions, each edge priced
//   in bits by the model's current code lengths (the depth of a symbol's
//   leaf) plus the offset code's length (its prefix code and six bits). The
//   model changes with every symbol, so the prices are taken again from the
//   live model before every block. The path runs 60 positions past the
//   block, so that the block's end cuts no match short; the steps that
//   begin inside the block are kept.
// - Symbols are emitted and counted exactly as the decoder counts them, in
//   the one global Model (the encoder and the decoder never run at the same
//   time in one process).
// - A match of kNiceLength or more is taken without searching the positions
//   it covers, and well inside a match of kLongMatch or more the search is
//   shallow: on long repeats a deep search costs much and gains nothing.
//
// Measurements that chose this (packed size over jlha's "-lh1-" of the same
// file; 3 MB slices of documentation text, gdb's executable, log lines and
// C headers; sizes are exact, times are CPU on a busy two-core machine):
//                                         docs    exe     logs    headers
//   chain depth 8, nice 16                0.9893  1.0014  1.0469  1.0222
//   chain depth 16, nice 32               0.9832  0.9967  0.9367  1.0003
//   chain depth 48, nice 48               0.9807  0.9929  0.9366  0.9874
//   chain depth 1000, nice 60 (~all)      0.9799  0.9911  0.9366  0.9845
//   this: depth 96 / 12 inside long ones  0.9803  0.9923  0.9368  0.9879
//   (depth 1000 costs 1.5 to 4 times the time of depth 48)
//   Parse blocks of 256 / 1024 / 4096 positions (re-priced that often):
//   0.9835 / 0.9812 / 0.9807 on docs, 1.0016 / 0.9949 / 0.9929 on exe:
//   a longer horizon beats fresher prices; 8192 and 16384 gain nothing.
//   Before the parse looked 60 positions past the block's end, cutting the
//   last matches cost 0.1 % at 4096 and 0.7 % at 512.
//   Prices as -log2 of the leaf's share of the root weight instead of its
//   depth, or the mean of the two: within 0.02 %. A second parse of each
//   block priced with the block's own symbol counts mixed in: within 0.02 %.
//   Tie-breaks towards fewer or more symbols: within 0.01 %.
//   The prices predict the packed size within 0.2 %, so the parse is optimal
//   for what it is told; what is left lies in the model's adaptation, which
//   a block's static prices cannot see.
#include "lzh/encoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "lzh/adaptive_model.h"
#include "lzh/archive.h"
#include "lzh/status.h"
#include "platform/memory.h"

namespace lzh {
namespace {

// --- Format notes ------------------------------------------------------------

constexpr unsigned kWindowSize = 4096;
constexpr unsigned kPresetLength = kWindowSize - 60;  // spaces before the first byte
constexpr std::uint8_t kPresetByte = 0x20;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 60;
constexpr unsigned kLengthBias = 253;  // symbol 256 is a match of 3 bytes

// The prefix code of an offset's upper six bits: codes of 3 to 8 bits given
// in increasing order of the value, from all zeros (canonical). The decoder
// builds its lookup tables from the same runs.
struct OffsetCodeRun {
  unsigned code_bits;
  unsigned values;
};
constexpr OffsetCodeRun kOffsetCodeRuns[] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};

constexpr std::array<OffsetCode, 64> BuildOffsetCodes() {
  std::array<OffsetCode, 64> codes{};
  unsigned high = 0;
  unsigned prefix = 0;  // the code's first eight bits, as the decoder indexes them
  for (const OffsetCodeRun& run : kOffsetCodeRuns) {
    for (unsigned v = 0; v < run.values; ++v, ++high) {
      codes[high] = {static_cast<std::uint8_t>(prefix >> (8 - run.code_bits)),
                     static_cast<std::uint8_t>(run.code_bits)};
      prefix += 1u << (8 - run.code_bits);
    }
  }
  return codes;
}
constexpr std::array<OffsetCode, 64> kOffsetCodes = BuildOffsetCodes();
static_assert(kOffsetCodes[0].code == 0 && kOffsetCodes[0].length == 3);
static_assert(kOffsetCodes[1].code == 2 && kOffsetCodes[1].length == 4);
static_assert(kOffsetCodes[63].code == 255 && kOffsetCodes[63].length == 8);

// --- Tuning ------------------------------------------------------------------

constexpr unsigned kParseBlock = 4096;       // positions priced alike
constexpr unsigned kChunk = 64 * 1024;       // bytes read ahead
constexpr unsigned kHashBits = 14;
// Chain links of the window and of the positions a parse looks ahead.
constexpr unsigned kChainSlots = 16384;
static_assert(kChainSlots >= kWindowSize + kParseBlock + kMaxMatch);
// Candidates looked at per position. Where the matches are short, depth pays
// (C headers gain most); inside a long match the nearer positions mostly
// find the same source again, so a shallow look does.
constexpr unsigned kChainDepth = 96;
constexpr unsigned kLongMatch = 20;
constexpr unsigned kShallowDepth = 12;
constexpr unsigned kNiceLength = 48;  // take such a match outright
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
  std::uint8_t length;
  std::uint16_t distance;  // 1..4096; offset + 1
};

struct Match {
  std::uint32_t length;
  std::uint32_t distance;
};

struct EncoderState {
  // The stream from virtual position `base` on; `filled` bytes are valid.
  std::uint8_t buffer[kBufferSize + kSlack];
  std::uint32_t base;
  std::uint32_t filled;
  bool input_ended;

  // Hash chains: the latest position with each four-byte hash, and per
  // position (mod kChainSlots) how far back the one before it with the same
  // hash is, 0 for none within the window. Sixteen bits a link keep the
  // links in the first-level cache, which the walk is bound by.
  std::uint32_t head[1u << kHashBits];
  std::uint32_t nearest3[1u << kHashBits];
  std::uint16_t link[kChainSlots];
  std::uint32_t next_to_insert;

  // The shortest path over one block: cost in bits to reach each position
  // from the block's start, and the step that reaches it.
  std::uint32_t cost[kParseBlock + kMaxMatch + 1];
  Step reached_by[kParseBlock + kMaxMatch + 1];
  Step path[kParseBlock + kMaxMatch];

  // Prices in bits of each symbol under the current model.
  std::uint32_t symbol_price[kSymbolCount];

  Match matches[kMaxMatch];

  std::uint8_t output[kOutputSize];
  std::uint32_t output_used;
  std::uint64_t bits;
  unsigned bit_count;  // pending bits at the bottom of `bits`, < 32

  const EncoderIo* io;
  std::uint64_t packed_limit;
  EncodeResult result;
};

// --- Input -------------------------------------------------------------------

void UpdateCrc(std::uint16_t& crc, const std::uint8_t* bytes, std::uint32_t count) {
  while (count > 0) {
    const std::uint16_t piece = count > 0x8000 ? 0x8000 : static_cast<std::uint16_t>(count);
    UpdateCrc16(crc, bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

// Keeps the window behind `position` and reads until the buffer is full or
// the input ends. Answers false after a read error (in result.status).
bool FillBuffer(EncoderState& s, std::uint32_t position) {
  const std::uint32_t keep_from = position > kWindowSize ? position - kWindowSize : 0;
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
    UpdateCrc(s.result.crc, into, count);
    s.result.original_size += count;
    s.filled += count;
  }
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
    bits_ = (bits_ << length) | code;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      const auto word = static_cast<std::uint32_t>(bits_ >> count_);
      out_[0] = static_cast<std::uint8_t>(word >> 24);
      out_[1] = static_cast<std::uint8_t>(word >> 16);
      out_[2] = static_cast<std::uint8_t>(word >> 8);
      out_[3] = static_cast<std::uint8_t>(word);
      out_ += 4;
    }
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
inline void PutSymbol(BitWriter& writer, unsigned symbol) {
  std::uint32_t code = 0;
  unsigned length = 0;
  for (unsigned node = LeafOf(symbol); node != kRootNode; node = ParentOf(node)) {
    code |= (node & 1u) << length;
    ++length;
  }
  writer.Put(code, length);
  UpdateModel(static_cast<std::uint16_t>(symbol));
}

inline void PutOffset(BitWriter& writer, unsigned offset) {
  const OffsetCode high = kOffsetCodes[offset >> 6];
  writer.Put(static_cast<std::uint32_t>(high.code) << 6 | (offset & 63u), high.length + 6u);
}

// --- Prices ------------------------------------------------------------------

// The current code length of every symbol: the depth of its leaf.
// The current code length of every symbol: the depth of its leaf.
void TakePrices(EncoderState& s) {
  for (unsigned symbol = 0; symbol < kSymbolCount; ++symbol) {
    std::uint32_t depth = 0;
    for (unsigned node = LeafOf(symbol); node != kRootNode; node = ParentOf(node)) ++depth;
    s.symbol_price[symbol] = depth;
  }
}

inline std::uint32_t OffsetPrice(std::uint32_t distance) {
  return kOffsetCodes[(distance - 1) >> 6].length + 6u;
}

// --- Match finder ------------------------------------------------------------

// Hashes of the three and of the four bytes from `bytes`.
inline std::uint32_t Hash3(const std::uint8_t* bytes) {
  const std::uint32_t key = static_cast<std::uint32_t>(bytes[0]) << 16 |
                            static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
  return (key * 2654435761u) >> (32 - kHashBits);
}

inline std::uint32_t Hash4(const std::uint8_t* bytes) {
  std::uint32_t key;
  std::memcpy(&key, bytes, sizeof key);
  return (key * 2246822519u) >> (32 - kHashBits);
}

// Length of the common prefix of `a` and `b`, at most `limit`; reads up to
// eight bytes past `limit` (the buffer's slack).
inline unsigned CommonLength(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
  unsigned length = 0;
  while (length < limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + length, sizeof x);
    std::memcpy(&y, b + length, sizeof y);
    if (const std::uint64_t differs = x ^ y; differs != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        length += static_cast<unsigned>(std::countr_zero(differs)) / 8;
      } else {
        length += static_cast<unsigned>(std::countl_zero(differs)) / 8;
      }
      return length < limit ? length : limit;
    }
    length += 8;
  }
  return limit;
}

// Enters every position before `end` into the tables: the nearest position
// of each three bytes, and the chains of four.
inline void InsertUpTo(EncoderState& s, std::uint32_t end) {
  const std::uint32_t available = s.base + s.filled;
  for (std::uint32_t position = s.next_to_insert; position < end; ++position) {
    const std::uint8_t* const bytes = s.buffer + (position - s.base);
    if (position + 4 <= available) [[likely]] {
      const std::uint32_t hash = Hash4(bytes);
      const std::uint32_t back = position - s.head[hash];
      s.link[position & (kChainSlots - 1)] = static_cast<std::uint16_t>(back <= kWindowSize ? back : 0);
      s.head[hash] = position;
    }
    if (position + 3 <= available) s.nearest3[Hash3(bytes)] = position;
  }
  if (end > s.next_to_insert) s.next_to_insert = end;
}

// Lists, nearest first, each match at `position` longer than all nearer
// ones, up to `limit` bytes (>= kMinMatch), looking at up to `max_depth`
// chain entries. Answers how many were listed.
// The nearest equal three bytes start the list: no match can be nearer. The
// chain of four then brings the longer ones.
// The tables may already hold positions at or after `position` (the parse
// looks ahead past a block and then goes back); those are passed over. Any
// source at a distance of 1..4096 is a valid one, so a stale or colliding
// entry costs a compare, never a wrong match.
unsigned FindMatches(EncoderState& s, std::uint32_t position, unsigned limit, unsigned max_depth) {
  InsertUpTo(s, position);
  const std::uint8_t* const here = s.buffer + (position - s.base);
  unsigned best = kMinMatch - 1;
  unsigned found = 0;
  const std::uint32_t nearest = s.nearest3[Hash3(here)];
  if (nearest < position && position - nearest <= kWindowSize) {
    const std::uint8_t* const there = s.buffer + (nearest - s.base);
    if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
      best = CommonLength(there, here, limit);
      s.matches[found++] = {best, position - nearest};
      if (best == limit) return found;
    }
  }
  if (limit < 4) return found;
  std::uint32_t candidate = s.head[Hash4(here)];
  while (candidate >= position) {
    const unsigned back = s.link[candidate & (kChainSlots - 1)];
    if (back == 0) return found;
    candidate -= back;
  }
  for (unsigned depth = max_depth; depth != 0; --depth) {
    if (position - candidate > kWindowSize) break;
    const std::uint8_t* const there = s.buffer + (candidate - s.base);
    // Only a match longer than the best so far is worth measuring.
    if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
      const unsigned length = CommonLength(there, here, limit);
      if (length > best) {
        s.matches[found++] = {length, position - candidate};
        best = length;
        if (length == limit) break;
      }
    }
    const unsigned back = s.link[candidate & (kChainSlots - 1)];
    if (back == 0) break;
    candidate -= back;
  }
  return found;
}

// --- Parse -------------------------------------------------------------------

// The cheapest way from `start` to `start + span`, in bits under the current
// prices, matches ending inside the span. Leaves in s.path the steps of that
// way that begin before `start + count` (the rest of the span is only a look
// ahead, so that the block's end does not cut the last matches short), and
// answers how many; *advanced is where they end.
unsigned ParseBlock(EncoderState& s, std::uint32_t start, unsigned count,
                                      unsigned span, unsigned* advanced) {
  const std::uint32_t* const price = s.symbol_price;
  std::uint32_t* const cost = s.cost;
  Step* const reached_by = s.reached_by;
  const std::uint8_t* const bytes = s.buffer + (start - s.base);

  cost[0] = 0;
  for (unsigned k = 1; k <= span; ++k) cost[k] = kUnreached;
  unsigned covered_until = 0;  // positions inside a nice match are not searched
  unsigned shallow_until = 0;  // positions well inside a long match: a shallow search

  for (unsigned k = 0; k < span; ++k) {
    const std::uint32_t here_cost = cost[k];
    const std::uint32_t literal_cost = here_cost + price[bytes[k]];
    if (literal_cost < cost[k + 1]) {
      cost[k + 1] = literal_cost;
      reached_by[k + 1] = {1, 0};
    }
    const unsigned room = span - k;
    if (k < covered_until || room < kMinMatch) continue;
    const unsigned limit = room < kMaxMatch ? room : kMaxMatch;
    const unsigned found = FindMatches(s, start + k, limit, k < shallow_until ? kShallowDepth : kChainDepth);
    unsigned length = kMinMatch;
    for (unsigned m = 0; m < found; ++m) {
      const Match match = s.matches[m];
      const std::uint32_t base_cost = here_cost + OffsetPrice(match.distance);
      for (; length <= match.length; ++length) {
        const std::uint32_t match_cost = base_cost + price[length + kLengthBias];
        if (match_cost < cost[k + length]) {
          cost[k + length] = match_cost;
          reached_by[k + length] = {static_cast<std::uint8_t>(length),
                                    static_cast<std::uint16_t>(match.distance)};
        }
      }
    }
    if (found != 0 && s.matches[found - 1].length >= kNiceLength) {
      covered_until = k + s.matches[found - 1].length;
    }
    if (found != 0 && s.matches[found - 1].length >= kLongMatch) {
      shallow_until = k + s.matches[found - 1].length - kLongMatch / 2;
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
      PutSymbol(writer, *bytes);
    } else {
      PutSymbol(writer, step.length + kLengthBias);
      PutOffset(writer, step.distance - 1u);
    }
    bytes += step.length;
  }
}

void FinishBits(EncoderState& s) {
  BitWriter writer(s);
  writer.Finish();
}

void Encode(EncoderState& s) {
  std::memset(s.buffer, kPresetByte, kPresetLength);
  s.filled = kPresetLength;
  if (!FillBuffer(s, kPresetLength)) return;
  // The preset spaces are sources like any other byte.
  InsertUpTo(s, kPresetLength);

  ResetModel();
  std::uint32_t position = kPresetLength;
  for (;;) {
    if (!s.input_ended && s.base + s.filled < position + kParseBlock + kMaxMatch) {
      if (!FillBuffer(s, position)) return;
    }
    const std::uint32_t end = s.base + s.filled;
    if (position >= end) break;
    const unsigned left = end - position;
    const unsigned count = left < kParseBlock ? left : kParseBlock;
    const unsigned span = left < count + kMaxMatch ? left : count + kMaxMatch;
    TakePrices(s);
    unsigned advanced = 0;
    const unsigned steps = ParseBlock(s, position, count, span, &advanced);
    if (s.output_used >= kOutputDrainAt && !Drain(s)) return;
    EmitBlock(s, position, steps);
    position += advanced;
  }
  FinishBits(s);
  Drain(s);
}

}  // namespace

OffsetCode OffsetCodeOf(unsigned upper_six_bits) { return kOffsetCodes[upper_six_bits & 63u]; }

EncodeResult EncodeMethod1(const EncoderIo& io, std::uint64_t packed_limit) {
  // Value-initialised: zeros everywhere, so even the slack that the
  // finder's wide compares may read holds defined bytes.
  platform::Owned<EncoderState> state(platform::New<EncoderState>());
  if (state == nullptr) {
    EncodeResult failed;
    failed.status = kOutOfMemory;
    return failed;
  }
  state->io = &io;
  state->packed_limit = packed_limit;
  Encode(*state);
  return state->result;
}

}  // namespace lzh
