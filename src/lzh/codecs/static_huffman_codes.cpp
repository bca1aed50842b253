// Code lengths and table forms for the static-Huffman encoder.
//
// - Lengths are Huffman's, or package-merge's where Huffman's pass the
//   limit: the optimal prefix code under a length limit.
// - The position table and the code-length code are written as a count and
//   one length each (3 bits, lengths of 7 and more continued in unary), so a
//   long code costs header bits: every limit from the smallest possible up
//   to the longest of Huffman's code is tried and the cheapest total (header
//   plus coded symbols) kept.
// - The character table is a sequence of code-length-code symbols; a run of
//   zero lengths can be cut into "one zero" (symbol 0), "3..18 zeros"
//   (symbol 1 and 4 bits) and "20..531 zeros" (symbol 2 and 9 bits) in many
//   ways. Given the code-length code, a run's cheapest cut is a small
//   shortest path; the code is then rebuilt from the cuts' counts, up to
//   twice while that saves bits, and the cheapest pair kept.
// - No table is ever written in the form of a single symbol sent in no bits:
//   with it, bsdtar failed on a member of one byte, and jlha and unar on
//   "-lh6-"/"-lh7-" members of byte runs (one position symbol). A table
//   with one used symbol (or none) gets a second one instead, both one bit
//   long: a bit per symbol in the blocks that have them, which are rare and
//   short.
#include "lzh/codecs/static_huffman_codes.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace lzh::static_huffman {

namespace {

constexpr unsigned kMostSymbols = kCharSymbols;
constexpr std::uint32_t kNoPrice =
    1u << 20;  // 510 of them still fit 32 bits  // a symbol the code cannot send

// The longest zero run a character table can hold.
constexpr unsigned kLongestRun = kCharSymbols;

struct RunToken {
  std::uint16_t symbol;  // of the code-length code
  std::uint16_t extra;   // the run's count bits, for symbols 1 and 2
};

}  // namespace

struct CodeScratch {
  // Package-merge: one list per level, each item a leaf (>= 0) or the pair
  // of the previous level's items 2k, 2k + 1 (-(k + 1)).
  std::uint64_t weight[kLongestCode][2 * kMostSymbols];
  std::int32_t item[kLongestCode][2 * kMostSymbols];
  std::uint16_t sorted[kMostSymbols];
  std::uint32_t sorted_count[kMostSymbols];
  std::uint32_t plain[kMostSymbols];
  std::uint64_t sort_key[kMostSymbols];

  // The character table as code-length-code symbols, and that code.
  RunToken runs[kCharSymbols];
  unsigned run_count;
  unsigned char_table_count;  // n of the character table
  std::uint8_t t_length[kLengthSymbols];
  std::uint16_t t_code[kLengthSymbols];
  unsigned position_table_count;  // n of the position table
  const BlockCodes* codes;

  // Cheapest cut of every zero run length under the current code.
  std::uint32_t run_cost[kLongestRun + 1];
  std::int16_t run_step[kLongestRun + 1];  // first piece: 1, 3..18, or -(20..531)
};

CodeScratch* NewCodeScratch() { return platform::New<CodeScratch>(); }
void DeleteCodeScratch(CodeScratch* scratch) { platform::Delete(scratch); }

