/*
 * Turns a member's bytes and its line in a fixture's expected.txt into the same "size crc" text,
 * so that one string comparison covers both.
 */
#include "support/expected_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/host_files.h"

namespace test_support {
namespace {

std::string FingerprintOf(std::size_t size, std::uint32_t crc32) {
  char text[32];
  std::snprintf(text, sizeof text, "%zu %08x", size, static_cast<unsigned>(crc32));
  return text;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    // Without the cast a byte of 0x80 or more could sign-extend into the upper bits of crc.
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

Original ExpectedOriginal(std::string_view folder, std::string_view name) {
  std::istringstream lines(Fixture(std::string(folder) + "/expected.txt"));
  Original original;
  std::string crc;
  while (lines >> original.name >> original.size >> crc) {
    if (original.name == name) {
      original.crc32 = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
      return original;
    }
  }
  ADD_FAILURE() << name << " is not in " << folder << "/expected.txt";
  // By now original holds the last line read, so a fresh one is returned.
  return {};
}

std::string Fingerprint(std::string_view bytes) {
  return FingerprintOf(bytes.size(), Crc32(bytes));
}

std::string ExpectedFingerprint(std::string_view folder, std::string_view name) {
  const Original original = ExpectedOriginal(folder, name);
  // An empty Original would print as "0 00000000", the fingerprint of an empty member, and compare
  // equal to it.
  return original.name.empty() ? "not in expected.txt"
                               : FingerprintOf(original.size, original.crc32);
}

}  // namespace test_support
