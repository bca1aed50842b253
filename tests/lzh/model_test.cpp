// The adaptive model pins the format: every order, tie-break and rounding
// shows in the codes that follow. The expected values here come from the
// construction rule and known codes, not from the model's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codecs/adaptive_model.h"

namespace lzh {
namespace {

// The model under test, as a decoder keeps it: the tree and its shortcut
// table. One for the whole file, as the cases' plain function pointers need.
DecodingModel decoding;
AdaptiveModel& tree = decoding.tree;
TopLevelTable& top = decoding.top;

// Bits from a text of '0' and '1'.
struct TextBits {
  std::string_view bits;
  std::size_t taken = 0;
  unsigned TakeBit() { return bits.at(taken++) == '1' ? 1 : 0; }
};

std::uint16_t DecodeText(std::string_view bits, std::size_t* taken = nullptr) {
  TextBits source{bits};
  const std::uint16_t symbol = DecodeSymbol(decoding, source);
  if (taken != nullptr) *taken = source.taken;
  return symbol;
}

// The code of a symbol in the current tree, root first: a node is taken on
// bit 1 when it is the odd one of its pair.
std::string CodeOf(unsigned symbol) {
  std::string code;
  for (unsigned node = LeafOf(tree, symbol); node != kRootNode; node = ParentOf(tree, node)) {
    code.insert(code.begin(), (node & 1) != 0 ? '1' : '0');
  }
  return code;
}

unsigned LeafWeight(unsigned symbol) { return tree.Freq[LeafOf(tree, symbol)]; }

// Symbols in the order of their leaves' positions.
std::vector<unsigned> LeafOrder() {
  std::vector<unsigned> order;
  for (unsigned node = 0; node < kNodeCount; ++node) {
    if (ChildOf(tree, node) >= kNodeCount) order.push_back(ChildOf(tree, node) - kNodeCount);
  }
  return order;
}

// The invariants every operation must keep; names the first one broken.
std::string BrokenInvariant() {
  for (unsigned k = 0; k + 1 < kNodeCount; ++k) {
    if (tree.Freq[k] > tree.Freq[k + 1]) return "weights out of order at " + std::to_string(k);
  }
  if (tree.Freq[kNodeCount] != kFreqSentinel) return "sentinel changed";
  if (tree.Parent[kRootNode] != 0) return "root's parent entry not 0";
  for (unsigned k = 0; k < kNodeCount; ++k) {
    const unsigned c = ChildOf(tree, k);
    if (c >= kNodeCount) {
      if (ParentOf(tree, c) != k) return "leaf slot of node " + std::to_string(k);
      if (tree.Freq[k] == 0) return "leaf of weight 0 at " + std::to_string(k);
      continue;
    }
    if (c % 2 != 0 || c + 1 >= k) return "children of " + std::to_string(k);
    if (tree.Freq[k] != tree.Freq[c] + tree.Freq[c + 1]) return "sum at " + std::to_string(k);
    if (ParentOf(tree, c) != k || ParentOf(tree, c + 1) != k)
      return "parents of " + std::to_string(k);
  }
  return "";
}

TEST(ModelTest, InitialTablesFollowTheConstructionRule) {
  // The rule, step by step.
  std::vector<unsigned> freq(628), child(627), parent(941);
  for (unsigned s = 0; s < 314; ++s) {
    freq[s] = 1;
    child[s] = 627 + s;
    parent[627 + s] = s;
  }
  for (unsigned j = 314; j < 627; ++j) {
    const unsigned i = 2 * (j - 314);
    freq[j] = freq[i] + freq[i + 1];
    child[j] = i;
    parent[i] = parent[i + 1] = j;
  }
  freq[627] = 65535;
  parent[626] = 0;

  ResetModel(decoding);
  for (unsigned k = 0; k < 628; ++k) ASSERT_EQ(tree.Freq[k], freq[k]) << "Freq " << k;
  // Child and Parent entries hold node numbers doubled.
  for (unsigned k = 0; k < 627; ++k) ASSERT_EQ(tree.Child[k], 2 * child[k]) << "Child " << k;
  for (unsigned k = 0; k < 941; ++k) ASSERT_EQ(tree.Parent[k], 2 * parent[k]) << "Parent " << k;

  // The telling values: weight runs, the root and its children, code lengths.
  struct Run {
    unsigned first, last, weight;
  };
  const Run runs[] = {{0, 313, 1},     {314, 470, 2},   {471, 548, 4},  {549, 549, 6},
                      {550, 587, 8},   {588, 588, 10},  {589, 607, 16}, {608, 608, 26},
                      {609, 617, 32},  {618, 618, 58},  {619, 622, 64}, {623, 623, 122},
                      {624, 624, 128}, {625, 625, 186}, {626, 626, 314}};
  for (const Run& run : runs) {
    for (unsigned k = run.first; k <= run.last; ++k) ASSERT_EQ(tree.Freq[k], run.weight) << k;
  }
  EXPECT_EQ(ChildOf(tree, kRootNode), 624u);
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    ASSERT_EQ(CodeOf(s).size(), s < 116 ? 9u : 8u) << "symbol " << s;
  }
  EXPECT_EQ(BrokenInvariant(), "");
}

TEST(ModelTest, InitialCodes) {
  const struct {
    const char* bits;
    unsigned symbol;
  } cases[] = {{"110001100", 0}, {"10001011", 255}, {"10001100", 256}, {"11000101", 313}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    ResetModel(decoding);
    std::size_t taken = 0;
    EXPECT_EQ(DecodeText(c.bits, &taken), c.symbol);
    EXPECT_EQ(taken, std::string_view(c.bits).size());
  }
}

TEST(ModelTest, FirstExchangeMovesTheLeafToTheTopOfItsRun) {
  ResetModel(decoding);
  EXPECT_EQ(DecodeText("110001100"), 0);
  EXPECT_EQ(LeafOf(tree, 0), 313u);
  EXPECT_EQ(LeafOf(tree, 313), 0u);
  EXPECT_EQ(CodeOf(0), "11000101");
  EXPECT_EQ(CodeOf(313), "110001100");
  EXPECT_EQ(tree.Freq[kRootNode], 315);
  EXPECT_EQ(BrokenInvariant(), "");

  EXPECT_EQ(DecodeText("11000101"), 0);
  EXPECT_EQ(CodeOf(0), "1100001");
  EXPECT_EQ(tree.Freq[kRootNode], 316);
  EXPECT_EQ(BrokenInvariant(), "");

  // Any first symbol but 313 lands at node 313: all leaves weigh 1.
  for (unsigned symbol : {1u, 115u, 116u, 255u, 312u}) {
    SCOPED_TRACE(symbol);
    ResetModel(decoding);
    UpdateModel(decoding, static_cast<std::uint16_t>(symbol));
    EXPECT_EQ(LeafOf(tree, symbol), 313u);
    EXPECT_EQ(LeafOf(tree, 313), symbol);
  }
  ResetModel(decoding);
  UpdateModel(decoding, 313);
  EXPECT_EQ(LeafOf(tree, 313), 313u);
  EXPECT_EQ(LeafWeight(313), 2u);
}

TEST(ModelTest, RebuildsExactlyAtThe32455thUpdate) {
  ResetModel(decoding);
  // A spread of symbols, so that the tree keeps changing shape.
  auto symbol_of = [](unsigned n) { return static_cast<std::uint16_t>((n * 7 + n / 13) % 314); };
  for (unsigned n = 1; n <= 32454; ++n) UpdateModel(decoding, symbol_of(n));
  EXPECT_EQ(tree.Freq[kRootNode], 32768);
  std::vector<unsigned> weights;
  for (unsigned s = 0; s < kSymbolCount; ++s) weights.push_back(LeafWeight(s));

  const std::uint16_t last = symbol_of(32455);
  UpdateModel(decoding, last);
  // Halved first, then the symbol counted.
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    ASSERT_EQ(LeafWeight(s), (weights[s] + 1) / 2 + (s == last ? 1 : 0)) << "symbol " << s;
  }
  EXPECT_LT(tree.Freq[kRootNode], 32768 / 2 + 314);
  EXPECT_EQ(BrokenInvariant(), "");
}

