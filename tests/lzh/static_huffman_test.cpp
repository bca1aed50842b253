// The static-Huffman decoder ("-lh4-".."-lh7-", "-lhx-"): real members from
// jlha and other archivers against the originals' CRC-32 (lhasa extracts the
// same bytes; tests/fixtures/regenerate.sh checks that), and hand-made
// streams for what no writer produces.
#include "lzh/codecs/static_huffman.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "codec_harness.h"
#include "platform/memory.h"
#include "support/expected_files.h"

namespace lzh::codec_test {
namespace {

using platform::kDamagedData;

struct FixtureCase {
  const char* archive;
  const char* method;
  int members;  // of that method
};

class StaticHuffmanFixture : public ::testing::TestWithParam<FixtureCase> {};

// A case's name from its row's text, in the letters gtest allows.
std::string RowName(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

TEST_P(StaticHuffmanFixture, MembersDecodeToTheOriginalsInAnyReadSize) {
  const FixtureCase c = GetParam();
  int decoded = 0;
  for (const Member& m : FixtureMembers(c.archive)) {
    if (m.method != c.method) continue;
    ++decoded;
    for (const std::uint32_t read_size : {1u << 30, 4093u, 1u}) {
      SCOPED_TRACE(m.name + " read size " + std::to_string(read_size));
      const Decoded d = Decode(m.method, m.packed, m.original_size, read_size);
      ASSERT_EQ(d.status, platform::kOk);
      EXPECT_EQ(Crc16(d.bytes), m.crc);
      EXPECT_EQ(test_support::Fingerprint(d.bytes),
                test_support::ExpectedFingerprint("methods", ExpectedName(c.archive, m)));
    }
  }
  EXPECT_EQ(decoded, c.members);
}

INSTANTIATE_TEST_SUITE_P(Archives, StaticHuffmanFixture,
                         ::testing::Values(FixtureCase{"jlha-lh5-level0.lzh", "-lh5-", 4},
                                           FixtureCase{"jlha-lh6-level0.lzh", "-lh6-", 4},
                                           FixtureCase{"jlha-lh7-level0.lzh", "-lh7-", 4},
                                           FixtureCase{"jlha-lh6-level1.lzh", "-lh6-", 1},
                                           FixtureCase{"jlha-lh7-level2.lzh", "-lh7-", 1},
                                           FixtureCase{"lha_amiga_122_lh4.lzh", "-lh4-", 1},
                                           FixtureCase{"unlha32_h2_lhx.lzh", "-lhx-", 1}),
                         [](const auto& row) { return RowName(row.param.archive); });

// The worked example of doc/lzh-format.md's static-Huffman section: one
// symbol of a 256-byte match from 8192 back, read entirely from the initial
// window.
TEST(StaticHuffman, MatchesBeforeTheFirstByteReadSpaces) {
  const std::string stream("\x00\x01\x00\x00\x1F\xD0\xDF\xFF", 8);
  const Decoded d = Decode("-lh5-", stream, 256);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, std::string(256, ' '));
}

TEST(StaticHuffman, StopsAtTheOriginalSizeInsideABlock) {
  for (const Member& m : FixtureMembers("jlha-lh5-level0.lzh")) {
    if (ExpectedName("jlha-", m) != "RUNS.BIN") continue;
    for (const std::uint64_t size : {1000u, 40001u}) {
      const Decoded d = Decode(m.method, m.packed, size);
      EXPECT_EQ(d.status, platform::kOk);
      EXPECT_EQ(d.bytes.size(), size);
      EXPECT_EQ(d.bytes, std::string(std::min<std::uint64_t>(size, 40000), 'A') +
                             std::string(size > 40000 ? 1 : 0, 'a'));
    }
    return;
  }
  FAIL() << "no runs.bin member";
}

// A block header of single-symbol codes: the code-length code `t`, the
// character code `c`, the position code `p` (in width `pbit`).
BitWriter SingleSymbolBlock(unsigned symbols, unsigned t, unsigned c, unsigned p, unsigned pbit = 4,
                            BitWriter w = {}) {
  w.Put(symbols, 16).Put(0, 5).Put(t, 5).Put(0, 9).Put(c, 9).Put(0, pbit).Put(p, pbit);
  return w;
}

struct HostileCase {
  const char* what;
  const char* method;
  std::string stream;
  std::uint64_t size;
  std::uint16_t status;
};

class StaticHuffmanHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(StaticHuffmanHostile, IsAnErrorWithNoByteTooMany) {
  const HostileCase& c = GetParam();
  for (const std::uint32_t read_size : {1u << 30, 1u}) {
    const Decoded d = Decode(c.method, c.stream, c.size, read_size);
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_LE(d.bytes.size(), c.size) << c.what;
  }
}

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  // Code-length code: three lengths of 1 bit.
  BitWriter oversubscribed_t;
  oversubscribed_t.Put(10, 16).Put(3, 5).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 2);
  cases.push_back(
      {"over-subscribed code-length code", "-lh5-", oversubscribed_t.Bytes(), 100, kDamagedData});
  // Character code: every length 1 (the code-length code is the single
  // symbol 3), three of them, then one alone.
  for (const unsigned n : {3u, 1u}) {
    BitWriter w;
    w.Put(10, 16).Put(0, 5).Put(3, 5).Put(n, 9);
    cases.push_back({n == 3 ? "over-subscribed character code" : "incomplete character code",
                     "-lh5-", w.Bytes() + std::string(8, '\0'), 100, kDamagedData});
  }
  // A code length of 17: 3 bits of 7, then ten more 1 bits in unary.
  BitWriter too_long;
  too_long.Put(10, 16).Put(1, 5).Put(7, 3).Put(0x3FF, 10).Put(0, 1);
  cases.push_back({"code length over 16", "-lh5-", too_long.Bytes(), 100, kDamagedData});
  BitWriter too_many_lengths;
  too_many_lengths.Put(10, 16).Put(20, 5);
  cases.push_back(
      {"more code lengths than symbols", "-lh5-", too_many_lengths.Bytes(), 100, kDamagedData});
  cases.push_back({"character symbol past the alphabet", "-lh5-",
                   SingleSymbolBlock(10, 0, 510, 0).Bytes(), 100, kDamagedData});
  // -lh4- shares -lh5-'s position alphabet, but its last symbol reaches
  // 4096..8191 back: before the start of a 4096-byte window.
  cases.push_back({"position beyond the -lh4- window", "-lh4-",
                   SingleSymbolBlock(1, 0, 509, 13).Bytes() + std::string(4, '\xFF'), 256,
                   kDamagedData});
  cases.push_back({"position symbol past the alphabet", "-lh5-",
                   SingleSymbolBlock(1, 0, 509, 14).Bytes(), 256, kDamagedData});
  cases.push_back({"more symbols than bytes", "-lh5-", SingleSymbolBlock(101, 0, 'a', 0).Bytes(),
                   100, kDamagedData});
  // 100 literals in blocks of one, then nothing: the data ends long before
  // the member's 1000 bytes.
  BitWriter short_data;
  for (int i = 0; i < 100; ++i) short_data = SingleSymbolBlock(1, 0, 'a', 0, 4, short_data);
  cases.push_back({"data ends early", "-lh5-", short_data.Bytes(), 1000, platform::kShortRead});
  cases.push_back({"no data at all", "-lh7-", "", 1000, platform::kShortRead});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, StaticHuffmanHostile, ::testing::ValuesIn(HostileCases()),
                         [](const auto& row) { return RowName(row.param.what); });

