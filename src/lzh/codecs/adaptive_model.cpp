#include "lzh/codecs/adaptive_model.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace lzh {
inline namespace LZH_DECODER_COPY {
namespace {

// Every symbol starts as a leaf of weight 1 at its own position; the internal
// nodes then pair positions (0, 1), (2, 3), ... in order, each new node
// appended above all earlier ones. The weights come out non-decreasing, so no
// insertion is needed here.
constexpr AdaptiveModel BuildInitialModel() {
  AdaptiveModel m{};
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    m.Freq[s] = 1;
    m.Child[s] = static_cast<std::uint16_t>(2 * (kNodeCount + s));
    m.Parent[kNodeCount + s] = static_cast<std::uint16_t>(2 * s);
  }
  for (unsigned j = kSymbolCount; j < kNodeCount; ++j) {
    const unsigned i = 2 * (j - kSymbolCount);
    m.Freq[j] = static_cast<std::uint16_t>(m.Freq[i] + m.Freq[i + 1]);
    m.Child[j] = static_cast<std::uint16_t>(2 * i);
    m.Parent[i] = m.Parent[i + 1] = static_cast<std::uint16_t>(2 * j);
  }
  for (unsigned k = kNodeCount; k < std::size(m.Freq); ++k) m.Freq[k] = kFreqSentinel;
  m.Parent[kRootNode] = 0;
  return m;
}

// Of four weights read as one word, the index (0..3, by address) of the
// first that is non-zero.
inline unsigned FirstNonZeroLane(std::uint64_t lanes) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(lanes)) / 16;
  } else {
    return static_cast<unsigned>(std::countl_zero(lanes)) / 16;
  }
}

// The highest position at or above `start` whose weight is still `weight`
// (positions as doubled node numbers). Freq at `start` must equal `weight`.
// In the XOR of four weights with four copies of `weight`, the first
// non-zero lane is the first position past the run. Most runs end within
// the first four; a longer one (random data makes many) is searched sixteen
// at a time, without a branch per word, and the word that ends it is read
// again rather than kept in an array (which would cost the function a
// frame and a guard word on every call). The root, heavier than every
// other node, ends every search; the reads past it land in the table's
// padding.
inline std::size_t LastOfRun(std::size_t start, std::uint16_t weight) {
  // Four copies of the weight: two shifts where the compiler would spend
  // three on the multiplication by 0x0001000100010001.
  std::uint64_t pattern = weight | static_cast<std::uint64_t>(weight) << 16;
  pattern |= pattern << 32;
  auto differs_at = [pattern](std::size_t position) {
    std::uint64_t four;
    std::memcpy(&four, &At(Model.Freq, position), sizeof four);
    return four ^ pattern;
  };
  std::size_t next = start + 2;
  if (const std::uint64_t differs = differs_at(next); differs != 0) [[likely]] {
    return next + 2 * FirstNonZeroLane(differs) - 2;
  }
  next += sizeof(std::uint64_t);
  for (;;) {
    unsigned words_ending_it = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const bool ends = differs_at(next + k * sizeof(std::uint64_t)) != 0;
      words_ending_it |= static_cast<unsigned>(ends) << k;
    }
    if (words_ending_it != 0) {
      next += std::countr_zero(words_ending_it) * sizeof(std::uint64_t);
      return next + 2 * FirstNonZeroLane(differs_at(next)) - 2;
    }
    next += 4 * sizeof(std::uint64_t);
  }
}