namespace {

// Huffman's lengths for the sorted counts (Moffat and Katajainen's
// in-place method), stored when none exceeds `limit`; answers whether so.
bool PlainLengths(CodeScratch& s, unsigned used, unsigned limit, std::uint8_t* length) {
  std::uint32_t* const a = s.plain;
  for (unsigned i = 0; i < used; ++i) a[i] = s.sorted_count[i];
  // Parents: internal node weights and then their parents' indices.
  a[0] += a[1];
  unsigned root = 0;
  unsigned leaf = 2;
  for (unsigned next = 1; next < used - 1; ++next) {
    if (leaf >= used || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = next;
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= used || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = next;
    } else {
      a[next] += a[leaf++];
    }
  }
  // Depths of the internal nodes, then of the leaves.
  a[used - 2] = 0;
  for (unsigned next = used - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  unsigned available = 1;
  unsigned taken = 0;
  unsigned depth = 0;
  int node = static_cast<int>(used) - 2;
  int next = static_cast<int>(used) - 1;
  while (available > 0) {
    while (node >= 0 && a[node] == depth) {
      ++taken;
      --node;
    }
    while (available > taken) {
      a[next--] = depth;
      --available;
    }
    available = 2 * taken;
    ++depth;
    taken = 0;
  }
  // a[i] is now the length of the i-th smallest count; the smallest first
  // holds the longest.
  if (a[0] > limit) return false;
  for (unsigned i = 0; i < used; ++i) length[s.sorted[i]] = static_cast<std::uint8_t>(a[i]);
  return true;
}

// Fills length[0..n) with an optimal prefix code of at most `limit` bits
// for `count` (0 for unused symbols); answers the number of used symbols.
// Fewer than two used symbols are given two of one bit (see above);
// `limit` must allow the used symbols (2^limit >= used).
unsigned LimitedLengths(const std::uint32_t* count, unsigned n, unsigned limit, CodeScratch& s,
                        std::uint8_t* length) {
  std::memset(length, 0, n);
  unsigned used = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (count[i] != 0) s.sorted[used++] = static_cast<std::uint16_t>(i);
  }
  if (used <= 1) {
    // No table of one symbol: see the file's comment.
    const unsigned only = used == 1 ? s.sorted[0] : 0;
    length[only] = 1;
    length[only == 0 ? 1 : 0] = 1;
    return 2;
  }
  // By count, then symbol: one integer compare per step.
  for (unsigned i = 0; i < used; ++i) {
    s.sort_key[i] = std::uint64_t{count[s.sorted[i]]} << 16 | s.sorted[i];
  }
  std::sort(s.sort_key, s.sort_key + used);
  for (unsigned i = 0; i < used; ++i) {
    s.sorted[i] = static_cast<std::uint16_t>(s.sort_key[i] & 0xFFFF);
    s.sorted_count[i] = static_cast<std::uint32_t>(s.sort_key[i] >> 16);
  }
  if (PlainLengths(s, used, limit, length)) return used;

  unsigned size = used;
  for (unsigned i = 0; i < used; ++i) {
    s.weight[0][i] = s.sorted_count[i];
    s.item[0][i] = static_cast<std::int32_t>(i);
  }
  for (unsigned level = 1; level < limit; ++level) {
    const unsigned pairs = size / 2;
    unsigned leaf = 0;
    unsigned pair = 0;
    unsigned out = 0;
    const std::uint64_t* const previous = s.weight[level - 1];
    while (leaf < used || pair < pairs) {
      const std::uint64_t pair_weight =
          pair < pairs ? previous[2 * pair] + previous[2 * pair + 1] : ~std::uint64_t{0};
      if (leaf < used && s.sorted_count[leaf] <= pair_weight) {
        s.weight[level][out] = s.sorted_count[leaf];
        s.item[level][out++] = static_cast<std::int32_t>(leaf++);
      } else {
        s.weight[level][out] = pair_weight;
        s.item[level][out++] = -static_cast<std::int32_t>(pair++) - 1;
      }
    }
    size = out;
  }
  // The first 2 * used - 2 items of the last list: each leaf's length is
  // the number of times it occurs below them.
  struct Visit {
    unsigned level;
    unsigned index;
  };
  Visit stack[2 * kLongestCode + 2];
  for (unsigned top_index = 0; top_index < 2 * used - 2; ++top_index) {
    unsigned depth = 0;
    stack[depth++] = {limit - 1, top_index};
    while (depth != 0) {
      const Visit v = stack[--depth];
      const std::int32_t it = s.item[v.level][v.index];
      if (it >= 0) {
        ++length[s.sorted[it]];
      } else {
        const auto pair = static_cast<unsigned>(-it - 1);
        stack[depth++] = {v.level - 1, 2 * pair};
        stack[depth++] = {v.level - 1, 2 * pair + 1};
      }
    }
  }
  return used;
}

// Canonical codes (increasing length, then symbol) for the lengths.
void CanonicalCodes(const std::uint8_t* length, unsigned n, std::uint16_t* code) {
  unsigned per_length[kLongestCode + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++per_length[length[i]];
  per_length[0] = 0;
  unsigned next[kLongestCode + 2] = {};
  unsigned value = 0;
  for (unsigned l = 1; l <= kLongestCode; ++l) {
    value = (value + per_length[l - 1]) << 1;
    next[l] = value;
  }
  for (unsigned i = 0; i < n; ++i) {
    if (length[i] != 0) code[i] = static_cast<std::uint16_t>(next[length[i]]++);
  }
}

// Bits of one length in the count-and-lengths form.
constexpr unsigned SmallLengthBits(unsigned length) { return length < 7 ? 3 : length - 3; }

unsigned SmallestLimit(unsigned used) {
  unsigned limit = 1;
  while ((1u << limit) < used) ++limit;
  return limit;
}

std::uint64_t CodedBits(const std::uint32_t* count, const std::uint8_t* length, unsigned n) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < n; ++i) bits += std::uint64_t{count[i]} * length[i];
  return bits;
}

