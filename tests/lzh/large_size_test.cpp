// Every decoder of the method table counts a member's size in 64 bits: told
// that a real stream stands for 4 GiB more than it holds, each decodes the
// stream's bytes and then fails for the data that is not there. A size cut
// to 32 bits would make the bytes alone a complete member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec_harness.h"

namespace lzh::codec_test {
namespace {

constexpr std::uint64_t kFourGib = std::uint64_t{1} << 32;

struct Sample {
  std::string_view fixture;  // below tests/fixtures
  std::string_view method;
};

constexpr Sample kSamples[] = {
    {"method1/members.lzh", "-lh1-"},           {"methods/unlha32_lh2.lzh", "-lh2-"},
    {"methods/unlha32_lh3.lzh", "-lh3-"},       {"methods/lha_amiga_122_lh4.lzh", "-lh4-"},
    {"methods/jlha-lh5-level0.lzh", "-lh5-"},   {"methods/jlha-lh6-level0.lzh", "-lh6-"},
    {"methods/jlha-lh7-level0.lzh", "-lh7-"},   {"methods/unlha32_h2_lhx.lzh", "-lhx-"},
    {"methods/generated_lzs_lzs.lzs", "-lzs-"}, {"methods/larc333_lz5.lzs", "-lz5-"},
};

// The first member with data: a few KiB that decode whole.
Member FirstWithData(std::string_view fixture) {
  for (const Member& m : ReadMembers(test_support::Fixture(std::string(fixture)))) {
    if (m.original_size > 0) return m;
  }
  ADD_FAILURE() << fixture << " holds no member with data";
  return {};
}

TEST(LargeSize, EveryDecoderCountsTheMembersSizeInSixtyFourBits) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.method);
    const Member m = FirstWithData(sample.fixture);
    ASSERT_EQ(m.method, sample.method);
    const Decoded whole = Decode(m.method, m.packed, m.original_size);
    ASSERT_EQ(whole.status, platform::kOk);
    ASSERT_EQ(Crc16(whole.bytes), m.crc);
    for (const std::uint64_t more : {kFourGib, kFourGib * 3, std::uint64_t{1} << 40}) {
      SCOPED_TRACE(more);
      const Decoded d = Decode(m.method, m.packed, m.original_size + more);
      // Past its data: short, or filler that no writer makes.
      EXPECT_TRUE(d.status == platform::kShortRead || d.status == platform::kDamagedData)
          << d.status;
      // What was flushed is the member's (a failed decode drops the block
      // it was filling).
      const std::size_t common = std::min(d.bytes.size(), whole.bytes.size());
      EXPECT_EQ(d.bytes.substr(0, common), whole.bytes.substr(0, common));
    }
  }
}

}  // namespace
}  // namespace lzh::codec_test
