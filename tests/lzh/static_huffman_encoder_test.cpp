// The "-lh5-".."-lh7-" encoder, proved by the engine's own decoder: whatever
// it packs decodes to the same bytes, with and without its threads (which
// must not change a bit of the output), through any read sizes; the packed
// limit, failing reads and writes and failing allocations come back as
// their statuses.
#include "lzh/static_huffman_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "lzh/codecs/static_huffman.h"
#include "lzh/format/crc16.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "support/host_files.h"
#include "support/lzh_builder.h"
#include "support/test_data.h"
#include "support/test_host.h"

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

using test_support::RandomBytes;
std::string Text(std::size_t size, unsigned seed) { return test_support::WordText(size, seed); }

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
      // Segments of 128 KiB ("-lh5-"), 256 KiB ("-lh6-") and 384 KiB: one
      // whole, one byte more.
      {"128 KiB", Text(128 * 1024, 12)},
      {"128 KiB + 1", Text(128 * 1024 + 1, 13)},
      {"256 KiB", Text(256 * 1024, 14)},
      {"256 KiB + 1", Text(256 * 1024 + 1, 15)},
      {"384 KiB", Text(384 * 1024, 16)},
      {"384 KiB + 1", Text(384 * 1024 + 1, 17)},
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

// Threads change the time, never a bit: segments are encoded on their own
// and joined in order, whichever worker had them.
TEST(StaticHuffmanEncoder, ThreadsAndReadSizesLeaveTheOutputAsItIs) {
  const std::string data = Text(700000, 21) + RandomBytes(200000, 22) + Text(400000, 23);
  for (const StaticHuffmanMethod method : kMethods) {
    SCOPED_TRACE(MethodName(method));
    const Packed alone = Pack(data, method, EncoderHelp::kNone);
    ASSERT_EQ(alone.result.status, platform::kOk);
    EXPECT_TRUE(Pack(data, method, EncoderHelp::kSecondThread).bytes == alone.bytes);
    EXPECT_TRUE(Pack(data, method, EncoderHelp::kSecondThread, 4093).bytes == alone.bytes);
    EXPECT_TRUE(Pack(data, method, EncoderHelp::kNone, 1).bytes == alone.bytes);
  }
}

// The limit is met by stopping, with nothing written beyond it; a limit of
// exactly the packed size is no reason to stop.
TEST(StaticHuffmanEncoder, StopsAtThePackedLimit) {
  const std::string random = RandomBytes(600000, 31);
  const std::string text = Text(600000, 32);
  const Packed whole = Pack(text, StaticHuffmanMethod::kLh7);
  ASSERT_EQ(whole.result.status, platform::kOk);
  const Packed exact = Pack(text, StaticHuffmanMethod::kLh7, EncoderHelp::kSecondThread, 1u << 30,
                            whole.bytes.size());
  EXPECT_EQ(exact.result.status, platform::kOk);
  EXPECT_TRUE(exact.bytes == whole.bytes);
  for (const std::uint64_t limit :
       {std::uint64_t{0}, std::uint64_t{100000}, std::uint64_t{random.size()}}) {
    SCOPED_TRACE(limit);
    const Packed packed =
        Pack(random, StaticHuffmanMethod::kLh5, EncoderHelp::kSecondThread, 1u << 30, limit);
    EXPECT_EQ(packed.result.status, kPackedLimitReached);
    EXPECT_LE(packed.bytes.size(), limit);
    EXPECT_EQ(packed.result.packed_size, packed.bytes.size());
  }
  const Packed short_by_one =
      Pack(text, StaticHuffmanMethod::kLh7, EncoderHelp::kNone, 1u << 30, whole.bytes.size() - 1);
  EXPECT_EQ(short_by_one.result.status, kPackedLimitReached);
}

TEST(StaticHuffmanEncoder, FailingReadsAndWritesStopWithTheirStatus) {
  const std::string data = Text(900000, 41);
  for (const EncoderHelp help : {EncoderHelp::kNone, EncoderHelp::kSecondThread}) {
    for (const int failing : {1, 2, 5}) {
      SCOPED_TRACE(failing);
      Endpoints ends;
      ends.data = data;
      ends.read_size = 100000;
      ends.reads_until_failure = failing;
      const EncoderIo io{&ReadSource, &WriteSink, &ends};
      EXPECT_EQ(EncodeStaticHuffman(io, StaticHuffmanMethod::kLh6, ~std::uint64_t{0}, help).status,
                kInjectedError);

      Endpoints writes;
      writes.data = data;
      writes.writes_until_failure = std::min(failing, 2);  // about four writes in all
      const EncoderIo write_io{&ReadSource, &WriteSink, &writes};
      const EncodeResult result =
          EncodeStaticHuffman(write_io, StaticHuffmanMethod::kLh6, ~std::uint64_t{0}, help);
      EXPECT_EQ(result.status, kInjectedError);
      EXPECT_EQ(result.packed_size, writes.packed.size());
    }
  }
}

