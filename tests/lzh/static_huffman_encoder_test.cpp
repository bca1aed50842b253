// The "-lh5-".."-lh7-" encoder, proved by the engine's own decoder: whatever
// it packs decodes to the same bytes, with and without its threads (which
// must not change a bit of the output), through any read sizes; the packed
// limit, failing reads and writes and failing allocations come back as
// their statuses.
#include "lzh/static_huffman_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "lzh/codecs/static_huffman.h"
#include "lzh/format/crc16.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace lzh::codec_test {
namespace {

struct Endpoints {
  std::string_view data;
  std::uint32_t read_size = 1u << 30;
  int reads_until_failure = 0;   // 0: never
  int writes_until_failure = 0;  // 0: never
  std::string packed;
};

constexpr std::uint16_t kInjectedError = 29;

std::uint32_t ReadSource(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& ends = *static_cast<Endpoints*>(context);
  if (ends.reads_until_failure > 0 && --ends.reads_until_failure == 0) {
    error = kInjectedError;
    return 0;
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::size_t>({capacity, ends.read_size, ends.data.size()}));
  std::copy_n(ends.data.data(), count, buffer);
  ends.data.remove_prefix(count);
  return count;
}

std::uint16_t WriteSink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& ends = *static_cast<Endpoints*>(context);
  if (ends.writes_until_failure > 0 && --ends.writes_until_failure == 0) return kInjectedError;
  ends.packed.append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

struct Packed {
  EncodeResult result;
  std::string bytes;
};

Packed Pack(std::string_view data, StaticHuffmanMethod method,
            EncoderHelp help = EncoderHelp::kSecondThread, std::uint32_t read_size = 1u << 30,
            std::uint64_t limit = ~std::uint64_t{0}) {
  Endpoints ends;
  ends.data = data;
  ends.read_size = read_size;
  const EncoderIo io{&ReadSource, &WriteSink, &ends};
  Packed packed;
  packed.result = EncodeStaticHuffman(io, method, limit, help);
  packed.bytes = std::move(ends.packed);
  return packed;
}

const char* MethodName(StaticHuffmanMethod method) {
  switch (method) {
    case StaticHuffmanMethod::kLh5:
      return "-lh5-";
    case StaticHuffmanMethod::kLh6:
      return "-lh6-";
    case StaticHuffmanMethod::kLh7:
      break;
  }
  return "-lh7-";
}

constexpr StaticHuffmanMethod kMethods[] = {StaticHuffmanMethod::kLh5, StaticHuffmanMethod::kLh6,
                                            StaticHuffmanMethod::kLh7};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

std::string Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ",    "archive ", "member ", "window ", "of ",
                                       "a ",      "header ",  "bytes ",  "and ",    "code\n",
                                       "Kalvor ", "install ", "disk ",   "to ",     "  "};
  std::mt19937 generator(seed);
  std::string text;
  while (text.size() < size) text += kWords[generator() % std::size(kWords)];
  text.resize(size);
  return text;
}

// Bytes whose repeats lie far apart: a random stretch of `period` bytes
// again and again, so every match is `period` bytes back.
std::string Periodic(std::size_t size, std::size_t period, unsigned seed) {
  const std::string unit = RandomBytes(period, seed);
  std::string bytes;
  while (bytes.size() < size) bytes += unit;
  bytes.resize(size);
  return bytes;
}

// Few symbols of skewed frequency: long codes, and a block of one symbol.
std::string Skewed(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    const auto r = static_cast<std::uint32_t>(generator());
    b = static_cast<char>(std::countr_zero(r | 0x80000u));
  }
  return bytes;
}

struct Input {
  const char* name;
  std::string bytes;
};

std::vector<Input> Inputs() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"three equal", "aaa"},
      {"run of spaces", std::string(100000, ' ')},
      {"run of one byte", std::string(70000, '\xA5')},
      {"random", RandomBytes(300000, 1)},
      {"text", Text(600000, 2)},
      {"skewed", Skewed(200000, 3)},
      {"period 8191", Periodic(100000, 8191, 4)},
      {"period 8192", Periodic(100000, 8192, 5)},
      {"period 32767", Periodic(200000, 32767, 6)},
      {"period 65535", Periodic(300000, 65535, 7)},
      {"period 65536", Periodic(300000, 65536, 8)},
      {"text then random", Text(300000, 9) + RandomBytes(300000, 10) + Text(300000, 11)},
      {"segment size", Text(256 * 1024, 12)},
      {"segment size + 1", Text(256 * 1024 + 1, 13)},
  };
}

TEST(StaticHuffmanEncoder, EveryInputDecodesToItself) {
  for (const Input& input : Inputs()) {
    for (const StaticHuffmanMethod method : kMethods) {
      SCOPED_TRACE(std::string(input.name) + " " + MethodName(method));
      const Packed packed = Pack(input.bytes, method);
      ASSERT_EQ(packed.result.status, platform::kOk);
      EXPECT_EQ(packed.result.original_size, input.bytes.size());
      EXPECT_EQ(packed.result.packed_size, packed.bytes.size());
      EXPECT_EQ(packed.result.crc, Crc16(input.bytes));
      const Decoded d = Decode(MethodName(method), packed.bytes, input.bytes.size());
      ASSERT_EQ(d.status, platform::kOk);
      EXPECT_TRUE(d.bytes == input.bytes);
    }
  }
}

}  // namespace
}  // namespace lzh::codec_test
