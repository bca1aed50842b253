#pragma once
// Engine-internal: the adaptive Huffman model of method "-lh1-".
//
// Every literal byte and every match length is one symbol of a 314-symbol
// alphabet. The code tree starts each member in a fixed shape and is adjusted
// after every symbol exactly as the encoder adjusted its own, so the tree is
// never transmitted. Any deviation in an order, a tie-break or a rounding
// below decodes real archives wrongly from that symbol on.
//
// Tree layout: nodes 0..626 ordered by non-decreasing weight, the root last.
// The two children of an internal node sit at an even position and the one
// after it; the node's Child entry names that even position, or 627 + symbol
// for a leaf. Parent entry k (k < 626) names the parent of position k, and
// entry 627 + s the position of symbol s's leaf; the root's entry is 0.
//
// Child and Parent entries hold node numbers doubled: the byte offset of the
// node's 16-bit entry in any of the tables. The walk down and the count up
// then index with them directly, a load each level with no scaling on the
// path from one level to the next. ChildOf and ParentOf read them plainly.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The model is an object passed by reference: the encoder keeps one
// (AdaptiveModel), every "-lh1-" decoder another with its shortcut table
// (DecodingModel), so that any number of them may run at once, one per
// thread.

namespace lzh {

inline constexpr std::uint16_t kSymbolCount = 314;  // 256 literals, lengths 3..60
inline constexpr std::uint16_t kNodeCount = 627;    // 2 * kSymbolCount - 1
inline constexpr std::uint16_t kRootNode = 626;
inline constexpr std::uint16_t kRebuildLimit = 0x8000;
inline constexpr std::uint16_t kFreqSentinel = 0xFFFF;  // fills the padding after the root

// The deepest a leaf can lie when the root weighs at most `root_weight`.
// The tree keeps its weights in order with siblings side by side, so it is
// a Huffman tree for them: a node's sibling weighs at least as much as
// either child of the node, and with leaves of weight 1 or more the weights
// along a leaf's path grow at least as the Fibonacci numbers do. A leaf d
// levels down needs a root of Fibonacci(d + 2).
constexpr unsigned DeepestLeafFor(unsigned root_weight) {
  unsigned depth = 0;
  unsigned lighter = 1;  // Fibonacci(depth + 1)
  unsigned weight = 1;   // Fibonacci(depth + 2)
  while (lighter + weight <= root_weight) {
    const unsigned next = lighter + weight;
    lighter = weight;
    weight = next;
    ++depth;
  }
  return depth;
}

// A doubled Child entry at or above this names a leaf.
inline constexpr std::uint16_t kLeafOffset = 2 * kNodeCount;
// A walk starts with the root at kRebuildLimit at most (it is rebuilt
// before it would pass it), so no code is longer than this: 21 bits.
inline constexpr unsigned kLongestModelCode = DeepestLeafFor(kRebuildLimit);

struct AdaptiveModel {
  // Weights of nodes 0..626, then padding. The root weighs the sum of all
  // leaves, more than any other node, so it ends every search for the top of
  // a run of equal weights. The search reads four or sixteen weights at once
  // and may read up to fifteen past the root: the padding keeps those reads
  // inside the table. It holds kFreqSentinel so that they read defined
  // values, but no result depends on them.
  std::uint16_t Freq[kNodeCount + 1 + 16];
  std::uint16_t Child[kNodeCount];  // doubled node numbers
  // Doubled node numbers, and a spare last slot that takes writes meant for
  // nobody; never read.
  std::uint16_t Parent[kNodeCount + kSymbolCount + 1];
};

inline constexpr std::size_t kSpareParent = 2 * (kNodeCount + kSymbolCount);

// Puts the model into its initial state, as every member starts.
void ResetModel(AdaptiveModel& model);

// The initial state, built at compile time from the construction rule.
extern const AdaptiveModel kInitialModel;

// The entry of a table at a doubled node number.
inline std::uint16_t& At(std::uint16_t* table, std::size_t offset) {
  return *reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(table) + offset);
}

// Plain node numbers, for readers of the tables.
inline unsigned ChildOf(const AdaptiveModel& model, unsigned node) {
  return model.Child[node] / 2u;
}
inline unsigned ParentOf(const AdaptiveModel& model, unsigned index) {
  return model.Parent[index] / 2u;
}
inline unsigned LeafOf(const AdaptiveModel& model, unsigned symbol) {
  return ParentOf(model, kNodeCount + symbol);
}