TEST(StaticHuffman, TruncatedRealMemberIsShortOrDamaged) {
  for (const Member& m : FixtureMembers("jlha-lh6-level0.lzh")) {
    if (m.method != "-lh6-") continue;
    const Decoded d = Decode(m.method, std::string_view(m.packed).substr(0, m.packed.size() / 2),
                             m.original_size);
    EXPECT_NE(d.status, platform::kOk) << m.name;
    EXPECT_LT(d.bytes.size(), m.original_size) << m.name;
  }
}

TEST(StaticHuffman, EmptyMemberReadsAndFlushesNothing) {
  MemoryIo io("\x01\x02", 16);
  EXPECT_EQ(DecodeStaticHuffman(io.Io(), kLh5Format, 0), platform::kOk);
  EXPECT_EQ(io.reads, 0);
  EXPECT_EQ(io.flushes, 0);
}

TEST(StaticHuffman, FailedReadAndStoppingFlushEndDecoding) {
  const std::vector<Member> members = FixtureMembers("jlha-lh7-level0.lzh");
  const Member& text = members.front();
  ASSERT_GT(text.original_size, 65536u);
  MemoryIo failing(text.packed, 1000, 3);
  EXPECT_EQ(DecodeStaticHuffman(failing.Io(), kLh7Format, text.original_size),
            platform::kReadFault);
  EXPECT_EQ(failing.reads, 3);
  MemoryIo stopping(text.packed, 1000, 0, 1);
  EXPECT_EQ(DecodeStaticHuffman(stopping.Io(), kLh7Format, text.original_size), platform::kAborted);
  EXPECT_EQ(stopping.flushes, 1);
}

TEST(StaticHuffman, EachAllocationFailureIsOutOfMemoryAndLeaksNothing) {
  const Member text = FixtureMembers("jlha-lh5-level0.lzh").front();
  ExpectEachAllocationFailureHandled(text.method, text.packed, text.original_size, 2);
}

}  // namespace
}  // namespace lzh::codec_test
