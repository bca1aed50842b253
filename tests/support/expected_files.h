#pragma once
// What a fixture archive's members must decode to. A fixture folder made
// with lhasa's check has expected.txt, one line per original:
//   NAME SIZE CRC32   (CRC-32 in hexadecimal, zlib's)
// The CRC-32 is independent of the CRC-16 the engine checks, so a decoder
// that agrees with its own CRC but not with the original is still caught.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// CRC-32 as zlib computes it.
std::uint32_t Crc32(std::string_view bytes);

struct Original {
  std::string name;
  std::size_t size = 0;
  std::uint32_t crc32 = 0;
};

// The line for `name` in tests/fixtures/<folder>/expected.txt; a test
// failure and an empty Original when it is missing.
Original ExpectedOriginal(std::string_view folder, std::string_view name);

// "SIZE CRC32" of some bytes, and of an original from expected.txt, for
// comparing in one EXPECT_EQ.
std::string Fingerprint(std::string_view bytes);
std::string ExpectedFingerprint(std::string_view folder, std::string_view name);

}  // namespace test_support
