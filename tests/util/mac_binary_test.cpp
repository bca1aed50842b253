/*
 * Checks that fork lengths are read from a 128-byte MacBinary header and carried into an
 * AppleDouble header. Header() builds a valid input, which the tests pass whole or with one byte
 * spoiled. The stream's total length goes along, since the forks must fit in it.
 */
#include "util/mac_binary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace util {
namespace {

std::array<std::uint8_t, 128> Header(std::uint32_t data, std::uint32_t resource) {
  std::array<std::uint8_t, 128> bytes{};
  bytes[1] = 4;
  bytes[2] = 'T', bytes[3] = 'e', bytes[4] = 'x', bytes[5] = 't';
  for (int i = 0; i < 8; ++i) bytes[65 + i] = static_cast<std::uint8_t>("TEXTttxt"[i]);
  // The Finder flags' two bytes lie apart here but side by side at 58 and 59 in AppleDouble.
  bytes[73] = 0x01;
  bytes[101] = 0x20;
  for (int i = 0; i < 4; ++i) {
    // Big-endian: 300 becomes 00 00 01 2C.
    bytes[83 + i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
    bytes[87 + i] = static_cast<std::uint8_t>(resource >> (24 - 8 * i));
  }
  return bytes;
}

TEST(MacBinary, ReadsTheForksOfAValidHeader) {
  // The 5 data bytes are padded to 128, so the resource fork starts at 256.
  const std::optional<MacBinaryHeader> header = ParseMacBinary(Header(5, 300), 128 + 128 + 300);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->data_length, 5u);
  EXPECT_EQ(header->resource_length, 300u);
  EXPECT_EQ(header->ResourceOffset(), 256u);
  // Exactly 128 bytes need no padding.
  EXPECT_EQ(ParseMacBinary(Header(128, 0), 256)->ResourceOffset(), 256u);
}

TEST(MacBinary, RefusesWhatIsNoMacBinaryHeader) {
  struct Row {
    const char* label;
    std::size_t at;
    std::uint8_t value;
  };
  // The 5-byte fork fits in 256 bytes, so only the spoiled byte can cause refusal.
  for (const Row& row : {Row{"byte 0", 0, 1}, Row{"empty name", 1, 0}, Row{"long name", 1, 64},
                         Row{"byte 74", 74, 1}, Row{"byte 82", 82, 1}}) {
    std::array<std::uint8_t, 128> bytes = Header(5, 0);
    bytes[row.at] = row.value;
    EXPECT_FALSE(ParseMacBinary(bytes, 256)) << row.label;
  }
  // Forks past the stream's end: plain data that looks like a header.
  EXPECT_FALSE(ParseMacBinary(Header(200, 0), 256));
  EXPECT_FALSE(ParseMacBinary(Header(5, 200), 256 + 100));
  // In 32-bit sums this total would wrap to 127 and seem to fit.
  EXPECT_FALSE(ParseMacBinary(Header(0xFFFFFFFF, 0xFFFFFFFF), 1000));
}

TEST(AppleDouble, HeaderHoldsTheFinderInformationAndTheForksPlace) {
  const std::array<std::uint8_t, kAppleDoubleHeaderSize> out =
      AppleDoubleHeader(*ParseMacBinary(Header(5, 300), 556));
  const std::array<std::uint8_t, 8> magic{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  EXPECT_TRUE(std::equal(magic.begin(), magic.end(), out.begin()));
  EXPECT_EQ(out[25], 2);  // two entries
  EXPECT_EQ(out[29], 9);  // Finder information at 50, 32 bytes
  EXPECT_EQ(out[33], 50);
  EXPECT_EQ(out[41], 2);  // the resource fork at 82, 300 bytes
  EXPECT_EQ(out[45], 82);
  EXPECT_EQ(out[48] << 8 | out[49], 300);
  EXPECT_EQ(std::string(out.begin() + 50, out.begin() + 58), "TEXTttxt");
  EXPECT_EQ(out[58], 0x01);
  EXPECT_EQ(out[59], 0x20);
}

}  // namespace
}  // namespace util
