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

namespace lzh {

inline constexpr std::uint16_t kSymbolCount = 314;  // 256 literals, lengths 3..60
inline constexpr std::uint16_t kNodeCount = 627;    // 2 * kSymbolCount - 1
inline constexpr std::uint16_t kRootNode = 626;
inline constexpr std::uint16_t kRebuildLimit = 0x8000;
inline constexpr std::uint16_t kFreqSentinel = 0xFFFF;  // fills the padding after the root
// A doubled Child entry at or above this names a leaf.
inline constexpr std::uint16_t kLeafOffset = 2 * kNodeCount;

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

// The one model, module state shared by the decoder and the encoder: there
// is one member at a time, and the hot paths address it directly, with no
// pointer to follow. Aligned to a cache line, which lets the compiler copy
// and fill it in whole words.
alignas(64) extern AdaptiveModel Model;

// Puts the model into its initial state; run before every member, whatever
// its method.
void ResetModel();

// The initial state, built at compile time from the construction rule.
extern const AdaptiveModel kInitialModel;

// The entry of a table at a doubled node number.
inline std::uint16_t& At(std::uint16_t* table, std::size_t offset) {
  return *reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(table) + offset);
}

// Plain node numbers, for readers of the tables.
inline unsigned ChildOf(unsigned node) { return Model.Child[node] / 2u; }
inline unsigned ParentOf(unsigned index) { return Model.Parent[index] / 2u; }
inline unsigned LeafOf(unsigned symbol) { return ParentOf(kNodeCount + symbol); }

// Counts one decoded symbol: rebuilds the tree first when the root's weight
// has reached kRebuildLimit, then adds 1 along the leaf's path to the root,
// exchanging a node with the top of its run of equal weights where the
// increment would break the ordering.
void UpdateModel(std::uint16_t symbol);

// The same count for the decoder, which has just walked down to the
// symbol's leaf: `path` holds the positions it passed (doubled), the root's
// child first and the leaf last, `depth` of them. Until an exchange changes
// the path, the walk up takes them from there instead of from one Parent
// entry after another, so the levels do not wait on each other's loads.
void UpdateAlongPath(std::uint16_t symbol, const std::uint16_t* path, unsigned depth);

// Halves every leaf weight (rounding up) and builds a fresh tree from the
// leaves in their previous order.
void RebuildTree();

// The decoder's shortcut through the top of the tree: indexed by the next
// kTopLevelBits bits, the Child entry that many bits reach from the root
// (or the leaf reached sooner) and how many bits that took. Built on demand
// by the decoder, then kept in step by every exchange that touches a
// position it has read: the old subtrees' entries are forgotten and the new
// ones filled in, which costs a few entries for the deep exchanges that
// make most of them. Exchanges below it cost one test; the encoder never
// builds it, so its updates cost that test alone.
inline constexpr unsigned kTopLevelBits = 6;
inline constexpr unsigned kTopEntryChildMask = 0x7FF;  // doubled Child entries stay below 2048
inline constexpr unsigned kTopEntryBitsShift = 11;
static_assert(kLeafOffset + 2 * kSymbolCount <= kTopEntryChildMask + 1);

static_assert(kTopLevelBits <= 8);

struct TopLevelTable {
  std::uint16_t Entry[1u << kTopLevelBits];  // Child entry | bits taken << 11
  // Per entry: the positions (doubled) its bits pass, the root's child
  // first; as many as the bits it takes count, the rest unused. Eight wide
  // so that a decoder copies them in one move.
  std::uint16_t Path[1u << kTopLevelBits][8];
  // Per position: its depth (1..kTopLevelBits) when the table has read its
  // Child entry, else 0; and then the bits that reach it from the root.
  std::uint8_t Depth[kNodeCount];
  std::uint16_t Code[kNodeCount];
  bool Valid;
};

alignas(64) extern TopLevelTable TopLevels;

// Fills TopLevels from the present tree.
void BuildTopLevels();

// Decodes and counts one symbol, taking one bit per tree level from `bits`
// (anything with `unsigned TakeBit()`). A template so that the decoder's bit
// buffer stays in registers through the walk.
template <typename BitSource>
inline std::uint16_t DecodeSymbol(BitSource& bits) {
  std::size_t node = Model.Child[kRootNode];
  while (node < kLeafOffset) node = At(Model.Child, node + 2 * bits.TakeBit());
  const auto symbol = static_cast<std::uint16_t>((node - kLeafOffset) / 2);
  UpdateModel(symbol);
  return symbol;
}

}  // namespace lzh
