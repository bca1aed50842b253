#pragma once
// Shared by the decoder tests: the members of a fixture archive found by the
// engine's header parser, a decoder (the method table's) run on in-memory
// data, and a bit writer for hand-made streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/archive/header_parse.h"
#include "lzh/codecs/codecs.h"
#include "lzh/codecs/method_table.h"
#include "lzh/codecs/static_huffman.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "support/expected_files.h"
#include "support/host_files.h"

namespace lzh::codec_test {

struct Member {
  std::string name;
  std::string method;  // "-lh5-"
  std::uint64_t original_size = 0;
  std::uint16_t crc = 0;
  std::string packed;
};

// The members of an archive that starts with its first header, read by the
// engine's header parser.
inline std::vector<Member> ReadMembers(std::string_view b) {
  std::vector<Member> members;
  std::size_t pos = 0;
  while (pos < b.size() && b[pos] != 0) {
    HeaderRecord record;
    HeaderDetails details;
    util::PathString whole_path;
    ParsedHeader parsed{&record, &details, &whole_path};
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(b.data()) + pos, b.size() - pos);
    const ParseOutcome outcome = ParseHeader(bytes, HeaderRules{true, true}, parsed);
    if (outcome.status != platform::kOk) {
      ADD_FAILURE() << "a fixture header at " << pos << " does not parse: " << outcome.status;
      return members;
    }
    Member m;
    m.method = std::string(record.Method());
    // The bare name: the decoder tests' fixtures hold files, not trees.
    const std::string_view path = details.name_cut ? whole_path.View() : record.Name();
    m.name = std::string(path.substr(path.find_last_of('\\') + 1));
    m.original_size = parsed.original_size;
    m.crc = record.Crc();
    m.packed = std::string(b.substr(pos + parsed.data_at, parsed.data_size));
    members.push_back(m);
    pos += static_cast<std::size_t>(parsed.next);
  }
  return members;
}

// The name as expected.txt holds it: jlha's are the originals' in upper
// case; the real samples' lines are named after their archive.
inline std::string ExpectedName(std::string_view archive, const Member& m) {
  if (!archive.starts_with("jlha-")) return std::string(archive);
  std::string name = m.name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

inline std::vector<Member> FixtureMembers(std::string_view archive) {
  const std::string bytes = test_support::Fixture(std::string("methods/") + std::string(archive));
  return ReadMembers(bytes);
}

// The data's CRC-16 as the headers hold it (reflected 0x8005, from 0).
inline std::uint16_t Crc16(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// In-memory source and sink, with a chosen read size, an optional read that
// fails and an optional flush that stops decoding.
struct MemoryIo {
  explicit MemoryIo(std::string_view data, std::uint32_t size_of_reads = 1u << 30,
                    int failing_read = 0, int stopping_flush = 0)
      : packed(data),
        read_size(size_of_reads),
        fail_read(failing_read),
        stop_flush(stopping_flush) {}

  std::string_view packed;
  std::uint32_t read_size;
  int fail_read;   // the n-th read fails (0: none)
  int stop_flush;  // the n-th flush answers kAborted (0: none)
  int reads = 0;
  int flushes = 0;
  std::string output;

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& error) {
    auto& io = *static_cast<MemoryIo*>(context);
    if (++io.reads == io.fail_read) {
      error = platform::kReadFault;
      return 0;
    }
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>({capacity, io.read_size, io.packed.size()}));
    std::memcpy(buffer, io.packed.data(), count);
    io.packed.remove_prefix(count);
    return count;
  }
  static std::uint16_t Flush(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    auto& io = *static_cast<MemoryIo*>(context);
    EXPECT_GT(count, 0u);
    io.output.append(reinterpret_cast<const char*>(bytes), count);
    return ++io.flushes == io.stop_flush ? platform::kAborted : platform::kOk;
  }
  CodecIo Io() { return {&Read, &Flush, this}; }
};

struct Decoded {
  std::uint16_t status = 0;
  std::string bytes;
};

// Runs the decoder of the method table's row for `method`.
inline std::uint16_t RunDecoder(std::string_view method, const CodecIo& io, std::uint64_t size) {
  const MethodRow* const row = FindMethod(method);
  if (row == nullptr || row->decode == nullptr) {
    ADD_FAILURE() << "no decoder for " << method;
    return platform::kUnknownMethod;
  }
  return row->decode(io, *row, size);
}

inline Decoded Decode(std::string_view method, std::string_view packed, std::uint64_t size,
                      std::uint32_t read_size = 1u << 30) {
  MemoryIo io(packed, read_size);
  const CodecIo codec = io.Io();
  const std::uint16_t status = RunDecoder(method, codec, size);
  return {status, io.output};
}

// Every allocation the decoder makes, failed in turn, is answered as out of
// memory and leaves nothing allocated.
inline void ExpectEachAllocationFailureHandled(std::string_view method, std::string_view packed,
                                               std::uint64_t size, std::uint64_t allocations) {
  platform::UseNullOnAllocationFailure();
  for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
    platform::ResetAllocationCounters();
    platform::FailAllocationAfter(nth);
    const Decoded d = Decode(method, packed, size);
    platform::FailAllocationAfter(0);
    EXPECT_EQ(d.status, platform::kOutOfMemory) << method << " allocation " << nth;
    EXPECT_EQ(d.bytes, "");
    EXPECT_EQ(platform::OutstandingAllocations(), 0) << method << " allocation " << nth;
  }
  platform::ResetAllocationCounters();
  EXPECT_EQ(Decode(method, packed, size).status, platform::kOk) << method;
  EXPECT_EQ(platform::AllocationRequests(), allocations) << method;
}

// The members of a sample archive, decoded whole and in reads of one byte,
// against its header CRC and, when `check_expected`, expected.txt.
inline void ExpectSampleDecodes(std::string_view archive, std::string_view method,
                                bool check_expected = true) {
  const std::vector<Member> members = FixtureMembers(archive);
  ASSERT_EQ(members.size(), 1u);
  const Member& m = members.front();
  ASSERT_EQ(m.method, method);
  for (const std::uint32_t read_size : {1u << 30, 1u}) {
    const Decoded d = Decode(m.method, m.packed, m.original_size, read_size);
    ASSERT_EQ(d.status, platform::kOk) << archive;
    EXPECT_EQ(Crc16(d.bytes), m.crc) << archive;
    if (check_expected) {
      EXPECT_EQ(test_support::Fingerprint(d.bytes),
                test_support::ExpectedFingerprint("methods", archive));
    }
  }
}

// Most significant bit first, as the streams are read.
class BitWriter {
 public:
  BitWriter& Put(std::uint32_t value, unsigned bits) {
    while (bits-- != 0) PutBit((value >> bits) & 1);
    return *this;
  }
  BitWriter& PutBit(unsigned bit) {
    if (used_ % 8 == 0) bytes_.push_back('\0');
    if (bit != 0) bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> used_ % 8);
    ++used_;
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

}  // namespace lzh::codec_test