// The position code: the limit that packs table and positions smallest.
void ChoosePositionCode(const BlockCounts& counts, unsigned symbols, unsigned count_bits,
                        CodeScratch& s, BlockCodes& codes) {
  std::uint8_t trial[kMostPositionSymbols];
  const unsigned used =
      LimitedLengths(counts.positions, symbols, kLongestCode, s, codes.position_length);
  std::uint64_t best = ~std::uint64_t{0};
  const unsigned plain_longest =
      *std::max_element(codes.position_length, codes.position_length + symbols);
  for (unsigned limit = SmallestLimit(used); limit <= plain_longest; ++limit) {
    LimitedLengths(counts.positions, symbols, limit, s, trial);
    unsigned n = symbols;
    while (trial[n - 1] == 0) --n;
    std::uint64_t bits = count_bits + CodedBits(counts.positions, trial, symbols);
    for (unsigned i = 0; i < n; ++i) bits += SmallLengthBits(trial[i]);
    if (bits < best) {
      best = bits;
      std::memcpy(codes.position_length, trial, symbols);
      s.position_table_count = n;
    }
  }
  codes.header_bits += best - CodedBits(counts.positions, codes.position_length, symbols);
  CanonicalCodes(codes.position_length, symbols, codes.position_code);
}

// The cheapest cut of every zero run under the code-length code's prices
// (kNoPrice for symbols it cannot send).
void PriceRuns(const std::uint32_t* price, unsigned longest_run, CodeScratch& s) {
  const std::uint32_t one = price[0];
  const std::uint32_t short_run = price[1] + 4;
  const std::uint32_t long_run = price[2] + 9;
  // Without the long-run symbol first; one long piece at most is ever
  // needed, and the pieces commute, so it is added after.
  std::uint32_t* const cost = s.run_cost;
  cost[0] = 0;
  s.run_step[0] = 0;
  for (unsigned z = 1; z <= longest_run; ++z) {
    cost[z] = cost[z - 1] + one;
    s.run_step[z] = 1;
    for (unsigned k = 3; k <= 18 && k <= z; ++k) {
      if (cost[z - k] + short_run < cost[z]) {
        cost[z] = cost[z - k] + short_run;
        s.run_step[z] = static_cast<std::int16_t>(k);
      }
    }
  }
  std::uint32_t without_long[kLongestRun + 1];
  std::memcpy(without_long, cost, (longest_run + 1) * sizeof without_long[0]);
  // best_rest[r]: the cheapest rest of at most r zeros, and its size.
  std::uint32_t best_rest = ~std::uint32_t{0} / 2;
  unsigned best_rest_size = 0;
  for (unsigned z = 20; z <= longest_run; ++z) {
    const unsigned r = z - 20;
    if (without_long[r] < best_rest) {
      best_rest = without_long[r];
      best_rest_size = r;
    }
    if (best_rest + long_run < cost[z]) {
      cost[z] = best_rest + long_run;
      s.run_step[z] = static_cast<std::int16_t>(-static_cast<int>(z - best_rest_size));
    }
  }
}