// Each allocation failed in turn: the first ones are the encoder's own and
// stop it as out of memory; the others are extra workers, and without them
// the output is the same. Nothing is left allocated either way.
TEST(StaticHuffmanEncoder, EachAllocationFailureIsHandled) {
  const std::string data = Text(600000, 51);
  const Packed expected = Pack(data, StaticHuffmanMethod::kLh5, EncoderHelp::kNone);
  platform::UseNullOnAllocationFailure();
  platform::ResetAllocationCounters();
  Pack(data, StaticHuffmanMethod::kLh5);
  const std::uint64_t allocations = platform::AllocationRequests();
  ASSERT_GT(allocations, 3u);
  for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    platform::ResetAllocationCounters();
    platform::FailAllocationAfter(nth);
    const Packed packed = Pack(data, StaticHuffmanMethod::kLh5);
    platform::FailAllocationAfter(0);
    if (packed.result.status == platform::kOutOfMemory) {
      EXPECT_LE(nth, 4u);
      EXPECT_TRUE(packed.bytes.empty());
    } else {
      EXPECT_EQ(packed.result.status, platform::kOk);
      EXPECT_TRUE(packed.bytes == expected.bytes);
    }
    EXPECT_EQ(platform::OutstandingAllocations(), 0);
  }
  platform::ResetAllocationCounters();
}

// --- Every reader agrees -----------------------------------------------------

namespace fs = std::filesystem;

struct Reader {
  const char* name;
  const char* probe;    // answers 0 when the reader is installed
  const char* command;  // %a the archive, %d the directory to extract into
};

constexpr Reader kReaders[] = {
    {"lhasa", "command -v lhasa", "cd %d && lhasa xqf %a"},
    {"jlha", "command -v jlha", "cd %d && jlha xqf %a"},
    {"bsdtar", "command -v bsdtar", "bsdtar -xf %a -C %d"},
    {"7z", "command -v 7z", "7z x -y -o%d %a"},
    {"unar", "command -v unar", "unar -q -D -f -o %d %a"},
};

std::string Expand(std::string pattern, const fs::path& archive, const fs::path& directory) {
  const auto replace = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = pattern.find(key)) != std::string::npos;) {
      pattern.replace(at, key.size(), "'" + value + "'");
    }
  };
  replace("%a", fs::absolute(archive).string());
  replace("%d", fs::absolute(directory).string());
  return pattern + " >/dev/null 2>&1";
}

// The file a reader made for member `name`, whatever case it chose.
std::string ExtractedBytes(const fs::path& directory, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
    std::string found = entry.path().filename().string();
    std::string wanted = name;
    for (char& c : found) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (found == wanted && entry.is_regular_file()) return test_support::ReadHostFile(entry.path());
  }
  return "<missing>";
}

// Level-0 archives of members packed at test time, one archive per method,
// extracted by every independent reader that is installed.
TEST(StaticHuffmanEncoder, EveryReaderExtractsTheMembersByteForByte) {
  const std::vector<Input> inputs = {
      {"ONE.BIN", "x"},
      {"RUNS.BIN", std::string(70000, ' ') + std::string(70000, '\0')},
      {"TEXT.TXT", Text(700000, 61)},
      {"RANDOM.BIN", RandomBytes(100000, 62)},
      {"SKEWED.BIN", Skewed(150000, 63)},
      {"PERIOD.BIN", Periodic(300000, 65535, 64)},
  };
  // A directory of this run's own: two runs at once must not share one.
  const fs::path root = test_support::MakeFreshDirectory("kalvoset_static_huffman_readers_");
  ASSERT_FALSE(root.empty());
  std::error_code error;
  std::vector<std::string> absent;
  int readers_run = 0;
  for (const StaticHuffmanMethod method : kMethods) {
    std::vector<lzh_test::Member> members;
    for (const Input& input : inputs) {
      const Packed packed = Pack(input.bytes, method);
      ASSERT_EQ(packed.result.status, platform::kOk);
      lzh_test::Member member(input.name, packed.bytes);
      member.method = MethodName(method)[3];
      member.original_size = static_cast<std::int32_t>(input.bytes.size());
      member.crc = packed.result.crc;
      members.push_back(member);
    }
    const fs::path archive = root / (std::string(MethodName(method)).substr(1, 3) + ".lzh");
    test_support::WriteHostFile(archive, lzh_test::ArchiveBytes(members));
    for (const Reader& reader : kReaders) {
      if (std::system((std::string(reader.probe) + " >/dev/null 2>&1").c_str()) != 0) {
        if (method == kMethods[0]) absent.emplace_back(reader.name);
        continue;
      }
      SCOPED_TRACE(std::string(reader.name) + " " + MethodName(method));
      ++readers_run;
      const fs::path out = root / (std::string(reader.name) + archive.stem().string());
      fs::create_directories(out);
      EXPECT_EQ(std::system(Expand(reader.command, archive, out).c_str()), 0);
      for (const Input& input : inputs) {
        EXPECT_TRUE(ExtractedBytes(out, input.name) == input.bytes) << input.name;
      }
    }
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(root, error);
  for (const std::string& name : absent)
    std::printf("[ skipped  ] %s is not installed\n", name.c_str());
  if (readers_run == 0) GTEST_SKIP() << "no independent reader is installed";
}

}  // namespace
}  // namespace lzh::codec_test
