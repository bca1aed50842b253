// The "-lh2-" decoder: both codes adaptive. The one real sample is checked
// against its header CRC and against what unar extracts (lhasa does not read
// the method).
#include <gtest/gtest.h>

#include "codec_harness.h"

namespace lzh::codec_test {
namespace {

TEST(Lh2, SampleArchiveDecodes) { ExpectSampleDecodes("unlha32_lh2.lzh", "-lh2-"); }

TEST(Lh2, TruncatedEmptyAndAllocationFailures) {
  const Member m = FixtureMembers("unlha32_lh2.lzh").front();
  const Decoded cut = Decode(m.method, std::string_view(m.packed).substr(0, 300), m.original_size);
  EXPECT_EQ(cut.status, platform::kShortRead);
  EXPECT_LT(cut.bytes.size(), m.original_size);
  EXPECT_EQ(Decode("-lh2-", "", 0).status, platform::kOk);
  ExpectEachAllocationFailureHandled(m.method, m.packed, m.original_size, 2);
}

}  // namespace
}  // namespace lzh::codec_test
