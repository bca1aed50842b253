// The "-lz5-" decoder: flag-byte LZSS over a 4 KiB ring with a special
// initial content, addressed by absolute positions.
#include <gtest/gtest.h>

#include "codec_harness.h"

namespace lzh::codec_test {
namespace {

TEST(Lz5, SampleArchiveDecodes) { ExpectSampleDecodes("larc333_lz5.lzs", "-lz5-"); }

// Section 10's worked examples, and the first write position itself (4078),
// which still holds the initial zeros, read before it is overwritten.
TEST(Lz5, InitialRingContent) {
  struct Case {
    std::string pair;
    std::string bytes;
  };
  const Case cases[] = {
      {std::string("\x0D\x00", 2), std::string(3, '\x01')},          // 13 * 1: the run of 1s
      {std::string("\x00\xF0", 2), std::string(3, '\0')},            // 3840: zeros
      {std::string("\x00\xD2", 2), std::string("\x00\x01\x02", 3)},  // 3328: ascending
      {std::string("\x00\xE2", 2), std::string("\xFF\xFE\xFD", 3)},  // 3584: descending
      {std::string("\x80\xFF", 2), std::string(3, ' ')},             // 3968: spaces
      {std::string("\xEE\xFF", 2), std::string(18, '\0')},           // 4078, 18 bytes
  };
  for (const Case& c : cases) {
    const Decoded d = Decode("-lz5-", std::string(1, '\0') + c.pair, c.bytes.size());
    EXPECT_EQ(d.status, platform::kOk);
    EXPECT_EQ(d.bytes, c.bytes);
  }
}

TEST(Lz5, LiteralsThenACopyOfThem) {
  // Flags 0b0111: three literals, then 5 bytes from position 4078.
  const Decoded d = Decode("-lz5-", std::string("\x07xyz\xEE\xF2", 6), 8);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, "xyzxyzxy");
}

TEST(Lz5, TruncatedEmptyAndFailingMembers) {
  const Member m = FixtureMembers("larc333_lz5.lzs").front();
  const Decoded cut = Decode(m.method, std::string_view(m.packed).substr(0, 1000), m.original_size);
  EXPECT_EQ(cut.status, platform::kShortRead);
  EXPECT_LT(cut.bytes.size(), m.original_size);
  EXPECT_EQ(Decode("-lz5-", "", 0).status, platform::kOk);
  MemoryIo stopping(m.packed, 100, 0, 1);
  EXPECT_EQ(DecodeLz5(stopping.Io(), m.original_size), platform::kAborted);
  ExpectEachAllocationFailureHandled(m.method, m.packed, m.original_size, 2);
}

}  // namespace
}  // namespace lzh::codec_test
