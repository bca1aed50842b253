// The "-lzs-" decoder: LArc's fixed-width LZSS over a 2 KiB ring whose
// positions are absolute.
#include <gtest/gtest.h>

#include "codec_harness.h"

namespace lzh::codec_test {
namespace {

TEST(Lzs, SampleArchiveDecodes) { ExpectSampleDecodes("generated_lzs_lzs.lzs", "-lzs-"); }

// Section 9's worked example: 'A', then 3 bytes from ring position 2031, the
// first byte written; then 17 bytes from position 0, which the first 2048
// bytes never reach: the ring's spaces.
TEST(Lzs, PositionsAreAbsoluteInARingOfSpaces) {
  BitWriter w;
  w.Put(1, 1).Put('A', 8).Put(0, 1).Put(2031, 11).Put(1, 4).Put(0, 1).Put(0, 11).Put(15, 4);
  const Decoded d = Decode("-lzs-", w.Bytes(), 21);
  EXPECT_EQ(d.status, platform::kOk);
  EXPECT_EQ(d.bytes, "AAAA" + std::string(17, ' '));
}

TEST(Lzs, TruncatedEmptyAndFailingMembers) {
  const Member m = FixtureMembers("generated_lzs_lzs.lzs").front();
  const Decoded cut = Decode(m.method, std::string_view(m.packed).substr(0, 1000), m.original_size);
  EXPECT_EQ(cut.status, platform::kShortRead);
  EXPECT_LT(cut.bytes.size(), m.original_size);
  EXPECT_EQ(Decode("-lzs-", "", 0).status, platform::kOk);
  MemoryIo failing(m.packed, 100, 2);
  EXPECT_EQ(DecodeLzs(failing.Io(), m.original_size), platform::kReadFault);
  ExpectEachAllocationFailureHandled(m.method, m.packed, m.original_size, 2);
}

}  // namespace
}  // namespace lzh::codec_test
