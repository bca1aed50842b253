// Google Benchmark cases for the "-lh5-"/"-lh7-" encoder on in-memory data:
// 4 MiB of this benchmark's own executable repeated (machine code) and of
// generated prose, on one thread and with the encoder's workers. Packed
// bytes are counted and dropped. The size and speed against jlha on real
// files is static_huffman_encoder_compare.sh's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lzh/static_huffman_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSampleSize = 4 << 20;

// The sample is the running program's image, repeated until it fills kSampleSize. If
// /proc/self/exe cannot be read, the image is empty; the test in the loop then ends it at once,
// where appending nothing would loop forever.
Bytes OwnExecutable() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const Bytes image{std::istreambuf_iterator<char>(in), {}};
  Bytes bytes;
  while (!image.empty() && bytes.size() < kSampleSize) {
    bytes.insert(bytes.end(), image.begin(), image.end());
  }
  // Whole images are appended, so the last one usually overshoots: with a 3 MiB image, two copies
  // make 6 MiB and the last 2 MiB are cut.
  if (bytes.size() > kSampleSize) bytes.erase(bytes.begin() + kSampleSize, bytes.end());
  return bytes;
}

Bytes Prose() {
  static const char* const kWords[] = {"the ",     "a ",      "of ",     "to ",    "and ",
                                       "install ", "setup ",  "disk ",   "drive ", "archive ",
                                       "files ",   "Kalvor ", "memory ", "menu ",  "continue.\n"};
  // The fixed seed gives the same prose in every run, so the ratios and times of two runs compare
  // like with like.
  std::mt19937 generator(1);
  Bytes bytes;
  while (bytes.size() < kSampleSize) {
    const std::string word = kWords[generator() % std::size(kWords)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.erase(bytes.begin() + kSampleSize, bytes.end());
  return bytes;
}

// The encoder's context: Read hands out the input in pieces and returns 0 once next reaches its
// end, and Write only adds up the packed sizes.
struct MemoryIo {
  const Bytes* input;
  std::size_t next = 0;
  std::uint64_t written = 0;

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t&) {
    auto& io = *static_cast<MemoryIo*>(context);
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

// The input is made before the timed loop, so building it costs no measured time. Each iteration
// needs a new MemoryIo, since the previous one is left at the end of the input.
void Encode(benchmark::State& state, Bytes (*make)(), lzh::StaticHuffmanMethod method,
            lzh::EncoderHelp help) {
  const Bytes input = make();
  std::uint64_t packed = 0;
  for (auto _ : state) {
    MemoryIo io{&input};
    const lzh::EncoderIo seam{&MemoryIo::Read, &MemoryIo::Write, &io};
    // The largest possible limit on the packed size, so that input which does not shrink is still
    // encoded to its end.
    const lzh::EncodeResult result =
        lzh::EncodeStaticHuffman(seam, method, ~std::uint64_t{0}, help);
    if (result.status != 0) state.SkipWithError("encoding failed");
    packed = io.written;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  // Packed size over original size, so smaller is better: 1 MiB from 4 MiB gives 0.25.
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(input.size());
}

constexpr auto kLh5 = lzh::StaticHuffmanMethod::kLh5;
constexpr auto kLh7 = lzh::StaticHuffmanMethod::kLh7;
constexpr auto kAlone = lzh::EncoderHelp::kNone;
constexpr auto kWorkers = lzh::EncoderHelp::kSecondThread;

// Rates are taken from wall-clock time, because the default CPU time covers the main thread alone
// and would leave out work done on the workers.
BENCHMARK_CAPTURE(Encode, lh5_executable_alone, &OwnExecutable, kLh5, kAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Encode, lh5_executable_workers, &OwnExecutable, kLh5, kWorkers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Encode, lh7_executable_alone, &OwnExecutable, kLh7, kAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Encode, lh7_executable_workers, &OwnExecutable, kLh7, kWorkers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Encode, lh7_prose_alone, &Prose, kLh7, kAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
