// A member past 4 GiB whose sizes only the 64-bit record (0x42) gives, in
// an archive made at test time as a sparse file: the stored member is zeros
// but for its last bytes, which decide its CRC, and a small member follows
// it past the 4 GiB mark. A compressed one is a "-lh5-"/"-lh7-" stream
// made by hand, of blocks whose one symbol of no bits stands for 16 MiB of
// zeros. Labelled slow: t and p decode the whole of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kalvoarc/kalvoarc_run.h"
#include "support/lzh_builder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using kalvoarc_test::KalvoarcRun;
using kalvoarc_test::Result;
using lzh_test::Leveled;
using lzh_test::Member;

class LargeMemberTest : public KalvoarcRun {};

std::string Quad(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

constexpr std::uint64_t kHuge = 4724464026;  // 4.4 GiB
const std::string kTail = "the member's last bytes";

// Header, a hole of zeros, the tail, then `between` (damage, when not
// empty), a small member and the end marker. Answers where the big
// member's data ends.
std::uint64_t WriteLargeArchive(const fs::path& path, const std::string& between = {},
                                std::uint64_t size = kHuge) {
  // CRC-16/ARC from 0 stays 0 over zeros: the member's CRC is its tail's.
  Member big("big.bin");
  big.crc = lzh_test::Crc16(kTail);
  Leveled sized;
  sized.level = 2;
  sized.records = {{0x42, Quad(size) + Quad(size)}};
  const std::string header = lzh_test::LeveledHeaderBytes(big, sized);
  Leveled plain;
  plain.level = 2;
  const std::string after = lzh_test::LeveledArchiveBytes({Member("after.txt", "after")}, plain);
  {
    std::ofstream out(path, std::ios::binary);
    out << header;
  }
  const std::uint64_t tail_at = header.size() + size - kTail.size();
  fs::resize_file(path, tail_at);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << kTail << between << after;
  EXPECT_TRUE(out.good());
  return header.size() + size;
}

// Most significant bit first, as the streams are read.
class BitWriter {
 public:
  void Put(std::uint32_t value, unsigned bits) {
    while (bits-- != 0) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> bits & 1) != 0)
        bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> used_ % 8);
      ++used_;
    }
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// A static-Huffman block of `symbols` times the one character-code symbol
// `only`, every code of a single symbol and no bits: the block is its
// header alone. The one position is 0, a distance of 1.
void PutOneSymbolBlock(BitWriter& w, std::uint32_t symbols, unsigned only,
                       unsigned position_count_bits) {
  w.Put(symbols, 16);
  w.Put(0, 5);  // the code-length code: one symbol,
  w.Put(0, 5);  // 0
  w.Put(0, 9);  // the character code: one symbol,
  w.Put(only, 9);
  w.Put(0, position_count_bits);  // the position code: one symbol,
  w.Put(0, position_count_bits);  // 0
}

constexpr std::uint32_t kMatchBlocks = 263;
constexpr std::uint32_t kFullBlock = 65535;
constexpr unsigned kLongestMatchSymbol = 509;  // length 256
// A zero, 263 blocks of 65535 matches of 256 zeros, then the tail: 4.1 GiB.
const std::uint64_t kCompressedHuge =
    1 + std::uint64_t{kMatchBlocks} * kFullBlock * 256 + kTail.size();

std::string HugeStaticHuffmanStream(unsigned position_count_bits) {
  BitWriter w;
  PutOneSymbolBlock(w, 1, 0, position_count_bits);
  for (std::uint32_t b = 0; b < kMatchBlocks; ++b) {
    PutOneSymbolBlock(w, kFullBlock, kLongestMatchSymbol, position_count_bits);
  }
  for (const char c : kTail) {
    PutOneSymbolBlock(w, 1, static_cast<unsigned char>(c), position_count_bits);
  }
  return w.Bytes();
}