// The character table's tokens under the current run prices.
void CutRuns(const std::uint8_t* length, unsigned n, CodeScratch& s) {
  s.run_count = 0;
  for (unsigned i = 0; i < n;) {
    if (length[i] != 0) {
      s.runs[s.run_count++] = {static_cast<std::uint16_t>(length[i] + 2), 0};
      ++i;
      continue;
    }
    unsigned z = 0;
    while (i + z < n && length[i + z] == 0) ++z;
    i += z;
    while (z > 0) {
      const int step = s.run_step[z];
      if (step == 1) {
        s.runs[s.run_count++] = {0, 0};
        z -= 1;
      } else if (step > 0) {
        s.runs[s.run_count++] = {1, static_cast<std::uint16_t>(step - 3)};
        z -= static_cast<unsigned>(step);
      } else {
        s.runs[s.run_count++] = {2, static_cast<std::uint16_t>(-step - 20)};
        z -= static_cast<unsigned>(-step);
      }
    }
  }
}

std::uint64_t RunBits(const CodeScratch& s, const std::uint8_t* t_length) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < s.run_count; ++i) {
    const unsigned sym = s.runs[i].symbol;
    bits += t_length[sym] + (sym == 1 ? 4 : sym == 2 ? 9 : 0);
  }
  return bits;
}

// The zero lengths (at most 3) the count after the third length skips;
// never up to `n`, whose last length is not zero.
unsigned ZerosAfterThird(const std::uint8_t* t_length, unsigned n) {
  unsigned z = 0;
  while (z < 3 && kLengthZeroRunAt + z < n && t_length[kLengthZeroRunAt + z] == 0) ++z;
  return z;
}

// Bits of the code-length code's table for the lengths.
std::uint64_t LengthTableBits(const std::uint8_t* t_length) {
  unsigned n = kLengthSymbols;
  while (n > 0 && t_length[n - 1] == 0) --n;
  std::uint64_t bits = kLengthCountBits;
  for (unsigned i = 0; i < n;) {
    bits += SmallLengthBits(t_length[i++]);
    if (i == kLengthZeroRunAt) {
      bits += 2;
      i += ZerosAfterThird(t_length, n);
    }
  }
  return bits;
}

// The character table with the best code-length code found; answers its
// bits (the count, the code-length table, the tokens).
std::uint64_t ChooseCharTable(const std::uint8_t* length, unsigned n, CodeScratch& s) {
  // Start from prices that favour no cut, then rebuild the code twice.
  std::uint32_t price[kLengthSymbols];
  for (unsigned i = 0; i < kLengthSymbols; ++i) price[i] = 4;
  std::uint64_t best = ~std::uint64_t{0};
  RunToken best_runs[kCharSymbols];
  unsigned best_run_count = 0;
  std::uint8_t trial[kLengthSymbols];
  std::uint32_t t_count[kLengthSymbols];
  unsigned longest_run = 0;
  for (unsigned i = 0, run = 0; i < n; ++i) {
    run = length[i] == 0 ? run + 1 : 0;
    longest_run = std::max(longest_run, run);
  }
  for (unsigned round = 0; round < 3; ++round) {
    PriceRuns(price, longest_run, s);
    CutRuns(length, n, s);
    std::memset(t_count, 0, sizeof t_count);
    for (unsigned i = 0; i < s.run_count; ++i) ++t_count[s.runs[i].symbol];
    const unsigned used = LimitedLengths(t_count, kLengthSymbols, kLongestCode, s, trial);
    std::uint8_t round_best[kLengthSymbols];
    std::uint64_t round_bits = ~std::uint64_t{0};
    const unsigned plain_longest = *std::max_element(trial, trial + kLengthSymbols);
    for (unsigned limit = SmallestLimit(used); limit <= plain_longest; ++limit) {
      LimitedLengths(t_count, kLengthSymbols, limit, s, trial);
      const std::uint64_t bits = kCharCountBits + LengthTableBits(trial) + RunBits(s, trial);
      if (bits < round_bits) {
        round_bits = bits;
        std::memcpy(round_best, trial, sizeof trial);
      }
    }
    if (round_bits >= best) break;  // the cuts have settled
    best = round_bits;
    std::memcpy(s.t_length, round_best, sizeof round_best);
    std::memcpy(best_runs, s.runs, s.run_count * sizeof s.runs[0]);
    best_run_count = s.run_count;
    for (unsigned i = 0; i < kLengthSymbols; ++i) {
      price[i] = round_best[i] != 0 ? round_best[i] : kNoPrice;
    }
  }
  std::memcpy(s.runs, best_runs, best_run_count * sizeof s.runs[0]);
  s.run_count = best_run_count;
  CanonicalCodes(s.t_length, kLengthSymbols, s.t_code);
  return best;
}