TEST(ModelTest, RebuildHalvesRoundingUpAndKeepsTheLeafOrder) {
  ResetModel(decoding);
  // Weights 2, 3 and 4 for three symbols, 1 for the rest.
  UpdateModel(decoding, 10);
  for (int n = 0; n < 2; ++n) UpdateModel(decoding, 20);
  for (int n = 0; n < 3; ++n) UpdateModel(decoding, 30);
  ASSERT_EQ(LeafWeight(10), 2u);
  ASSERT_EQ(LeafWeight(20), 3u);
  ASSERT_EQ(LeafWeight(30), 4u);
  const std::vector<unsigned> order = LeafOrder();

  RebuildTree(decoding);
  EXPECT_EQ(LeafWeight(0), 1u);
  EXPECT_EQ(LeafWeight(10), 1u);
  EXPECT_EQ(LeafWeight(20), 2u);
  EXPECT_EQ(LeafWeight(30), 2u);
  EXPECT_EQ(tree.Freq[kRootNode], 314 - 3 + 1 + 2 + 2);
  EXPECT_EQ(LeafOrder(), order);
  EXPECT_EQ(BrokenInvariant(), "");
}

TEST(ModelTest, RebuildPlacesANewNodeAboveEqualWeights) {
  // With all leaves at weight 1 every new node weighs as much as others
  // already built; only placing each above them reproduces the initial tree.
  ResetModel(decoding);
  RebuildTree(decoding);
  EXPECT_TRUE(std::equal(std::begin(tree.Freq), std::end(tree.Freq), kInitialModel.Freq));
  EXPECT_TRUE(std::equal(std::begin(tree.Child), std::end(tree.Child), kInitialModel.Child));
  EXPECT_TRUE(
      std::equal(tree.Parent, tree.Parent + kNodeCount + kSymbolCount, kInitialModel.Parent));

  // Leaves 1 ... 1 2 with 313's leaf on top: the node for (0, 1) weighs 2 as
  // well and must go above that leaf, not below it.
  ResetModel(decoding);
  UpdateModel(decoding, 313);
  UpdateModel(decoding, 313);  // weight 3, halved to 2
  RebuildTree(decoding);
  EXPECT_EQ(LeafOf(tree, 313), 313u);
  EXPECT_EQ(ChildOf(tree, 314), 0u);
  EXPECT_EQ(tree.Freq[314], 2);
  EXPECT_EQ(BrokenInvariant(), "");
}

