// "-lh2-": LZSS over 8 KiB with two adaptive Huffman codes. Literals and
// lengths share one tree of the "-lh1-" kind (286 symbols, the last extended
// by 8 plain bits); a position is its upper bits in a second tree that grows
// a code whenever the output makes a farther distance possible, then six
// plain low bits. Both trees change after every symbol exactly as the
// writer's did, so every order and tie-break below matters.
#include <cstring>

#include "lzh/codecs/bit_reader.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/sliding_window.h"
#include "platform/status.h"

namespace lzh {
namespace {

constexpr std::uint32_t kWindow = 8192;
constexpr unsigned kFirstMatchSymbol = 256;
constexpr unsigned kLengthBias = 253;
constexpr unsigned kLowPositionBits = 6;
constexpr std::uint32_t kPositionStep = 1u << kLowPositionBits;

// The literal/length tree: nodes sorted by non-decreasing weight, the root
// last; an internal node's children are `child` (bit 0) and `child + 1`
// (bit 1); a leaf holds kNodes + symbol instead.
class CharTree {
 public:
  static constexpr unsigned kSymbols = 286;
  static constexpr unsigned kExtendedSymbol = 285;  // followed by 8 plain bits
  static constexpr unsigned kNodes = 2 * kSymbols - 1;
  static constexpr unsigned kRoot = kNodes - 1;
  static constexpr std::uint16_t kRebuildAt = 0x8000;

  CharTree() {
    for (unsigned s = 0; s < kSymbols; ++s) {
      freq_[s] = 1;
      child_[s] = static_cast<std::uint16_t>(kNodes + s);
    }
    for (unsigned j = kSymbols, i = 0; j < kNodes; ++j, i += 2) {
      freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
      child_[j] = static_cast<std::uint16_t>(i);
    }
    freq_[kNodes] = 0xFFFF;  // stops every search past the root
    LinkParents();
  }

  unsigned Decode(BitReader& bits) {
    unsigned node = kRoot;
    while (child_[node] < kNodes) node = child_[node] + bits.Read(1);
    const unsigned symbol = child_[node] - kNodes;
    Update(symbol);
    return symbol;
  }

 private:
  void Update(unsigned symbol) {
    if (freq_[kRoot] == kRebuildAt) Rebuild();
    unsigned node = parent_[kNodes + symbol];
    for (;;) {
      const std::uint16_t weight = ++freq_[node];
      if (weight > freq_[node + 1]) {
        // Move to the last node still lighter, keeping the order sorted.
        unsigned last = node + 1;
        while (freq_[last + 1] < weight) ++last;
        freq_[node] = freq_[last];
        freq_[last] = weight;
        Exchange(node, last);
        node = last;
      }
      if (node == kRoot) return;
      node = parent_[node];
    }
  }

  void Exchange(unsigned a, unsigned b) {
    const unsigned at_a = child_[a];
    const unsigned at_b = child_[b];
    child_[a] = static_cast<std::uint16_t>(at_b);
    child_[b] = static_cast<std::uint16_t>(at_a);
    Adopt(at_a, b);
    Adopt(at_b, a);
  }

  void Adopt(unsigned content, unsigned node) {
    parent_[content] = static_cast<std::uint16_t>(node);
    if (content < kNodes) parent_[content + 1] = static_cast<std::uint16_t>(node);
  }

  void LinkParents() {
    for (unsigned i = 0; i < kNodes; ++i) Adopt(child_[i], i);
  }

  // Halves the leaves (rounding up) in their order and pairs them afresh,
  // each new node inserted above every node of equal or smaller weight.
  void Rebuild() {
    unsigned leaves = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (child_[i] >= kNodes) {
        freq_[leaves] = static_cast<std::uint16_t>((freq_[i] + 1) / 2);
        child_[leaves] = child_[i];
        ++leaves;
      }
    }
    for (unsigned j = kSymbols, i = 0; j < kNodes; ++j, i += 2) {
      const auto weight = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
      unsigned k = j;
      while (k > 0 && freq_[k - 1] > weight) --k;
      std::memmove(&freq_[k + 1], &freq_[k], (j - k) * sizeof freq_[0]);
      std::memmove(&child_[k + 1], &child_[k], (j - k) * sizeof child_[0]);
      freq_[k] = weight;
      child_[k] = static_cast<std::uint16_t>(i);
    }
    LinkParents();
  }