// Counts one symbol: rebuilds the tree first when the root's weight has
// reached kRebuildLimit, then adds 1 along the leaf's path to the root,
// exchanging a node with the top of its run of equal weights where the
// increment would break the ordering.
void UpdateModel(AdaptiveModel& model, std::uint16_t symbol);

// Halves every leaf weight (rounding up) and builds a fresh tree from the
// leaves in their previous order.
void RebuildTree(AdaptiveModel& model);

// The decoder's shortcut through the top of the tree: indexed by the next
// kTopLevelBits bits, the Child entry that many bits reach from the root
// (or the leaf reached sooner) and how many bits that took. Built on demand
// by the decoder, then kept in step by every exchange that touches a
// position it has read: the old subtrees' entries are forgotten and the new
// ones filled in, which costs a few entries for the deep exchanges that
// make most of them. Exchanges below it cost one test; the encoder's model
// has no table, and its exchanges not even that.
inline constexpr unsigned kTopLevelBits = 6;
inline constexpr unsigned kTopEntryChildMask = 0x7FF;  // doubled Child entries stay below 2048
inline constexpr unsigned kTopEntryBitsShift = 11;
static_assert(kLeafOffset + 2 * kSymbolCount <= kTopEntryChildMask + 1);

struct TopLevelTable {
  std::uint16_t Entry[1u << kTopLevelBits];  // Child entry | bits taken << 11
  // Per entry: the positions (doubled) its bits pass, the root's child
  // first; where it takes fewer than kTopLevelBits bits, the root's position
  // fills the rest.
  std::uint16_t Path[1u << kTopLevelBits][kTopLevelBits];
  // Per position: its depth (1..kTopLevelBits) when the table has read its
  // Child entry, else 0; and then the bits that reach it from the root.
  // Depth is indexed by doubled positions (At), as the exchange holds them.
  std::uint16_t Depth[kNodeCount];
  std::uint16_t Code[kNodeCount];
  bool Valid;
};

// The model as a decoder keeps it: the tree, its shortcut table kept in
// step with every exchange, and a count for the decoder's choice of way.
// One object per decoder, each touched by one thread at a time.
struct DecodingModel {
  AdaptiveModel tree;
  alignas(64) TopLevelTable top;
  // The decoder has two ways to count, each the faster on its own kind of
  // data; this counts the symbols that either had to put right after a tie
  // (or a rebuild), which tells the decoder which way suits the data at
  // hand.
  unsigned long walks_put_right;
};

// The initial tree, with no shortcut table yet.
void ResetModel(DecodingModel& model);
// As UpdateModel and RebuildTree on the tree alone, with the table kept in
// step (a rebuild forgets it).
void UpdateModel(DecodingModel& model, std::uint16_t symbol);
void RebuildTree(DecodingModel& model);

// Fills the shortcut table from the present tree.
void BuildTopLevels(DecodingModel& model);

// Decodes and counts one symbol, taking one bit per tree level from `bits`
// (anything with `unsigned TakeBit()`). A template so that the decoder's bit
// buffer stays in registers through the walk.
template <typename BitSource>
inline std::uint16_t DecodeSymbol(DecodingModel& model, BitSource& bits) {
  std::size_t node = model.tree.Child[kRootNode];
  while (node < kLeafOffset) node = At(model.tree.Child, node + 2 * bits.TakeBit());
  const auto symbol = static_cast<std::uint16_t>((node - kLeafOffset) / 2);
  UpdateModel(model, symbol);
  return symbol;
}

// Counting after the walk: `top` holds the positions the walk passed
// (doubled) in the top levels, the root's child first, `top_levels` of
// them; `lower` the `lower_levels` positions below, the leaf last. Until an
// exchange changes the path, the walk up takes them from there instead of
// from one Parent entry after another, so the levels do not wait on each
// other's loads.
void UpdateAlongPath(DecodingModel& model, std::uint16_t symbol, const std::uint16_t* top,
                     unsigned top_levels, const std::uint16_t* lower, unsigned lower_levels);

// The decoder's symbol, looked up through the top levels and walked on bit
// by bit below them, then counted along the path walked. The top levels'
// positions are read from the table where they stand. `bits` holds at
// least kLongestModelCode bits, as for DecodeFromTopAndCount.
template <typename BitSource>
[[gnu::always_inline]] inline std::uint16_t DecodeFromTopThenCount(DecodingModel& model,
                                                                   BitSource& bits) {
  const auto index = static_cast<unsigned>(bits.Peek() >> (64 - kTopLevelBits));
  const unsigned entry = model.top.Entry[index];
  const unsigned top_levels = entry >> kTopEntryBitsShift;
  bits.Skip(top_levels);
  // Each internal node at most once, so never deeper than there are of them.
  std::uint16_t lower[kSymbolCount];
  unsigned lower_levels = 0;
  std::size_t node = entry & kTopEntryChildMask;
  while (node < kLeafOffset) {
    const std::size_t position = node + 2 * bits.TakeBufferedBit();
    lower[lower_levels++] = static_cast<std::uint16_t>(position);
    node = At(model.tree.Child, position);
  }
  const auto symbol = static_cast<std::uint16_t>((node - kLeafOffset) / 2);
  UpdateAlongPath(model, symbol, model.top.Path[index], top_levels, lower, lower_levels);
  return symbol;
}