TEST(ModelTest, LongRunsKeepEveryInvariant) {
  // Skewed input, as text gives, through several rebuilds.
  ResetModel(decoding);
  std::uint32_t seed = 12345;
  for (unsigned n = 0; n < 100000; ++n) {
    seed = seed * 1103515245 + 12345;
    const unsigned r = (seed >> 16) % 1000;
    const auto symbol = static_cast<std::uint16_t>(r < 600   ? r % 40 + 'a'
                                                   : r < 900 ? r % 314
                                                             : 256 + r % 58);
    UpdateModel(decoding, symbol);
    if (n % 997 == 0) {
      ASSERT_EQ(BrokenInvariant(), "") << "after update " << n;
    }
  }
  EXPECT_EQ(BrokenInvariant(), "");
}

TEST(ModelTest, NoCodeOutgrowsTheFibonacciBound) {
  // The decoder walks its codes without testing its bit buffer, trusting
  // this bound: the root weighs Fibonacci(d + 2) at least above a leaf d
  // deep, and the rebuild keeps it at 32768 at most.
  EXPECT_EQ(kLongestModelCode, 21u);  // Fibonacci(23) = 28657 <= 32768 < 46368
  EXPECT_EQ(DeepestLeafFor(3), 2u);
  EXPECT_EQ(DeepestLeafFor(4), 2u);
  EXPECT_EQ(DeepestLeafFor(5), 3u);

  // Symbols counted 1, 1, 2, 3, 5, ... times, the rarest first, make the
  // deepest tree there is for their weights; through the rebuild the last
  // ones bring about, again and again.
  ResetModel(decoding);
  unsigned deepest = 0;
  for (unsigned round = 0; round < 3; ++round) {
    unsigned lighter = 1;
    unsigned weight = 1;
    for (unsigned symbol = 0; symbol < 22; ++symbol) {
      for (unsigned n = 0; n < lighter; ++n) {
        UpdateModel(decoding, static_cast<std::uint16_t>(symbol));
        for (unsigned s = 0; s <= symbol; ++s) {
          deepest = std::max(deepest, static_cast<unsigned>(CodeOf(s).size()));
        }
      }
      const unsigned next = lighter + weight;
      lighter = weight;
      weight = next;
    }
  }
  EXPECT_LE(deepest, kLongestModelCode);
  // The 292 leaves of weight 1 keep any input from the bound itself; this
  // one comes within five levels of it.
  EXPECT_GE(deepest, 16u);
  EXPECT_EQ(BrokenInvariant(), "");
}

