// The "-lh3-" decoder: static Huffman blocks of the early form. The only
// real sample is checked against its header CRC (neither lhasa nor unar
// extracts it); hand-made blocks cover the single-symbol and built-in codes.
#include <gtest/gtest.h>

#include "codec_harness.h"

namespace lzh::codec_test {
namespace {

TEST(Lh3, SampleArchiveDecodes) {
  ExpectSampleDecodes("unlha32_lh3.lzh", "-lh3-", /*check_expected=*/false);
}

// A block whose character code is the single symbol `c`: three lengths of 1,
// then the symbol.
BitWriter SingleCharacterBlock(unsigned symbols, unsigned c) {
  BitWriter w;
  w.Put(symbols, 16);
  for (int i = 0; i < 3; ++i) w.Put(1, 1).Put(0, 4);
  w.Put(c, 9);
  return w;
}

TEST(Lh3, SingleSymbolsAndTheBuiltInPositionCode) {
  // Literal 'q' five times, with the built-in position code (never used).
  BitWriter literals = SingleCharacterBlock(5, 'q');
  literals.Put(0, 1);
  Decoded d = Decode("-lh3-", literals.Bytes(), 5);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, "qqqqq");

  // One match of 3 + 40 bytes (the extended symbol), position from the
  // built-in code: symbol 0 is "00", then 6 low bits 0: the last byte.
  BitWriter match = SingleCharacterBlock(1, 285);
  match.Put(0, 1).Put(40, 8).Put(0, 2).Put(0, 6);
  d = Decode("-lh3-", match.Bytes(), 43);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, std::string(43, ' '));

  // A sent position code of one symbol, 127: 8128 + 63 back, the window's
  // oldest byte.
  BitWriter far = SingleCharacterBlock(1, 256);
  far.Put(1, 1);
  for (int i = 0; i < 3; ++i) far.Put(1, 4);
  far.Put(127, 7).Put(63, 6);
  d = Decode("-lh3-", far.Bytes(), 3);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, "   ");
}

TEST(Lh3, DamagedBlocks) {
  struct Case {
    const char* what;
    std::string stream;
    std::uint64_t size;
    std::uint16_t status;
  };
  // All 286 character lengths 1: over-subscribed (the single-symbol rule
  // needs exactly the first three).
  BitWriter oversubscribed;
  oversubscribed.Put(1, 16).Put(1, 1).Put(1, 4);
  for (int i = 1; i < 286; ++i) oversubscribed.Put(1, 1).Put(0, 4);
  BitWriter incomplete;
  incomplete.Put(1, 16).Put(1, 1).Put(0, 4);
  for (int i = 1; i < 286; ++i) incomplete.Put(0, 1);
  BitWriter beyond = SingleCharacterBlock(1, 286);
  BitWriter too_many = SingleCharacterBlock(11, 'a');
  too_many.Put(0, 1);
  const Case cases[] = {
      {"over-subscribed", oversubscribed.Bytes(), 10, platform::kDamagedData},
      {"incomplete", incomplete.Bytes(), 10, platform::kDamagedData},
      {"character symbol past the alphabet", beyond.Bytes(), 10, platform::kDamagedData},
      {"more symbols than bytes", too_many.Bytes(), 10, platform::kDamagedData},
      {"no data", "", 10, platform::kShortRead},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode("-lh3-", c.stream, c.size);
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_LE(d.bytes.size(), c.size) << c.what;
  }
}

// A block of 65535 symbols whose character code (the single symbol 0, as
// three lengths of 1 say) ends in the zeros that follow a failed read:
// the failure is reported, not the symbol count.
TEST(Lh3, AFailedReadIsReportedAsSuch) {
  const std::string stream("\xFF\xFF\x84\x20\x00\x00", 6);
  MemoryIo io(stream, 1, 5);
  EXPECT_EQ(DecodeLh3(io.Io(), 10), platform::kReadFault);
}

TEST(Lh3, EmptyAndAllocationFailures) {
  EXPECT_EQ(Decode("-lh3-", "", 0).status, platform::kOk);
  const Member m = FixtureMembers("unlha32_lh3.lzh").front();
  ExpectEachAllocationFailureHandled(m.method, m.packed, m.original_size, 2);
}

}  // namespace
}  // namespace lzh::codec_test