// Exchanges the subtrees hanging at positions `low` and `high`. The weights
// (equal) and the parents of the two positions stay where they are. A leaf
// has one parent entry, its symbol's slot; a pair of children has two. The
// second entry of a leaf goes to a spare slot rather than through a branch.
inline void ExchangeSubtrees(std::size_t low, std::size_t high) {
  std::uint16_t* const child = Model.Child;
  std::uint16_t* const parent = Model.Parent;
  const unsigned i = At(child, low);
  const unsigned j = At(child, high);
  At(parent, i) = static_cast<std::uint16_t>(high);
  At(parent, i < kLeafOffset ? i + 2 : kSpareParent) = static_cast<std::uint16_t>(high);
  At(child, high) = static_cast<std::uint16_t>(i);
  At(parent, j) = static_cast<std::uint16_t>(low);
  At(parent, j < kLeafOffset ? j + 2 : kSpareParent) = static_cast<std::uint16_t>(low);
  At(child, low) = static_cast<std::uint16_t>(j);
}

// Enters the position `position` (doubled), reached by the `depth` bits of
// `code`: a leaf, or a node kTopLevelBits deep, fills every entry that starts
// with those bits; a node above that depth hands on to its children.
void FillTopLevels(std::size_t position, unsigned depth, unsigned code) {
  At(TopLevels.Depth, position) = static_cast<std::uint16_t>(depth);
  TopLevels.Code[position / 2] = static_cast<std::uint16_t>(code);
  const unsigned spare_bits = kTopLevelBits - depth;
  const unsigned first = code << spare_bits;
  for (unsigned k = 0; k < 1u << spare_bits; ++k) {
    TopLevels.Path[first + k][depth - 1] = static_cast<std::uint16_t>(position);
  }
  const unsigned entry = At(Model.Child, position);
  if (entry >= kLeafOffset || depth == kTopLevelBits) {
    const auto value = static_cast<std::uint16_t>(entry | depth << kTopEntryBitsShift);
    for (unsigned k = 0; k < 1u << spare_bits; ++k) {
      TopLevels.Entry[first + k] = value;
      // A leaf above the last level: the root stands in for the levels the
      // path does not reach.
      for (unsigned level = depth; level < kTopLevelBits; ++level) {
        TopLevels.Path[first + k][level] = 2 * kRootNode;
      }
    }
    return;
  }
  FillTopLevels(entry, depth + 1, 2 * code);
  FillTopLevels(entry + 2, depth + 1, 2 * code + 1);
}

// Marks the positions of the subtree at `position` that the table read as
// no longer read: the subtree is about to move.
void ForgetTopLevels(std::size_t position) {
  if (At(TopLevels.Depth, position) == 0) return;
  At(TopLevels.Depth, position) = 0;
  const unsigned entry = At(Model.Child, position);
  if (entry < kLeafOffset) {
    ForgetTopLevels(entry);
    ForgetTopLevels(entry + 2);
  }
}

// Out of line: an exchange the shortcut table sees is the rare one.
[[gnu::noinline]] void ExchangeInTopLevels(std::size_t low, std::size_t high) {
  const unsigned low_depth = At(TopLevels.Depth, low);
  const unsigned low_code = TopLevels.Code[low / 2];
  const unsigned high_depth = At(TopLevels.Depth, high);
  const unsigned high_code = TopLevels.Code[high / 2];
  // Most of these exchanges (three in four on text and executables) swap
  // two nodes of the table's last level: each stands for one entry, and
  // nothing below it is in the table, so the two entries are all that
  // changes.
  if (low_depth == kTopLevelBits && high_depth == kTopLevelBits) {
    ExchangeSubtrees(low, high);
    constexpr unsigned kLastLevel = kTopLevelBits << kTopEntryBitsShift;
    TopLevels.Entry[low_code] = static_cast<std::uint16_t>(At(Model.Child, low) | kLastLevel);
    TopLevels.Entry[high_code] = static_cast<std::uint16_t>(At(Model.Child, high) | kLastLevel);
    return;
  }
  ForgetTopLevels(low);
  ForgetTopLevels(high);
  ExchangeSubtrees(low, high);
  if (low_depth != 0) FillTopLevels(low, low_depth, low_code);
  if (high_depth != 0) FillTopLevels(high, high_depth, high_code);
}