// Where the shortcut table is wrong, if anywhere: each entry, and the
// positions it passes, against a walk of the tree by the entry's bits.
std::string WrongTopLevelEntry() {
  for (unsigned index = 0; index < 1u << kTopLevelBits; ++index) {
    unsigned node = kRootNode;
    unsigned bits = 0;
    while (ChildOf(tree, node) < kNodeCount && bits < kTopLevelBits) {
      node = ChildOf(tree, node) + ((index >> (kTopLevelBits - 1 - bits)) & 1);
      if (top.Path[index][bits] != 2 * node) return "path of entry " + std::to_string(index);
      ++bits;
    }
    const unsigned expected = tree.Child[node] | bits << kTopEntryBitsShift;
    if (top.Entry[index] != expected) return "entry " + std::to_string(index);
  }
  return "";
}

TEST(ModelTest, TheTopLevelTableFollowsEveryExchange) {
  // The same skewed input, the table built as the decoder builds it: before
  // the first symbol and after each rebuild.
  ResetModel(decoding);
  std::uint32_t seed = 54321;
  for (unsigned n = 0; n < 100000; ++n) {
    if (!top.Valid) BuildTopLevels(decoding);
    seed = seed * 1103515245 + 12345;
    const unsigned r = (seed >> 16) % 1000;
    const auto symbol = static_cast<std::uint16_t>(r < 700 ? r % 30 + 'a' : r % 314);
    UpdateModel(decoding, symbol);
    if (n % 101 == 0 && top.Valid) {
      ASSERT_EQ(WrongTopLevelEntry(), "") << "after update " << n;
    }
  }
}

// Bits for the decoder's walks, top-aligned as its bit buffer holds them.
struct CodeBits {
  std::string code;
  std::size_t taken = 0;
  std::uint64_t Peek() const {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const bool one = taken + i < code.size() && code[taken + i] == '1';
      bits |= static_cast<std::uint64_t>(one) << (63 - i);
    }
    return bits;
  }
  void Skip(unsigned n) { taken += n; }
  unsigned TakeBufferedBit() { return code.at(taken++) == '1' ? 1 : 0; }
};

