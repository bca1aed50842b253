#include "lzh/codecs/adaptive_model.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace lzh {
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
inline std::size_t LastOfRun(AdaptiveModel& tree, std::size_t start, std::uint16_t weight) {
  // Four copies of the weight: two shifts where the compiler would spend
  // three on the multiplication by 0x0001000100010001.
  std::uint64_t pattern = weight | static_cast<std::uint64_t>(weight) << 16;
  pattern |= pattern << 32;
  auto differs_at = [pattern, &tree](std::size_t position) {
    std::uint64_t four;
    std::memcpy(&four, &At(tree.Freq, position), sizeof four);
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
inline void ExchangeSubtrees(AdaptiveModel& tree, std::size_t low, std::size_t high) {
  std::uint16_t* const child = tree.Child;
  std::uint16_t* const parent = tree.Parent;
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
void FillTopLevels(DecodingModel& model, std::size_t position, unsigned depth, unsigned code) {
  TopLevelTable& top = model.top;
  At(top.Depth, position) = static_cast<std::uint16_t>(depth);
  top.Code[position / 2] = static_cast<std::uint16_t>(code);
  const unsigned spare_bits = kTopLevelBits - depth;
  const unsigned first = code << spare_bits;
  for (unsigned k = 0; k < 1u << spare_bits; ++k) {
    top.Path[first + k][depth - 1] = static_cast<std::uint16_t>(position);
  }
  const unsigned entry = At(model.tree.Child, position);
  if (entry >= kLeafOffset || depth == kTopLevelBits) {
    const auto value = static_cast<std::uint16_t>(entry | depth << kTopEntryBitsShift);
    for (unsigned k = 0; k < 1u << spare_bits; ++k) {
      top.Entry[first + k] = value;
      // A leaf above the last level: the root stands in for the levels the
      // path does not reach.
      for (unsigned level = depth; level < kTopLevelBits; ++level) {
        top.Path[first + k][level] = 2 * kRootNode;
      }
    }
    return;
  }
  FillTopLevels(model, entry, depth + 1, 2 * code);
  FillTopLevels(model, entry + 2, depth + 1, 2 * code + 1);
}

// Marks the positions of the subtree at `position` that the table read as
// no longer read: the subtree is about to move.
void ForgetTopLevels(DecodingModel& model, std::size_t position) {
  if (At(model.top.Depth, position) == 0) return;
  At(model.top.Depth, position) = 0;
  const unsigned entry = At(model.tree.Child, position);
  if (entry < kLeafOffset) {
    ForgetTopLevels(model, entry);
    ForgetTopLevels(model, entry + 2);
  }
}

// Out of line: an exchange the shortcut table sees is the rare one.
// Answers `high`, which the caller then need not keep across the call.
[[gnu::noinline]] std::size_t ExchangeInTopLevels(DecodingModel& model, std::size_t low,
                                                  std::size_t high) {
  TopLevelTable& top = model.top;
  AdaptiveModel& tree = model.tree;
  const unsigned low_depth = At(top.Depth, low);
  const unsigned low_code = top.Code[low / 2];
  const unsigned high_depth = At(top.Depth, high);
  const unsigned high_code = top.Code[high / 2];
  // Most of these exchanges (three in four on text and executables) swap
  // two nodes of the table's last level: each stands for one entry, and
  // nothing below it is in the table, so the two entries are all that
  // changes.
  if (low_depth == kTopLevelBits && high_depth == kTopLevelBits) {
    ExchangeSubtrees(tree, low, high);
    constexpr unsigned kLastLevel = kTopLevelBits << kTopEntryBitsShift;
    top.Entry[low_code] = static_cast<std::uint16_t>(At(tree.Child, low) | kLastLevel);
    top.Entry[high_code] = static_cast<std::uint16_t>(At(tree.Child, high) | kLastLevel);
    return high;
  }
  ForgetTopLevels(model, low);
  ForgetTopLevels(model, high);
  ExchangeSubtrees(tree, low, high);
  if (low_depth != 0) FillTopLevels(model, low, low_depth, low_code);
  if (high_depth != 0) FillTopLevels(model, high, high_depth, high_code);
  return high;
}

// Inline in the count: a call per exchange cost more (saved registers, the
// frame) than the search and the exchange themselves. The rare exchange the
// shortcut table sees stays out of line; the encoder's model has no table.
[[gnu::always_inline]] inline std::size_t MoveToTopOfRun(AdaptiveModel& tree, std::size_t node) {
  const std::size_t top = LastOfRun(tree, node + 2, At(tree.Freq, node));
  ExchangeSubtrees(tree, node, top);
  return top;
}

[[gnu::always_inline]] inline std::size_t MoveToTopOfRun(DecodingModel& model, std::size_t node) {
  const std::size_t top = LastOfRun(model.tree, node + 2, At(model.tree.Freq, node));
  if ((At(model.top.Depth, node) | At(model.top.Depth, top)) != 0) [[unlikely]] {
    return ExchangeInTopLevels(model, node, top);
  }
  ExchangeSubtrees(model.tree, node, top);
  return top;
}

void ForgetAllTopLevels(DecodingModel& model) {
  std::memset(model.top.Depth, 0, sizeof model.top.Depth);
  model.top.Valid = false;
}

inline AdaptiveModel& TreeOf(AdaptiveModel& model) { return model; }
inline AdaptiveModel& TreeOf(DecodingModel& model) { return model.tree; }

// Adds 1 to `node` and every node above it but the root, one Parent entry
// after another, exchanging where needed.
template <typename Model>
inline void CountUpFrom(Model& model, std::size_t node) {
  // The tables through the model's one address, each at its offset: a
  // pointer of their own would hold one more register across the loop.
  AdaptiveModel& tree = TreeOf(model);
  while (node != 2 * kRootNode) {
    // Adding 1 here would put this node above its successor: move its subtree
    // to the top of the run of equal weights first, where the increment keeps
    // the order.
    const std::uint16_t* weight = &At(tree.Freq, node);
    if (weight[0] == weight[1]) [[unlikely]]
      node = MoveToTopOfRun(model, node);
    ++At(tree.Freq, node);
    node = At(tree.Parent, node);
  }
}

// Out of line: the decoder's path ends at the first exchange.
[[gnu::noinline]] void CountUpFromExchange(DecodingModel& model, std::size_t node) {
  ++model.walks_put_right;
  CountUpFrom(model, node);
}

template <typename Model>
inline void CountSymbol(Model& model, std::uint16_t symbol) {
  AdaptiveModel& tree = TreeOf(model);
  if (tree.Freq[kRootNode] >= kRebuildLimit) [[unlikely]]
    RebuildTree(model);
  CountUpFrom(model, tree.Parent[kNodeCount + symbol]);
  // The root has no partner to exchange with, so the loop stops below it and
  // counts it here.
  ++tree.Freq[kRootNode];
}

}  // namespace

constinit const AdaptiveModel kInitialModel = BuildInitialModel();

void ResetModel(AdaptiveModel& model) {
  std::memcpy(model.Freq, kInitialModel.Freq, sizeof model.Freq);
  std::memcpy(model.Child, kInitialModel.Child, sizeof model.Child);
  std::memcpy(model.Parent, kInitialModel.Parent, sizeof model.Parent);
}

void ResetModel(DecodingModel& model) {
  ResetModel(model.tree);
  ForgetAllTopLevels(model);
}

void UpdateModel(AdaptiveModel& model, std::uint16_t symbol) { CountSymbol(model, symbol); }
void UpdateModel(DecodingModel& model, std::uint16_t symbol) { CountSymbol(model, symbol); }

namespace {

// Adds 1 along `levels` positions of a walked path, the deepest first, until
// one ties with its successor; from there the count goes on by Parent
// entries, since the exchange moves that node and the path no longer holds.
// Answers whether it went on that way.
inline bool CountAlong(DecodingModel& model, const std::uint16_t* path, unsigned levels) {
  std::uint16_t* const freq = model.tree.Freq;
  for (unsigned level = levels; level-- > 0;) {
    const std::size_t node = path[level];
    const std::uint16_t* weight = &At(freq, node);
    if (weight[0] == weight[1]) [[unlikely]] {
      CountUpFromExchange(model, node);
      return true;
    }
    ++At(freq, node);
  }
  return false;
}

}  // namespace

void UpdateAlongPath(DecodingModel& model, std::uint16_t symbol, const std::uint16_t* top,
                     unsigned top_levels, const std::uint16_t* lower, unsigned lower_levels) {
  // A rebuild moves every node: the path no longer holds.
  if (model.tree.Freq[kRootNode] >= kRebuildLimit) [[unlikely]] {
    UpdateModel(model, symbol);
    return;
  }
  // The root first, so that the count by Parent entries is the last call
  // and costs a jump: the root outweighs every other node either way, so
  // no tie test or search below reads another answer.
  ++model.tree.Freq[kRootNode];
  if (!CountAlong(model, lower, lower_levels)) CountAlong(model, top, top_levels);
}

namespace {

// Takes back what the walk added to its levels 0..`last`: the top levels'
// and the lower ones' in two plain loops, with no choice of array per level.
inline void TakeBackWalkedLevels(AdaptiveModel& tree, const WalkedPath& path, unsigned last) {
  std::uint16_t* const freq = tree.Freq;
  const unsigned top_levels = last < kTopLevelBits ? last + 1 : kTopLevelBits;
  for (unsigned level = 0; level < top_levels; ++level) --At(freq, path.top[level]);
  for (unsigned level = kTopLevelBits; level <= last; ++level) {
    --At(freq, path.lower[level - kTopLevelBits]);
  }
}

}  // namespace

void RecountWalkedPath(DecodingModel& model, std::uint16_t symbol, const WalkedPath& path,
                       bool rebuild) {
  ++model.walks_put_right;
  if (rebuild) {
    TakeBackWalkedLevels(model.tree, path, kTopLevelBits + path.lower_levels - 1);
    UpdateModel(model, symbol);
    return;
  }
  // The levels from the root's child down to the deepest tie go back; the
  // stand-ins for the root all lie below a leaf, deeper than any tie.
  const auto deepest = static_cast<unsigned>(path.deepest_tie);
  TakeBackWalkedLevels(model.tree, path, deepest);
  CountUpFrom(model,
              deepest < kTopLevelBits ? path.top[deepest] : path.lower[deepest - kTopLevelBits]);
  std::uint16_t* const freq = model.tree.Freq;
  freq[kRootNode] =
      static_cast<std::uint16_t>(freq[kRootNode] + 1 - (kTopLevelBits - path.top_bits));
}

void RebuildTree(AdaptiveModel& tree) {
  std::uint16_t* const freq = tree.Freq;
  std::uint16_t* const child = tree.Child;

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
  std::uint16_t* const parent = tree.Parent;
  for (unsigned i = 0; i < kNodeCount; ++i) {
    const unsigned k = child[i];
    At(parent, k) = static_cast<std::uint16_t>(2 * i);
    if (k < kLeafOffset) At(parent, k + 2) = static_cast<std::uint16_t>(2 * i);
  }
}

void RebuildTree(DecodingModel& model) {
  ForgetAllTopLevels(model);
  RebuildTree(model.tree);
}

void BuildTopLevels(DecodingModel& model) {
  std::memset(model.top.Depth, 0, sizeof model.top.Depth);
  const std::size_t pair = model.tree.Child[kRootNode];
  FillTopLevels(model, pair, 1, 0);
  FillTopLevels(model, pair + 2, 1, 1);
  model.top.Valid = true;
}

}  // namespace lzh
