#pragma once
// Shared by the decoder tests: the members of a fixture archive found by a
// small header walk of levels 0-2 (enough for the fixtures; the engine's own
// walk is tested elsewhere), a decoder run on in-memory data, and a bit
// writer for hand-made streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codecs/codecs.h"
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

inline std::uint32_t Little(std::string_view b, std::size_t at, unsigned bytes) {
  std::uint32_t value = 0;
  for (unsigned i = bytes; i-- > 0;) value = value << 8 | static_cast<std::uint8_t>(b[at + i]);
  return value;
}

// The name from a chain of extended headers with 16-bit sizes starting at
// `at`; answers the chain's end and adds the records' sizes to `total`.
inline std::size_t WalkExtensions(std::string_view b, std::size_t at, std::string& name,
                                  std::uint32_t& total) {
  std::uint32_t size = Little(b, at, 2);
  at += 2;
  while (size != 0 && at + size <= b.size()) {
    if (b[at] == 1) name = std::string(b.substr(at + 1, size - 3));
    total += size;
    at += size;
    size = Little(b, at - 2, 2);
  }
  return at;
}

inline std::vector<Member> ReadMembers(std::string_view b) {
  std::vector<Member> members;
  std::size_t pos = 0;
  while (pos + 26 <= b.size() && b[pos] != 0) {
    Member m;
    m.method = std::string(b.substr(pos + 2, 5));
    std::uint32_t packed = Little(b, pos + 7, 4);
    m.original_size = Little(b, pos + 11, 4);
    std::size_t data = 0;
    switch (b[pos + 20]) {
      case 0:
      case 1: {
        const std::size_t header = static_cast<std::uint8_t>(b[pos]);
        const std::size_t name_length = static_cast<std::uint8_t>(b[pos + 21]);
        m.name = std::string(b.substr(pos + 22, name_length));
        m.crc = static_cast<std::uint16_t>(Little(b, pos + 22 + name_length, 2));
        data = pos + header + 2;
        if (b[pos + 20] == 1) {
          std::uint32_t extensions = 0;
          data = WalkExtensions(b, pos + header, m.name, extensions);
          packed -= extensions;
        }
        break;
      }
      case 2: {
        m.crc = static_cast<std::uint16_t>(Little(b, pos + 21, 2));
        std::uint32_t ignored = 0;
        WalkExtensions(b, pos + 24, m.name, ignored);
        data = pos + Little(b, pos, 2);
        break;
      }
      default:
        ADD_FAILURE() << "header level " << int{b[pos + 20]} << " in a fixture";
        return members;
    }
    m.packed = std::string(b.substr(data, packed));
    members.push_back(m);
    pos = data + packed;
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

// Runs the decoder that `method` names.
inline std::uint16_t RunDecoder(std::string_view method, const CodecIo& io, std::uint64_t size) {
  if (method == "-lh4-") return DecodeStaticHuffman(io, kLh4Format, size);
  if (method == "-lh5-") return DecodeStaticHuffman(io, kLh5Format, size);
  if (method == "-lh6-") return DecodeStaticHuffman(io, kLh6Format, size);
  if (method == "-lh7-") return DecodeStaticHuffman(io, kLh7Format, size);
  if (method == "-lhx-") return DecodeStaticHuffman(io, kLhxFormat, size);
  if (method == "-lh2-") return DecodeLh2(io, size);
  if (method == "-lh3-") return DecodeLh3(io, size);
  if (method == "-lzs-") return DecodeLzs(io, size);
  if (method == "-lz5-") return DecodeLz5(io, size);
  ADD_FAILURE() << "no decoder for " << method;
  return platform::kUnknownMethod;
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
