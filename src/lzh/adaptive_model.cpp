#include "lzh/adaptive_model.h"

#include <cstring>
#include <iterator>

namespace lzh {

AdaptiveModel Model;

namespace {

// Every symbol starts as a leaf of weight 1 at its own position; the internal
// nodes then pair positions (0, 1), (2, 3), ... in order, each new node
// appended above all earlier ones. The weights come out non-decreasing, so no
// insertion is needed here.
constexpr AdaptiveModel BuildInitialModel() {
  AdaptiveModel m{};
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    m.Freq[s] = 1;
    m.Child[s] = static_cast<std::uint16_t>(kNodeCount + s);
    m.Parent[kNodeCount + s] = static_cast<std::uint16_t>(s);
  }
  for (unsigned j = kSymbolCount; j < kNodeCount; ++j) {
    const unsigned i = 2 * (j - kSymbolCount);
    m.Freq[j] = static_cast<std::uint16_t>(m.Freq[i] + m.Freq[i + 1]);
    m.Child[j] = static_cast<std::uint16_t>(i);
    m.Parent[i] = m.Parent[i + 1] = static_cast<std::uint16_t>(j);
  }
  for (unsigned k = kNodeCount; k < std::size(m.Freq); ++k) m.Freq[k] = kFreqSentinel;
  m.Parent[kRootNode] = 0;
  return m;
}

// The highest position at or above `start` whose weight is still `weight`.
// Freq[start] must equal `weight`; the sentinel ends the scan.
inline unsigned LastOfRun(unsigned start, std::uint16_t weight) {
  const std::uint16_t* freq = Model.Freq;
  unsigned last = start;
  while (freq[last + 1] == weight) ++last;
  return last;
}

// Exchanges the subtrees hanging at positions `low` and `high`. The weights
// (equal) and the parents of the two positions stay where they are.
inline void ExchangeSubtrees(unsigned low, unsigned high) {
  std::uint16_t* child = Model.Child;
  std::uint16_t* parent = Model.Parent;
  const unsigned i = child[low];
  const unsigned j = child[high];
  parent[i] = static_cast<std::uint16_t>(high);
  if (i < kNodeCount) parent[i + 1] = static_cast<std::uint16_t>(high);
  child[high] = static_cast<std::uint16_t>(i);
  parent[j] = static_cast<std::uint16_t>(low);
  if (j < kNodeCount) parent[j + 1] = static_cast<std::uint16_t>(low);
  child[low] = static_cast<std::uint16_t>(j);
}

}  // namespace

constinit const AdaptiveModel kInitialModel = BuildInitialModel();

void ResetModel() {
  std::memcpy(Model.Freq, kInitialModel.Freq, sizeof Model.Freq);
  std::memcpy(Model.Child, kInitialModel.Child, sizeof Model.Child);
  std::memcpy(Model.Parent, kInitialModel.Parent, sizeof Model.Parent);
}

void UpdateModel(std::uint16_t symbol) {
  if (Model.Freq[kRootNode] >= kRebuildLimit) RebuildTree();
  std::uint16_t* freq = Model.Freq;
  unsigned node = Model.Parent[kNodeCount + symbol];
  do {
    const std::uint16_t weight = freq[node];
    // Adding 1 here would put this node above its successor: move its subtree
    // to the top of the run of equal weights first, where the increment keeps
    // the order.
    if (weight == freq[node + 1]) {
      const unsigned top = LastOfRun(node + 1, weight);
      ExchangeSubtrees(node, top);
      node = top;
    }
    freq[node] = static_cast<std::uint16_t>(weight + 1);
    node = Model.Parent[node];
  } while (node != 0);
}

void RebuildTree() {
  std::uint16_t* freq = Model.Freq;
  std::uint16_t* child = Model.Child;

  // Collect the leaves at the bottom in their present order, halving each
  // weight and rounding up so that no leaf drops to 0.
  unsigned leaves = 0;
  for (unsigned i = 0; i < kNodeCount; ++i) {
    if (child[i] >= kNodeCount) {
      freq[leaves] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      child[leaves] = child[i];
      ++leaves;
    }
  }

  // Pair the nodes from the bottom up. Each new node goes just above the
  // highest node that weighs at most as much, i.e. above all equal weights;
  // the search never passes its own children, so they stay in place.
  unsigned first_child = 0;
  for (unsigned j = kSymbolCount; j < kNodeCount; ++j, first_child += 2) {
    const auto weight = static_cast<std::uint16_t>(freq[first_child] + freq[first_child + 1]);
    unsigned k = j - 1;
    while (weight < freq[k]) --k;
    ++k;
    const std::size_t moved = j - k;
    std::memmove(&freq[k + 1], &freq[k], moved * sizeof freq[0]);
    std::memmove(&child[k + 1], &child[k], moved * sizeof child[0]);
    freq[k] = weight;
    child[k] = static_cast<std::uint16_t>(first_child);
  }

  // Parent links follow the new positions; the root's entry stays 0.
  std::uint16_t* parent = Model.Parent;
  for (unsigned i = 0; i < kNodeCount; ++i) {
    const unsigned k = child[i];
    parent[k] = static_cast<std::uint16_t>(i);
    if (k < kNodeCount) parent[k + 1] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace lzh
