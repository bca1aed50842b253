// Google Benchmark cases for the static-Huffman decoder: every "-lh4-" ..
// "-lhx-" member of each level-0 archive named on the command line, decoded
// from memory with the CRC-16 of its output computed as an extractor does
// (the engine's Crc16, and checked once, before timing), all members of an
// archive in one case and each member in a case of its own.
// bench/static_huffman_compare.sh makes the archives with jlha and times
// lhasa on the same ones.
//
//   usage: static_huffman_bench ARCHIVE... [benchmark options]
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codecs/static_huffman.h"
#include "lzh/format/crc16.h"
#include "member_data.h"

namespace {

struct MemoryIo {
  const std::vector<std::uint8_t>* packed = nullptr;
  std::size_t position = 0;
  std::uint16_t crc = 0;

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& /*error*/) {
    auto& io = *static_cast<MemoryIo*>(context);
    const std::size_t count = std::min<std::size_t>(capacity, io.packed->size() - io.position);
    std::memcpy(buffer, io.packed->data() + io.position, count);
    io.position += count;
    return static_cast<std::uint32_t>(count);
  }
  static std::uint16_t Flush(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    auto& io = *static_cast<MemoryIo*>(context);
    lzh::UpdateCrc16(io.crc, {bytes, count});
    return 0;
  }
};

// Null marks a method this benchmark does not decode. The match is exact, including case and both
// hyphens.
const lzh::StaticHuffmanFormat* FormatOf(std::string_view method) {
  if (method == "-lh4-") return &lzh::kLh4Format;
  if (method == "-lh5-") return &lzh::kLh5Format;
  if (method == "-lh6-") return &lzh::kLh6Format;
  if (method == "-lh7-") return &lzh::kLh7Format;
  if (method == "-lhx-") return &lzh::kLhxFormat;
  return nullptr;
}

// The member's CRC-16 after decoding, or a status in the high bits.
bool DecodeChecked(const bench::MemberData& member) {
  // Starting from position 0 and CRC 0 lets the same member be decoded any number of times.
  MemoryIo io{&member.packed};
  const lzh::CodecIo seam{&MemoryIo::Read, &MemoryIo::Flush, &io};
  // FormatOf's result is dereferenced unchecked, so callers may pass only members whose method it
  // knows; main filters them on loading.
  const std::uint16_t status = lzh::DecodeStaticHuffman(
      seam, *FormatOf(member.method), static_cast<std::uint64_t>(member.original_size));
  return status == 0 && io.crc == member.crc;
}

void DecodeMember(benchmark::State& state, const bench::MemberData* member) {
  for (auto _ : state) {
    if (!DecodeChecked(*member)) state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(state.iterations() * member->original_size);
}

// One iteration decodes the whole archive, and the reported rate counts unpacked bytes. The CRC
// work is part of the measured time.
void DecodeMembers(benchmark::State& state, const std::vector<bench::MemberData>* members) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const bench::MemberData& member : *members) {
      if (!DecodeChecked(member)) state.SkipWithError("decoding failed");
      bytes += member.original_size;
    }
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<std::vector<bench::MemberData>> archives;
  std::vector<std::string> names;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--")) {
      argv[kept++] = argv[i];
      continue;
    }
    std::vector<bench::MemberData> members;
    for (bench::MemberData& m : bench::LoadMembers(std::string(arg))) {
      if (FormatOf(m.method) != nullptr) members.push_back(std::move(m));
    }
    if (members.empty()) {
      std::cerr << arg << ": no static-Huffman member (level-0 archives only)\n";
      return 2;
    }
    for (const bench::MemberData& m : members) {
      if (!DecodeChecked(m)) {
        std::cerr << arg << ": " << m.name << " does not decode to its CRC\n";
        return 1;
      }
    }
    archives.push_back(std::move(members));
    names.emplace_back(arg.substr(arg.rfind('/') + 1));
  }
  argc = kept;
  if (archives.empty()) {
    std::cerr << "usage: static_huffman_bench ARCHIVE... [benchmark options]\n";
    return 2;
  }
  for (std::size_t i = 0; i < archives.size(); ++i) {
    benchmark::RegisterBenchmark(("DecodeStaticHuffman/" + names[i]).c_str(), DecodeMembers,
                                 &archives[i])
        ->Unit(benchmark::kMillisecond);
    for (const bench::MemberData& member : archives[i]) {
      benchmark::RegisterBenchmark(("DecodeStaticHuffman/" + names[i] + "/" + member.name).c_str(),
                                   DecodeMember, &member)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
