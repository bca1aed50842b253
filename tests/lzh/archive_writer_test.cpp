// The archive writer: byte for byte what the independent encoder writes for
// the same stored members, the method chosen by gain, and every failure
// passed on.
#include "lzh/archive_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/status.h"
#include "util/dos_time.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kInjectedError = 31;

// A file in memory: writes at the current position, extending it.
struct MemorySink {
  Bytes bytes;
  std::size_t position = 0;
  int writes_until_failure = 0;  // 0: never
};

std::uint16_t WriteMemory(void* context, const std::uint8_t* data, std::uint32_t count) {
  auto& sink = *static_cast<MemorySink*>(context);
  if (sink.writes_until_failure > 0 && --sink.writes_until_failure == 0) return kInjectedError;
  if (sink.bytes.size() < sink.position + count) sink.bytes.resize(sink.position + count);
  std::copy(data, data + count, sink.bytes.begin() + static_cast<std::ptrdiff_t>(sink.position));
  sink.position += count;
  return 0;
}

std::uint16_t SeekMemory(void* context, std::uint64_t position) {
  static_cast<MemorySink*>(context)->position = position;
  return 0;
}

struct MemorySource {
  Bytes bytes;
  std::size_t next = 0;
  bool fail_reads = false;
};

std::uint32_t ReadMemory(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& source = *static_cast<MemorySource*>(context);
  if (source.fail_reads) {
    error = kInjectedError;
    return 0;
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::size_t>(capacity, source.bytes.size() - source.next));
  std::copy_n(source.bytes.data() + source.next, count, buffer);  // data() may be null when empty
  source.next += count;
  return count;
}

std::uint16_t RewindMemory(void* context) {
  static_cast<MemorySource*>(context)->next = 0;
  return 0;
}