// The positions from the root's child down to the symbol's leaf, doubled,
// as the decoder's walk passes them.
std::vector<std::uint16_t> PathTo(unsigned symbol) {
  std::vector<std::uint16_t> path;
  for (unsigned node = LeafOf(tree, symbol); node != kRootNode; node = ParentOf(tree, node)) {
    path.insert(path.begin(), static_cast<std::uint16_t>(2 * node));
  }
  return path;
}

// Decodes the symbol from its code in the present tree, as the decoder does.
template <std::uint16_t (*kDecode)(DecodingModel&, CodeBits&)>
void DecodeItsCode(std::uint16_t symbol) {
  if (!top.Valid) BuildTopLevels(decoding);
  CodeBits bits{CodeOf(symbol)};
  ASSERT_EQ(kDecode(decoding, bits), symbol);
  ASSERT_EQ(bits.taken, bits.code.size());
}

TEST(ModelTest, TheDecodersWaysOfCountingMatchCountingUpFromTheLeaf) {
  // Skewed input makes exchanges at every depth, in the top levels and
  // below, and several rebuilds; every way must leave the same tables after
  // every symbol as UpdateModel on a model with no shortcut table (the
  // encoder's).
  auto symbol_of = [](std::uint32_t& seed) {
    seed = seed * 1103515245 + 12345;
    const unsigned r = (seed >> 16) % 1000;
    return static_cast<std::uint16_t>(r < 700 ? r % 30 + 'a' : r < 950 ? r % 314 : 313);
  };
  constexpr unsigned kSymbols = 70000;
  auto checked_after = [](unsigned n) { return n % 499 == 0 || n + 1 == kSymbols; };
  std::vector<std::uint16_t> expected_freq;
  std::vector<std::uint16_t> expected_child;
  std::uint32_t seed = 777;
  AdaptiveModel encoders;
  ResetModel(encoders);
  for (unsigned n = 0; n < kSymbols; ++n) {
    UpdateModel(encoders, symbol_of(seed));
    if (checked_after(n)) {
      expected_freq.insert(expected_freq.end(), std::begin(encoders.Freq), std::end(encoders.Freq));
      expected_child.insert(expected_child.end(), std::begin(encoders.Child),
                            std::end(encoders.Child));
    }
  }

  const struct {
    const char* name;
    void (*count)(std::uint16_t symbol);
  } ways[] = {
      {"along the walked path",
       [](std::uint16_t symbol) {
         // Split where the decoder's table splits it, at any depth.
         const std::vector<std::uint16_t> path = PathTo(symbol);
         const auto top_levels =
             static_cast<unsigned>(std::min<std::size_t>(path.size(), kTopLevelBits));
         UpdateAlongPath(decoding, symbol, path.data(), top_levels, path.data() + top_levels,
                         static_cast<unsigned>(path.size()) - top_levels);
       }},
      {"up from the leaf, the table kept in step",
       [](std::uint16_t symbol) { UpdateModel(decoding, symbol); }},
      {"after the walk", DecodeItsCode<DecodeFromTopThenCount<CodeBits>>},
      {"on the way down", DecodeItsCode<DecodeFromTopAndCount<CodeBits>>},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    seed = 777;
    ResetModel(decoding);
    std::size_t checked = 0;
    for (unsigned n = 0; n < kSymbols; ++n) {
      way.count(symbol_of(seed));
      ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "update " << n;
      if (checked_after(n)) {
        ASSERT_TRUE(std::equal(std::begin(tree.Freq), std::end(tree.Freq),
                               expected_freq.begin() + checked * std::size(tree.Freq)))
            << "weights after update " << n;
        ASSERT_TRUE(std::equal(std::begin(tree.Child), std::end(tree.Child),
                               expected_child.begin() + checked * std::size(tree.Child)))
            << "children after update " << n;
        ++checked;
      }
    }
    EXPECT_EQ(BrokenInvariant(), "");
    if (top.Valid) {
      EXPECT_EQ(WrongTopLevelEntry(), "");
    }
  }
}

}  // namespace
}  // namespace lzh
