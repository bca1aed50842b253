#pragma once
// Made-up inputs for the tests that pack: text that compresses like prose
// and bytes that do not compress, the same for the same seed.

#include <cstddef>
#include <string>

namespace test_support {

// `size` bytes of words chosen at random, with line ends now and then.
std::string WordText(std::size_t size, unsigned seed);
// `size` random bytes.
std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace test_support