// The compressed member, then a small one.
void WriteCompressedArchive(const fs::path& path, char method, unsigned position_count_bits) {
  Member big("big.bin", HugeStaticHuffmanStream(position_count_bits));
  big.method = method;
  big.crc = lzh_test::Crc16(kTail);
  Leveled sized;
  sized.level = 2;
  sized.records = {{0x42, Quad(big.data.size()) + Quad(kCompressedHuge)}};
  Leveled plain;
  plain.level = 2;
  std::ofstream out(path, std::ios::binary);
  out << lzh_test::LeveledArchiveBytes({big}, sized, false)
      << lzh_test::LeveledArchiveBytes({Member("after.txt", "after")}, plain);
  EXPECT_TRUE(out.good());
}

TEST_F(LargeMemberTest, AStoredMemberPastFourGibDecodesWithItsCrcAndFlatMemory) {
  WriteLargeArchive(Work("large.lzh"));
  Result r = Run({"l", "large.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("4724464026 4724464026 -lh0-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  after.txt\n"), std::string::npos) << r.out;
  r = Run({"l", "--json", "large.lzh"});
  EXPECT_NE(r.out.find("\"original_size\":4724464026,\"packed_size\":4724464026"),
            std::string::npos)
      << r.out;
  r = Run({"t", "-q", "large.lzh"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The copy goes through one fixed block: the largest child stayed small.
  EXPECT_LT(test_support::LargestChildMemoryKib(), 64 * 1024) << "kB";
  // Damage past 4 GiB: reported at its 64-bit offset, and the walk goes on.
  const std::uint64_t damage_at = WriteLargeArchive(Work("damaged.lzh"), "no header here");
  r = Run({"l", "damaged.lzh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad member header at offset " + std::to_string(damage_at) +
                       " (damaged): 14 bytes skipped"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("  after.txt\n"), std::string::npos) << r.out;
}

// t and p decode the whole member, counted in 64 bits, and check its CRC;
// memory stays that of one decoder.
TEST_F(LargeMemberTest, ACompressedMemberPastFourGibDecodesWithItsCrcAndFlatMemory) {
  ASSERT_GT(kCompressedHuge, std::uint64_t{1} << 32);
  struct Method {
    char letter;
    unsigned position_count_bits;
  };
  Result r;
  for (const Method method : {Method{'5', 4}, Method{'7', 5}}) {
    SCOPED_TRACE(method.letter);
    WriteCompressedArchive(Work("packed.lzh"), method.letter, method.position_count_bits);
    r = Run({"l", "packed.lzh"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::to_string(kCompressedHuge)), std::string::npos) << r.out;
    r = Run({"t", "packed.lzh"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("big.bin  OK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("after.txt  OK"), std::string::npos) << r.out;
  }
  // p hands every byte on, and x writes them, checking the CRC too.
  r = Run({"p", "packed.lzh", "big.bin"}, OutputTo(test_support::kNullDevice));
  EXPECT_EQ(r.code, 0) << r.err;
  r = Run({"x", "packed.lzh", "-d", "out"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(fs::file_size(Work("out/big.bin")), kCompressedHuge);
  fs::remove(Work("out/big.bin"));
  EXPECT_LT(test_support::LargestChildMemoryKib(), 64 * 1024) << "kB";
}

// Sizes of 11 digits widen both size columns of l, every row and the
// rules alike; a listing of 10 digits and less keeps its layout.
TEST_F(LargeMemberTest, ElevenDigitSizesWidenTheListsSizeColumns) {
  constexpr std::uint64_t kEleven = 12345678901;
  WriteLargeArchive(Work("eleven.lzh"), {}, kEleven);
  const Result r = Run({"l", "eleven.lzh"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string rule = "----------- ----------- ------ ---------- --------  ----  ----\n";
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "   Original      Packed Method Date       Time      CRC   Name\n" + rule)
      << r.out;
  EXPECT_NE(r.out.find("\n12345678901 12345678901 -lh0-  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n          5           5 -lh0-  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(rule + "12345678906 12345678906 100.0% 2 members\n"), std::string::npos)
      << r.out;
}

}  // namespace