// Inline in the count: a call per exchange cost more (saved registers, the
// frame) than the search and the exchange themselves. The rare exchange the
// shortcut table sees stays out of line.
[[gnu::always_inline]] inline std::size_t MoveToTopOfRun(std::size_t node) {
  const std::size_t top = LastOfRun(node + 2, At(Model.Freq, node));
  if ((At(TopLevels.Depth, node) | At(TopLevels.Depth, top)) != 0) [[unlikely]] {
    ExchangeInTopLevels(node, top);
  } else {
    ExchangeSubtrees(node, top);
  }
  return top;
}

void ForgetAllTopLevels() {
  std::memset(TopLevels.Depth, 0, sizeof TopLevels.Depth);
  TopLevels.Valid = false;
}

}  // namespace

alignas(64) AdaptiveModel Model;
alignas(64) TopLevelTable TopLevels;
constinit const AdaptiveModel kInitialModel = BuildInitialModel();

void ResetModel() {
  std::memcpy(Model.Freq, kInitialModel.Freq, sizeof Model.Freq);
  std::memcpy(Model.Child, kInitialModel.Child, sizeof Model.Child);
  std::memcpy(Model.Parent, kInitialModel.Parent, sizeof Model.Parent);
  ForgetAllTopLevels();
}

namespace {

// Adds 1 to `node` and every node above it but the root, one Parent entry
// after another, exchanging where needed.
inline void CountUpFrom(std::size_t node) {
  std::uint16_t* const freq = Model.Freq;
  std::uint16_t* const parent = Model.Parent;
  while (node != 2 * kRootNode) {
    // Adding 1 here would put this node above its successor: move its subtree
    // to the top of the run of equal weights first, where the increment keeps
    // the order.
    const std::uint16_t* weight = &At(freq, node);
    if (weight[0] == weight[1]) [[unlikely]]
      node = MoveToTopOfRun(node);
    ++At(freq, node);
    node = At(parent, node);
  }
}

// Out of line: the decoder's path ends at the first exchange.
[[gnu::noinline]] void CountUpFromExchange(std::size_t node) {
  ++WalksPutRight;
  CountUpFrom(node);
}

}  // namespace

unsigned long WalksPutRight = 0;

void UpdateModel(std::uint16_t symbol) {
  if (Model.Freq[kRootNode] >= kRebuildLimit) [[unlikely]]
    RebuildTree();
  CountUpFrom(Model.Parent[kNodeCount + symbol]);
  // The root has no partner to exchange with, so the loop stops below it and
  // counts it here.
  ++Model.Freq[kRootNode];
}

namespace {

// Adds 1 along `levels` positions of a walked path, the deepest first, until
// one ties with its successor; from there the count goes on by Parent
// entries, since the exchange moves that node and the path no longer holds.
// Answers whether it went on that way.
inline bool CountAlong(const std::uint16_t* path, unsigned levels) {
  std::uint16_t* const freq = Model.Freq;
  for (unsigned level = levels; level-- > 0;) {
    const std::size_t node = path[level];
    const std::uint16_t* weight = &At(freq, node);
    if (weight[0] == weight[1]) [[unlikely]] {
      CountUpFromExchange(node);
      return true;
    }
    ++At(freq, node);
  }
  return false;
}

}  // namespace

void UpdateAlongPath(std::uint16_t symbol, const std::uint16_t* top, unsigned top_levels,
                     const std::uint16_t* lower, unsigned lower_levels) {
  // A rebuild moves every node: the path no longer holds.
  if (Model.Freq[kRootNode] >= kRebuildLimit) [[unlikely]] {
    UpdateModel(symbol);
    return;
  }
  if (!CountAlong(lower, lower_levels)) CountAlong(top, top_levels);
  ++Model.Freq[kRootNode];
}

