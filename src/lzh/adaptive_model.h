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
// after it; Child[] holds that even position, or 627 + symbol for a leaf.
// Parent[0..625] names the parent of each position and Parent[627 + s] the
// position of symbol s's leaf. Node 0 is always a leaf, so the root's parent
// entry 0 doubles as the end mark of every walk upwards.

#include <cstdint>

#include "lzh/method1.h"

namespace lzh {

inline constexpr std::uint16_t kSymbolCount = 314;    // 256 literals, lengths 3..60
inline constexpr std::uint16_t kNodeCount = 627;      // 2 * kSymbolCount - 1
inline constexpr std::uint16_t kRootNode = 626;
inline constexpr std::uint16_t kRebuildLimit = 0x8000;
inline constexpr std::uint16_t kFreqSentinel = 0xFFFF;  // weight behind the root

struct AdaptiveModel {
  // Weights of nodes 0..626, then the sentinel at 627 that ends every search
  // for the top of a run of equal weights. The entries after the sentinel are
  // padding so that the search may read four weights at once; they are never
  // looked at.
  std::uint16_t Freq[kNodeCount + 1 + 4];
  std::uint16_t Child[kNodeCount];
  std::uint16_t Parent[kNodeCount + kSymbolCount];
};

// The one model; ResetModel (method1.h) puts it into the initial state.
extern AdaptiveModel Model;

// The initial state, built at compile time from the construction rule.
extern const AdaptiveModel kInitialModel;

// Counts one decoded symbol: rebuilds the tree first when the root's weight
// has reached kRebuildLimit, then adds 1 along the leaf's path to the root,
// exchanging a node with the top of its run of equal weights where the
// increment would break the ordering.
void UpdateModel(std::uint16_t symbol);

// Halves every leaf weight (rounding up) and builds a fresh tree from the
// leaves in their previous order.
void RebuildTree();

// Decodes and counts one symbol, taking one bit per tree level from `bits`
// (anything with `unsigned TakeBit()`). A template so that the decoder's bit
// buffer stays in registers through the walk.
template <typename BitSource>
inline std::uint16_t DecodeSymbol(BitSource& bits) {
  unsigned node = Model.Child[kRootNode];
  while (node < kNodeCount) node = Model.Child[node + bits.TakeBit()];
  const auto symbol = static_cast<std::uint16_t>(node - kNodeCount);
  UpdateModel(symbol);
  return symbol;
}

}  // namespace lzh