Bytes Fixture(const char* name) {
  std::ifstream in(std::filesystem::path(KALVOSET_FIXTURES) / "lzh" / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Entry {
  std::string name;
  Bytes data;
  util::DosStamp stamp;
};

// Writes `entries` with `method` into memory; answers the first failure.
std::uint16_t WriteArchive(const std::vector<Entry>& entries, lzh::PackMethod method,
                           MemorySink& sink, std::vector<lzh::WrittenMember>* headers = nullptr,
                           std::uint8_t level = 0) {
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  for (const Entry& entry : entries) {
    MemorySource source{entry.data};
    const lzh::MemberSource in{&ReadMemory, &RewindMemory, &source};
    lzh::MemberInfo info;
    info.name = entry.name;
    info.dos_time = entry.stamp.time;
    info.dos_date = entry.stamp.date;
    info.expected_size = entry.data.size();
    info.level = level;
    info.has_unix_metadata = level > 0;
    info.unix_mode = 0100644;
    lzh::WrittenMember header;
    if (const std::uint16_t status = writer.AddMember(info, in, method, &header); status != 0)
      return status;
    if (headers != nullptr) headers->push_back(header);
  }
  if (const std::uint16_t status = writer.Finish(); status != 0) return status;
  sink.bytes.resize(writer.Size());
  return 0;
}

TEST(ArchiveWriter, StoredMembersAreByteForByteTheIndependentEncoders) {
  const std::vector<Entry> three = {
      {"ONE.TXT", Of("The first member.\r\n"), util::PackDosStamp({2021, 3, 4, 5, 6, 8})},
      {"TWO.TXT", Of("Second member, a little longer than the first one.\r\n"),
       util::PackDosStamp({1999, 12, 31, 23, 59, 58})},
      {"THREE.TXT", Of("Third."), util::PackDosStamp({1980, 1, 1, 0, 0, 0})},
  };
  const std::vector<Entry> empty = {
      {"EMPTY.TXT", {}, util::PackDosStamp({2000, 2, 29, 10, 20, 30})}};
  for (const auto& [fixture, entries] :
       {std::pair{"three.lzh", three}, std::pair{"empty.lzh", empty}}) {
    SCOPED_TRACE(fixture);
    MemorySink sink;
    ASSERT_EQ(WriteArchive(entries, lzh::PackMethod::kLh0, sink), 0);
    EXPECT_EQ(sink.bytes, Fixture(fixture));
  }
}

TEST(ArchiveWriter, AutoStoresWhatDoesNotPackSmaller) {
  std::mt19937 generator(5);
  Bytes noise(30000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(generator());
  std::string text;
  while (text.size() < 30000) text += "install the Kalvor files to the disk; ";
  const std::vector<Entry> entries = {
      {"NOISE.BIN", noise, {}}, {"TEXT.TXT", Of(text), {}}, {"EMPTY", {}, {}}, {"X", Of("x"), {}}};
  const std::vector<char> expected = {'0', '1', '0', '0'};

  MemorySink sink;
  std::vector<lzh::WrittenMember> headers;
  ASSERT_EQ(WriteArchive(entries, lzh::PackMethod::kAuto, sink, &headers), 0);
  ASSERT_EQ(headers.size(), entries.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const lzh::WrittenMember& h = headers[i];
    EXPECT_EQ(h.method[3], expected[i]);
    EXPECT_EQ(h.original_size, entries[i].data.size());
    EXPECT_LE(h.packed_size, h.original_size);
    // The header as written: its size byte, checksum and method, and the
    // next one right after the data.
    const std::size_t length = 24 + entries[i].name.size();
    ASSERT_EQ(h.header_size, length);
    EXPECT_EQ(sink.bytes[at], length - 2);
    unsigned sum = 0;
    for (std::size_t k = 2; k < length; ++k) sum += sink.bytes[at + k];
    EXPECT_EQ(sink.bytes[at + 1], static_cast<std::uint8_t>(sum));
    EXPECT_EQ(sink.bytes[at + 5], static_cast<std::uint8_t>(expected[i]));
    at += length + h.packed_size;
  }
  EXPECT_EQ(at + 1, sink.bytes.size());
  EXPECT_EQ(sink.bytes.back(), 0);  // the end marker

  // Forced methods are obeyed even where they cost.
  MemorySink forced;
  std::vector<lzh::WrittenMember> forced_headers;
  ASSERT_EQ(WriteArchive({entries[0]}, lzh::PackMethod::kLh1, forced, &forced_headers), 0);
  EXPECT_EQ(forced_headers[0].method[3], '1');
  EXPECT_GT(forced_headers[0].packed_size, forced_headers[0].original_size);
}

TEST(ArchiveWriter, RefusesNamesTheEngineCannotTake) {
  for (const std::string& name : {std::string(), std::string(80, 'N')}) {
    MemorySink sink;
    EXPECT_EQ(WriteArchive({{name, Of("data"), {}}}, lzh::PackMethod::kAuto, sink),
              lzh::kBadMemberName);
    EXPECT_TRUE(sink.bytes.empty());
  }
  MemorySink sink;
  EXPECT_EQ(WriteArchive({{std::string(79, 'N'), Of("data"), {}}}, lzh::PackMethod::kAuto, sink),
            0);
}

TEST(ArchiveWriter, PassesOnEveryFailure) {
  std::string text;
  while (text.size() < 100000) text += "a line of text that packs well\r\n";
  const std::vector<Entry> entries = {{"A.TXT", Of(text), {}}, {"B.TXT", Of("short"), {}}};
  for (const lzh::PackMethod method : {lzh::PackMethod::kAuto, lzh::PackMethod::kLh0}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MemorySink sink;
      sink.writes_until_failure = nth;
      const std::uint16_t status = WriteArchive(entries, method, sink);
      if (status == 0) break;
      EXPECT_EQ(status, kInjectedError);
    }
  }
  MemorySink sink;
  const lzh::ArchiveSink out{&WriteMemory, &SeekMemory, &sink};
  lzh::ArchiveWriter writer(out);
  MemorySource failing{Of(text)};
  failing.fail_reads = true;
  const lzh::MemberSource in{&ReadMemory, &RewindMemory, &failing};
  lzh::MemberInfo info;
  info.name = "A.TXT";
  for (const lzh::PackMethod method : {lzh::PackMethod::kAuto, lzh::PackMethod::kLh0}) {
    EXPECT_EQ(writer.AddMember(info, in, method), kInjectedError);
  }

  // Out of memory for the encoder's state, and for the block that stores.
  platform::UseNullOnAllocationFailure();
  for (const lzh::PackMethod method : {lzh::PackMethod::kLh1, lzh::PackMethod::kLh0}) {
    MemorySink no_memory;
    platform::FailAllocationAfter(1);
    EXPECT_EQ(WriteArchive(entries, method, no_memory), platform::kOutOfMemory);
    platform::FailAllocationAfter(0);
  }
}

}  // namespace
