// Google Benchmark cases for the "-lh1-" encoder on in-memory data, one case
// per content class: generated prose, this benchmark's own executable (the
// machine code class), generated log lines and pseudo-random bytes; 1 MiB
// each. Packed bytes are counted and dropped, so the cases time the parse,
// the match finder and the bit writer alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lzh/encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSampleSize = 1 << 20;

// The generator has a fixed seed and its output sequence is set by the C++ standard, so each run
// packs the same text and timings stay comparable.
Bytes Prose() {
  static const char* const kWords[] = {"the ",     "a ",      "of ",        "to ",     "and ",
                                       "install ", "setup ",  "disk ",      "drive ",  "archive ",
                                       "files ",   "Kalvor ", "memory ",    "screen ", "menu ",
                                       "press ",   "key ",    "continue.\n"};
  std::mt19937 generator(1);
  Bytes bytes;
  while (bytes.size() < kSampleSize) {
    const std::string word = kWords[generator() % std::size(kWords)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  // The last word usually overshoots the target, so the text is cut to exactly kSampleSize.
  bytes.resize(kSampleSize);
  return bytes;
}

Bytes OwnExecutable() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  // The minimum stops resize from padding a smaller executable with zeros, which would pack
  // unusually well. This sample can therefore be shorter than the others, and Encode works from
  // the actual input size.
  bytes.resize(std::min(bytes.size(), kSampleSize));
  return bytes;
}

Bytes LogLines() {
  static const char* const kLevels[] = {"INFO", "INFO", "DEBUG", "WARN", "ERROR"};
  Bytes bytes;
  char line[160];
  for (unsigned i = 0; bytes.size() < kSampleSize; ++i) {
    // The clock starts at 12:00:00 (43200 seconds) and seven lines share each second, so i = 7 is
    // the first line stamped 12:00:01.
    const unsigned s = 43200 + i / 7;
    const int length = std::snprintf(
        line, sizeof line,
        "2024-01-01 %02u:%02u:%02u.%03u %-5s [worker-%u] req=%07u GET /api/v1/items/%u "
        "status=%u time=%ums\n",
        s / 3600 % 24, s / 60 % 60, s % 60, i * 37 % 1000, kLevels[i % 5], i % 4, i,
        i * 7919 % 5000, i % 50 == 0 ? 500u : 200u, i * 13 % 97 + 1);
    // snprintf's result leaves out the terminating null, so only the text and its newline are
    // appended.
    bytes.insert(bytes.end(), line, line + length);
  }
  bytes.resize(kSampleSize);
  return bytes;
}

Bytes Noise() {
  std::mt19937 generator(2);
  Bytes bytes(kSampleSize);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Context object behind the encoder's callbacks. It borrows the input, which must outlive it.
struct MemoryIo {
  const Bytes* input;
  std::size_t next = 0;
  std::uint64_t written = 0;

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t&) {
    auto& io = *static_cast<MemoryIo*>(context);
    // The last piece may be shorter than the capacity; once the input is used up the count is 0,
    // and so is the result.
    const std::size_t count = std::min<std::size_t>(capacity, io.input->size() - io.next);
    std::copy_n(io.input->data() + io.next, count, buffer);
    io.next += count;
    return static_cast<std::uint32_t>(count);
  }
  static std::uint16_t Write(void* context, const std::uint8_t*, std::uint32_t count) {
    static_cast<MemoryIo*>(context)->written += count;
    return 0;
  }
};

void Encode(benchmark::State& state, Bytes (*make)()) {
  // The sample is built before the timed loop, so generating it does not count towards the result.
  const Bytes input = make();
  std::uint64_t packed = 0;
  for (auto _ : state) {
    // Each iteration needs a fresh object: it puts the read position back to 0 and restarts the
    // packed count.
    MemoryIo io{&input};
    const lzh::EncoderIo seam{&MemoryIo::Read, &MemoryIo::Write, &io};
    const lzh::EncodeResult result = lzh::EncodeMethod1(seam, ~std::uint64_t{0});
    if (result.status != 0) state.SkipWithError("encoding failed");
    packed = io.written;
  }
  // Throughput is measured in unpacked input bytes, so cases with different ratios can be
  // compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  // Packed size over input size, from the last iteration: 262144 bytes out of 1048576 gives 0.25,
  // and smaller is better.
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(input.size());
}

// Each case passes the generator function, not its data, so a case that is filtered out never
// builds its sample.
BENCHMARK_CAPTURE(Encode, prose, &Prose)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, executable, &OwnExecutable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, logs, &LogLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, random, &Noise)->Unit(benchmark::kMillisecond);

}  // namespace