void ChooseCharCode(const BlockCounts& counts, CodeScratch& s, BlockCodes& codes) {
  LimitedLengths(counts.chars, kCharSymbols, kLongestCode, s, codes.char_length);
  unsigned n = kCharSymbols;
  while (codes.char_length[n - 1] == 0) --n;
  s.char_table_count = n;
  codes.header_bits += ChooseCharTable(codes.char_length, n, s);
  CanonicalCodes(codes.char_length, kCharSymbols, codes.char_code);
}

void PutSmallLength(BitSink& sink, unsigned length) {
  if (length < 7) {
    sink.Put(length, 3);
    return;
  }
  sink.Put(7, 3);
  const unsigned ones = length - 7;
  sink.Put(((1u << ones) - 1) << 1, ones + 1);
}

}  // namespace

void ChooseCodes(const BlockCounts& counts, unsigned position_symbols, unsigned position_count_bits,
                 CodeScratch& scratch, BlockCodes& codes) {
  codes.header_bits = 16;
  ChooseCharCode(counts, scratch, codes);
  ChoosePositionCode(counts, position_symbols, position_count_bits, scratch, codes);
  codes.data_bits = CodedBits(counts.chars, codes.char_length, kCharSymbols) +
                    CodedBits(counts.positions, codes.position_length, position_symbols) +
                    counts.plain_bits;
  scratch.codes = &codes;
}

void WriteBlockHeader(const BlockCounts& counts, unsigned position_count_bits, const CodeScratch& s,
                      BitSink& sink) {
  const BlockCodes& codes = *s.codes;
  sink.Put(counts.symbols, 16);
  // The code-length code.
  unsigned n = kLengthSymbols;
  while (s.t_length[n - 1] == 0) --n;
  sink.Put(n, kLengthCountBits);
  for (unsigned i = 0; i < n;) {
    PutSmallLength(sink, s.t_length[i++]);
    if (i == kLengthZeroRunAt) {
      const unsigned z = ZerosAfterThird(s.t_length, n);
      sink.Put(z, 2);
      i += z;
    }
  }
  // The character table.
  sink.Put(s.char_table_count, kCharCountBits);
  for (unsigned i = 0; i < s.run_count; ++i) {
    const RunToken t = s.runs[i];
    sink.Put(s.t_code[t.symbol], s.t_length[t.symbol]);
    if (t.symbol == 1) sink.Put(t.extra, 4);
    if (t.symbol == 2) sink.Put(t.extra, 9);
  }
  // The position table.
  sink.Put(s.position_table_count, position_count_bits);
  for (unsigned i = 0; i < s.position_table_count; ++i) {
    PutSmallLength(sink, codes.position_length[i]);
  }
}

}  // namespace lzh::static_huffman
