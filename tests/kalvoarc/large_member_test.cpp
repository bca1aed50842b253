// A member past 4 GiB whose sizes only the 64-bit record (0x42) gives, in
// an archive made at test time as a sparse file: the stored member is zeros
// but for its last bytes, which decide its CRC, and a small member follows
// it past the 4 GiB mark. Labelled slow: t reads the whole 4.4 GiB.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "kalvoarc/kalvoarc_run.h"
#include "support/lzh_builder.h"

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
std::uint64_t WriteLargeArchive(const fs::path& path, const std::string& between = {}) {
  // CRC-16/ARC from 0 stays 0 over zeros: the member's CRC is its tail's.
  Member big("big.bin");
  big.crc = lzh_test::Crc16(kTail);
  Leveled sized;
  sized.level = 2;
  sized.records = {{0x42, Quad(kHuge) + Quad(kHuge)}};
  const std::string header = lzh_test::LeveledHeaderBytes(big, sized);
  Leveled plain;
  plain.level = 2;
  const std::string after = lzh_test::LeveledArchiveBytes({Member("after.txt", "after")}, plain);
  {
    std::ofstream out(path, std::ios::binary);
    out << header;
  }
  const std::uint64_t tail_at = header.size() + kHuge - kTail.size();
  fs::resize_file(path, tail_at);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << kTail << between << after;
  EXPECT_TRUE(out.good());
  return header.size() + kHuge;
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
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB";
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

}  // namespace