// Adds 1 to the weight at `position` (doubled) and answers whether it
// weighed as much as its successor before, which the count proper would have
// met with an exchange.
inline bool CountAndTestTie(AdaptiveModel& tree, std::size_t position) {
  std::uint16_t* const weight = &At(tree.Freq, position);
  const bool tie = weight[0] == weight[1];
  ++weight[0];
  return tie;
}

// What a decoder's walk counted on its way down (DecodeFromTopAndCount):
// the top levels' positions (the root standing in below a leaf), then
// those below; and the deepest level that met a tie, if any.
struct WalkedPath {
  const std::uint16_t* top;    // kTopLevelBits positions
  const std::uint16_t* lower;  // lower_levels positions
  unsigned lower_levels;
  unsigned top_bits;  // the levels of `top` that are the path's own
  int deepest_tie;    // level counted from the root's child; -1 for none
};

// Puts right what the walk counted when it met a tie, or when the tree was
// due for a rebuild, and counts the root.
void RecountWalkedPath(DecodingModel& model, std::uint16_t symbol, const WalkedPath& path,
                       bool rebuild);

// The decoder's symbol: looked up through the top levels (model.top, which
// must be valid), walked on bit by bit below them, and counted on the way
// down. `bits` (Peek, Skip, TakeBufferedBit) holds at least
// kLongestModelCode bits, so the walk takes them with no test.
//
// The count proper goes up from the leaf, and only the levels from the
// deepest one whose weight ties with its successor's up to the root can
// differ from adding 1 along the path: below it nothing is exchanged, and
// an increment changes only the weight of a node on the path, while the
// successor a tie is tested against is never a node below on it (one above
// weighs more than the node either way). So each position is counted as
// the walk passes it, with no walk up and no Parent entry read; where a tie
// was met, the levels from the deepest tie up are taken back and counted
// the proper way, and a tree due for a rebuild is taken back whole.
template <typename BitSource>
[[gnu::always_inline]] inline std::uint16_t DecodeFromTopAndCount(DecodingModel& model,
                                                                  BitSource& bits) {
  AdaptiveModel& tree = model.tree;
  const auto index = static_cast<unsigned>(bits.Peek() >> (64 - kTopLevelBits));
  const unsigned entry = model.top.Entry[index];
  const unsigned top_bits = entry >> kTopEntryBitsShift;
  bits.Skip(top_bits);
  const bool rebuild = tree.Freq[kRootNode] >= kRebuildLimit;
  // Six levels always: where the path ends sooner, the root stands in, never
  // ties, and has its weight set right at the end.
  const std::uint16_t* const top = model.top.Path[index];
  int deepest_tie = -1;
  for (unsigned level = 0; level < kTopLevelBits; ++level) {
    if (CountAndTestTie(tree, top[level])) deepest_tie = static_cast<int>(level);
  }
  // Each position below at most once, so never more than there are nodes.
  std::uint16_t lower[kSymbolCount];
  unsigned lower_levels = 0;
  std::size_t node = entry & kTopEntryChildMask;
  while (node < kLeafOffset) {
    const std::size_t position = node + 2 * bits.TakeBufferedBit();
    lower[lower_levels] = static_cast<std::uint16_t>(position);
    if (CountAndTestTie(tree, position)) {
      deepest_tie = static_cast<int>(kTopLevelBits + lower_levels);
    }
    ++lower_levels;
    node = At(tree.Child, position);
  }
  const auto symbol = static_cast<std::uint16_t>((node - kLeafOffset) / 2);
  if (deepest_tie >= 0 || rebuild) [[unlikely]] {
    RecountWalkedPath(model, symbol, {top, lower, lower_levels, top_bits, deepest_tie}, rebuild);
  } else {
    tree.Freq[kRootNode] =
        static_cast<std::uint16_t>(tree.Freq[kRootNode] + 1 - (kTopLevelBits - top_bits));
  }
  return symbol;
}

}  // namespace lzh
