/*
 * Generates repeatable input from a seeded mt19937, whose sequence the C++ standard fixes; plain
 * modulo and casts are used because the library's distributions may differ between
 * implementations.
 */
#include "support/test_data.h"

#include <iterator>
#include <random>

namespace test_support {

std::string WordText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ",    "archive ", "member ", "window ", "of ",
                                       "a ",      "header ",  "bytes ",  "and ",    "code\n",
                                       "Kalvor ", "install ", "disk ",   "to ",     "  "};
  std::mt19937 generator(seed);
  std::string text;
  while (text.size() < size) text += kWords[generator() % std::size(kWords)];
  // The last word may overshoot, so the text is cut to the exact size.
  text.resize(size);
  return text;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

}  // namespace test_support