namespace {

// Takes back what the walk added to its levels 0..`last`: the top levels'
// and the lower ones' in two plain loops, with no choice of array per level.
inline void TakeBackWalkedLevels(const WalkedPath& path, unsigned last) {
  std::uint16_t* const freq = Model.Freq;
  const unsigned top_levels = last < kTopLevelBits ? last + 1 : kTopLevelBits;
  for (unsigned level = 0; level < top_levels; ++level) --At(freq, path.top[level]);
  for (unsigned level = kTopLevelBits; level <= last; ++level) {
    --At(freq, path.lower[level - kTopLevelBits]);
  }
}

}  // namespace

void RecountWalkedPath(std::uint16_t symbol, const WalkedPath& path, bool rebuild) {
  ++WalksPutRight;
  if (rebuild) {
    TakeBackWalkedLevels(path, kTopLevelBits + path.lower_levels - 1);
    UpdateModel(symbol);
    return;
  }
  // The levels from the root's child down to the deepest tie go back; the
  // stand-ins for the root all lie below a leaf, deeper than any tie.
  const auto deepest = static_cast<unsigned>(path.deepest_tie);
  TakeBackWalkedLevels(path, deepest);
  CountUpFrom(deepest < kTopLevelBits ? path.top[deepest] : path.lower[deepest - kTopLevelBits]);
  std::uint16_t* const freq = Model.Freq;
  freq[kRootNode] =
      static_cast<std::uint16_t>(freq[kRootNode] + 1 - (kTopLevelBits - path.top_bits));
}

void RebuildTree() {
  ForgetAllTopLevels();
  std::uint16_t* const freq = Model.Freq;
  std::uint16_t* const child = Model.Child;

  // Collect the leaves in their present order, halving each weight and
  // rounding up so that no leaf drops to 0.
  std::uint16_t leaf_freq[kSymbolCount];
  std::uint16_t leaf_child[kSymbolCount];
  unsigned leaves = 0;
  for (unsigned i = 0; i < kNodeCount; ++i) {
    if (child[i] >= kLeafOffset) {
      leaf_freq[leaves] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      leaf_child[leaves] = child[i];
      ++leaves;
    }
  }

  // Pair the nodes from the bottom up: internal node b joins positions 2b
  // and 2b + 1 and goes just above every node that weighs at most as much.
  // The internal nodes come out in order of weight, so the positions fill
  // from the bottom as a merge of the two sorted lists, a leaf first on
  // equal weights; node b can only be next once both its children are
  // placed.
  unsigned leaf = 0;
  unsigned node = 0;
  for (unsigned position = 0; position < kNodeCount; ++position) {
    const unsigned first_child = 2 * node;
    const bool node_ready = first_child + 2 <= position;
    const auto weight =
        static_cast<std::uint16_t>(node_ready ? freq[first_child] + freq[first_child + 1] : 0);
    if (leaf < kSymbolCount && (!node_ready || leaf_freq[leaf] <= weight)) {
      freq[position] = leaf_freq[leaf];
      child[position] = leaf_child[leaf];
      ++leaf;
    } else {
      freq[position] = weight;
      child[position] = static_cast<std::uint16_t>(2 * first_child);
      ++node;
    }
  }

  // Parent links follow the new positions; the root's entry stays 0.
  std::uint16_t* const parent = Model.Parent;
  for (unsigned i = 0; i < kNodeCount; ++i) {
    const unsigned k = child[i];
    At(parent, k) = static_cast<std::uint16_t>(2 * i);
    if (k < kLeafOffset) At(parent, k + 2) = static_cast<std::uint16_t>(2 * i);
  }
}

void BuildTopLevels() {
  std::memset(TopLevels.Depth, 0, sizeof TopLevels.Depth);
  const std::size_t pair = Model.Child[kRootNode];
  FillTopLevels(pair, 1, 0);
  FillTopLevels(pair + 2, 1, 1);
  TopLevels.Valid = true;
}

}  // namespace LZH_DECODER_COPY
}  // namespace lzh
