// Google Benchmark cases for method 1 on in-memory data: the whole decoder
// per member of the benchmark corpus (one case per content class), and the
// model update alone. The corpus is made by bench/make-corpus.sh DIR; DIR is
// given as --corpus=DIR or in $KALVOSET_PERF_CORPUS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codecs/method1.h"
#include "member_data.h"

namespace {

constexpr std::string_view kCorpusFlag = "--corpus=";

// Takes --corpus=DIR out of the arguments (Google Benchmark refuses flags it
// does not know); else $KALVOSET_PERF_CORPUS; else empty.
std::string CorpusDir(int& argc, char** argv) {
  std::string dir;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kCorpusFlag)) {
      dir = arg.substr(kCorpusFlag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (dir.empty()) {
    if (const char* from_environment = std::getenv("KALVOSET_PERF_CORPUS")) dir = from_environment;
  }
  return dir;
}

// Compressed bytes from memory, decoded bytes dropped: the decoder alone.
struct MemoryIo {
  const std::vector<std::uint8_t>* packed = nullptr;
  std::size_t position = 0;

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& /*error*/) {
    auto& io = *static_cast<MemoryIo*>(context);
    const std::size_t count = std::min<std::size_t>(capacity, io.packed->size() - io.position);
    std::memcpy(buffer, io.packed->data() + io.position, count);
    io.position += count;
    return static_cast<std::uint32_t>(count);
  }
  static std::uint16_t Flush(void* /*context*/, const std::uint8_t* bytes, std::uint32_t count) {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(count);
    return 0;
  }
};

// One decoder for every member, as the engine keeps one.
const std::unique_ptr<lzh::Method1Decoder> decoder(new lzh::Method1Decoder());

std::uint16_t DecodeFromMemory(const bench::MemberData& member) {
  MemoryIo io{&member.packed};
  const lzh::CodecIo seam{&MemoryIo::Read, &MemoryIo::Flush, &io};
  return lzh::DecodeMethod1(*decoder, seam, member.original_size);
}

void DecodeMembers(benchmark::State& state, const std::vector<bench::MemberData>* members) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const bench::MemberData& member : *members) {
      if (DecodeFromMemory(member) != 0) state.SkipWithError("decoding failed");
      bytes += member.original_size;
    }
  }
  state.SetBytesProcessed(bytes);
}

// Literal symbols with the distribution of real text, as the update sees
// them in a text member.
void UpdateModelOnText(benchmark::State& state, const std::vector<std::uint8_t>* text) {
  lzh::DecodingModel& model = decoder->model;
  for (auto _ : state) {
    lzh::ResetModel(model);
    for (std::uint8_t byte : *text) lzh::UpdateModel(model, byte);
    benchmark::DoNotOptimize(model.tree.Freq[lzh::kRootNode]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
}

void ResetModelOnce(benchmark::State& state) {
  for (auto _ : state) {
    lzh::ResetModel(decoder->model);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CorpusDir(argc, argv);
  if (dir.empty()) {
    std::cerr << "no corpus given: pass --corpus=DIR or set KALVOSET_PERF_CORPUS "
                 "(bench/make-corpus.sh DIR makes one)\n";
    return 2;
  }
  static std::vector<std::vector<bench::MemberData>> groups;
  static std::vector<bench::MemberData> all = bench::LoadMembers(dir + "/bench-lh1.lzh");
  if (all.empty()) {
    std::cerr << "no benchmark corpus in " << dir << ": run bench/make-corpus.sh " << dir << "\n";
    return 2;
  }
  groups.reserve(all.size());
  for (const bench::MemberData& member : all) groups.push_back({member});
  for (const auto& group : groups) {
    benchmark::RegisterBenchmark(("DecodeMethod1/" + group.front().name).c_str(), DecodeMembers,
                                 &group)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("DecodeMethod1/whole-archive", DecodeMembers, &all)
      ->Unit(benchmark::kMillisecond);

  std::ifstream text_file(dir + "/small/small.txt", std::ios::binary);
  static const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(text_file), {}};
  if (!text.empty()) {
    benchmark::RegisterBenchmark("UpdateModel/text-literals", UpdateModelOnText, &text)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ResetModel", ResetModelOnce);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