  std::uint16_t freq_[kNodes + 1];
  std::uint16_t child_[kNodes];
  std::uint16_t parent_[kNodes + kSymbols];  // of nodes, then of symbols' leaves
};

// The position tree, as a list of nodes from the root in non-increasing
// weight, siblings adjacent: the earlier of two siblings is bit 1. It starts
// as one leaf (code 0, read with no bits) and gains code k once more than
// 64 * k bytes exist.
class PositionTree {
 public:
  static constexpr unsigned kCodes = kWindow / kPositionStep;
  static constexpr unsigned kNodes = 2 * kCodes - 1;

  PositionTree() { leaf_of_[0] = 0; }

  void GrowFor(std::uint64_t produced) {
    while (produced > next_ && next_ < kWindow) {
      Add(next_ / kPositionStep);
      next_ += kPositionStep;
    }
  }

  unsigned Decode(BitReader& bits) {
    unsigned node = 0;
    while (!node_[node].leaf) node = node_[node].value + (bits.Read(1) != 0 ? 0 : 1);
    const unsigned code = node_[node].value;
    Update(code);
    return code;
  }

 private:
  struct Node {
    std::uint32_t weight;
    bool leaf;
    std::uint16_t value;  // a leaf's code, or the position of the bit-1 child
    std::uint16_t parent;
  };

  // The lightest node, always a leaf, splits into itself and the new code.
  void Add(unsigned code) {
    const unsigned last = count_ - 1;
    Node& split = node_[last];
    node_[count_] = {split.weight, true, split.value, static_cast<std::uint16_t>(last)};
    node_[count_ + 1] = {0, true, static_cast<std::uint16_t>(code),
                         static_cast<std::uint16_t>(last)};
    leaf_of_[split.value] = static_cast<std::uint16_t>(count_);
    leaf_of_[code] = static_cast<std::uint16_t>(count_ + 1);
    split.leaf = false;
    split.value = static_cast<std::uint16_t>(count_);
    count_ += 2;
    Update(code);
  }

  void Update(unsigned code) {
    unsigned node = leaf_of_[code];
    for (;;) {
      unsigned first = 0;
      while (node_[first].weight != node_[node].weight) ++first;
      if (first != node && !Related(first, node)) {
        Exchange(first, node);
        node = first;
      }
      ++node_[node].weight;
      if (node == 0) return;
      node = node_[node].parent;
    }
  }

  // Whether one node lies on the other's path to the root. Only the parent
  // can weigh the same as its child in a sound tree; damaged streams can
  // make weights tie further up, and an exchange with an ancestor would
  // hang a subtree below itself.
  bool Related(unsigned a, unsigned b) const { return IsAncestor(a, b) || IsAncestor(b, a); }
  bool IsAncestor(unsigned ancestor, unsigned node) const {
    while (node != 0) {
      node = node_[node].parent;
      if (node == ancestor) return true;
    }
    return false;
  }

  // The two positions keep their weights and parents; what hangs there moves.
  void Exchange(unsigned a, unsigned b) {
    std::swap(node_[a].leaf, node_[b].leaf);
    std::swap(node_[a].value, node_[b].value);
    Adopt(a);
    Adopt(b);
  }

  void Adopt(unsigned node) {
    const Node& n = node_[node];
    if (n.leaf) {
      leaf_of_[n.value] = static_cast<std::uint16_t>(node);
    } else {
      node_[n.value].parent = node_[n.value + 1].parent = static_cast<std::uint16_t>(node);
    }
  }

  Node node_[kNodes] = {{0, true, 0, 0}};
  std::uint16_t leaf_of_[kCodes] = {};
  unsigned count_ = 1;
  std::uint32_t next_ = kPositionStep;
};

struct State {
  CharTree chars;
  PositionTree positions;
  std::uint8_t input[4096];
};

}  // namespace

std::uint16_t DecodeLh2(const CodecIo& io, std::uint64_t original_size) {
  return StartDecoder<State>(
      io, kWindow, original_size, [&](State& s, SlidingWindow& window, BitReader& bits) {
        std::uint64_t produced = 0;
        return DecodeEachItem(window, bits, io, [&](std::uint8_t*& out) -> std::uint16_t {
          unsigned symbol = s.chars.Decode(bits);
          if (symbol < kFirstMatchSymbol) {
            *out++ = static_cast<std::uint8_t>(symbol);
            ++produced;
            return 0;
          }
          if (symbol == CharTree::kExtendedSymbol) symbol += bits.Read(8);
          s.positions.GrowFor(produced);
          const unsigned high = s.positions.Decode(bits);
          const std::uint32_t distance = high * kPositionStep + bits.Read(kLowPositionBits) + 1;
          const unsigned length = symbol - kLengthBias;
          SlidingWindow::CopyMatch(out, distance, length);
          produced += length;
          return 0;
        });
      });
}

}  // namespace lzh
