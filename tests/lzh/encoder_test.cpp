// The "-lh1-" encoder, proved by the engine's own decoder: whatever it packs
// decodes to the same bytes, through any read sizes, with a decoder whose
// window tail holds another member's leftovers, and with a decoder at work
// on another thread meanwhile.
#include "lzh/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lzh/archive.h"
#include "lzh/codecs/method1.h"
#include "lzh/format/crc16.h"
#include "platform/event_counter.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read side of the test I/O. It borrows the data, which must outlive the encode call, and `next`
// is the cursor that successive reads advance.
struct Source {
  const Bytes* data;
  std::size_t next = 0;
  // Upper bound on one read, whatever the encoder asks for; small values make it assemble its
  // input from many short reads.
  std::uint32_t read_size = 1u << 20;
  // Counts down by one per read: 3 lets two reads through and fails the third. It then rests at 0,
  // so later reads would succeed again and the encoder has to remember the error by itself.
  int reads_until_failure = 0;  // 0: never
};

struct Sink {
  Bytes bytes;
  int writes_until_failure = 0;  // 0: never
};

// The encoder's one context: where it reads and where it writes.
struct Endpoints {
  Source source;
  Sink sink;
};

constexpr std::uint16_t kInjectedError = 29;

// Hands out the next slice of the data and returns its length. At the end of the data the length
// is 0 with `error` untouched, which is how the end differs from a failure.
std::uint32_t ReadSource(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& source = static_cast<Endpoints*>(context)->source;
  if (source.reads_until_failure > 0 && --source.reads_until_failure == 0) {
    error = kInjectedError;
    return 0;
  }
  // The smallest of the room offered, the configured read size and what is left: with 10 bytes
  // left, a read size of 7 gives 7, then 3, then 0.
  const auto count = static_cast<std::uint32_t>(
      std::min<std::size_t>({capacity, source.read_size, source.data->size() - source.next}));
  std::copy_n(source.data->data() + source.next, count, buffer);  // data() may be null when empty
  source.next += count;
  return count;
}

// Appends to the sink, or returns the injected error on the chosen call. A failing call stores
// nothing, so the sink holds just what was accepted.
std::uint16_t WriteSink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& sink = static_cast<Endpoints*>(context)->sink;
  if (sink.writes_until_failure > 0 && --sink.writes_until_failure == 0) return kInjectedError;
  sink.bytes.insert(sink.bytes.end(), bytes, bytes + count);
  return 0;
}

struct Packed {
  lzh::EncodeResult result;
  Bytes bytes;
};

// Runs one encode over in-memory endpoints. By default there is no packed limit and reads may be
// as large as 1 MiB, so a test names only the condition it varies.
Packed Pack(const Bytes& data, std::uint32_t read_size = 1u << 20,
            std::uint64_t limit = ~std::uint64_t{0},
            lzh::EncoderHelp help = lzh::EncoderHelp::kSecondThread) {
  Endpoints ends{Source{&data}, Sink{}};
  ends.source.read_size = read_size;
  const lzh::EncoderIo io{&ReadSource, &WriteSink, &ends};
  Packed packed;
  packed.result = lzh::EncodeMethod1(io, limit, help);
  // Moved out only after the encoder has returned, because it writes through the pointer to `ends`
  // until then.
  packed.bytes = std::move(ends.sink.bytes);
  return packed;
}

struct Unpacked {
  std::uint16_t status;
  Bytes bytes;
};

// The decoder's source and sink: the packed bytes, and the decoded ones.
struct Decoding {
  const Bytes* packed;
  std::size_t next = 0;
  Bytes decoded;
};

// Same contract as ReadSource but without fault injection, so the error argument stays unnamed and
// 0 means that the packed bytes are used up.
std::uint32_t ReadPacked(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t&) {
  auto& d = *static_cast<Decoding*>(context);
  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>(capacity, d.packed->size() - d.next));
  std::copy_n(d.packed->data() + d.next, count, buffer);
  d.next += count;
  return count;
}

std::uint16_t CollectDecoded(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& d = *static_cast<Decoding*>(context);
  d.decoded.insert(d.decoded.end(), bytes, bytes + count);
  return 0;
}

// The decoder of the tests that run on the main thread, whose window tail
// passes from member to member.
lzh::Method1Decoder& MainDecoder() {
  static const std::unique_ptr<lzh::Method1Decoder> decoder(new lzh::Method1Decoder());
  return *decoder;
}

Unpacked Unpack(const Bytes& packed, std::size_t size,
                lzh::Method1Decoder& decoder = MainDecoder()) {
  Decoding d{&packed, 0, {}};
  const lzh::CodecIo io{&ReadPacked, &CollectDecoded, &d};
  const std::uint16_t status = lzh::DecodeMethod1(decoder, io, static_cast<std::int32_t>(size));
  return {status, std::move(d.decoded)};
}

// Leaves non-space bytes in the decoder's window tail (positions 4036..4095),
// as a previous member does: a member that reads them decodes wrongly.
void PoisonDecoderWindow() {
  // 5000 bytes exceed the 4096 window positions, so the filler runs over the tail wherever writing
  // begins.
  const Bytes filler(5000, 0xA5);
  const Packed packed = Pack(filler);
  ASSERT_EQ(packed.result.status, platform::kOk);
  ASSERT_EQ(Unpack(packed.bytes, filler.size()).bytes, filler);
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  const std::string bytes = test_support::RandomBytes(size, seed);
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Text(std::size_t size, unsigned seed) {
  const std::string text = test_support::WordText(size, seed);
  return Bytes(text.begin(), text.end());
}

// The checksum starts from 0, the same start that the encoder's reported CRC is compared against.
std::uint16_t Crc(const Bytes& data) {
  std::uint16_t crc = 0;
  lzh::UpdateCrc16(crc, data);
  return crc;
}

// One line of `width` bytes repeated, each copy with one byte changed at a
// moving place: runs of longest matches, with other ways through them.
Bytes EditedLines(std::size_t width, std::size_t copies) {
  const Bytes line = RandomBytes(width, 10);
  Bytes bytes;
  for (std::size_t i = 0; i < copies; ++i) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    // The edit goes into the copy just appended, not into `line`, so edits do not pile up. With
    // width 200, copy 6 changes offset 222 % 200 = 22.
    bytes[bytes.size() - width + i * 37 % width] = static_cast<std::uint8_t>(i);
  }
  return bytes;
}

struct RoundTripCase {
  const char* name;
  Bytes data;
};

std::vector<RoundTripCase> RoundTripCases() {
  Bytes spaces_then_text(300, ' ');
  const Bytes text = Text(3000, 1);
  spaces_then_text.insert(spaces_then_text.end(), text.begin(), text.end());
  // Repeats of one random block at every distance class of the offset code.
  Bytes every_distance = RandomBytes(4096, 2);
  for (unsigned high = 0; high < 64; ++high) {
    // The copy starts (high << 6) + 17 bytes back and keeps that distance, as both ends advance
    // together. It runs from 17 to 4049, within the initial 4096 bytes. At distance 17 the 20-byte
    // copy overlaps itself: its last three bytes come from bytes just appended.
    const std::size_t from = every_distance.size() - (high << 6) - 17;
    for (unsigned n = 0; n < 20; ++n) every_distance.push_back(every_distance[from + n]);
    // Five random bytes separate the repeats, so that one match is unlikely to run on into the
    // next.
    const Bytes noise = RandomBytes(5, high);
    every_distance.insert(every_distance.end(), noise.begin(), noise.end());
  }
  Bytes mixed = Text(70000, 3);
  const Bytes noise = RandomBytes(40000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  const Bytes more = Text(100000, 5);
  mixed.insert(mixed.end(), more.begin(), more.end());
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"two bytes", {' ', ' '}},
      {"three spaces", {' ', ' ', ' '}},
      {"spaces longer than a match", Bytes(1000, ' ')},
      {"one byte repeated", Bytes(100000, 0)},
      {"spaces then text", spaces_then_text},
      {"every offset class", every_distance},
      {"random", RandomBytes(20000, 6)},
      {"text, random, text over many blocks", mixed},
      {"a line repeated with edits", EditedLines(200, 300)},
  };
}

TEST(Encoder, RoundTripsThroughTheDecoderWithAPoisonedWindowTail) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    const Packed packed = Pack(c.data);
    ASSERT_EQ(packed.result.status, platform::kOk);
    EXPECT_EQ(packed.result.original_size, c.data.size());
    EXPECT_EQ(packed.result.packed_size, packed.bytes.size());
    EXPECT_EQ(packed.result.crc, Crc(c.data));
    // This must come directly before the decode under test, because another decode in between
    // would replace the leftovers.
    PoisonDecoderWindow();
    const Unpacked unpacked = Unpack(packed.bytes, c.data.size());
    EXPECT_EQ(unpacked.status, platform::kOk);
    EXPECT_TRUE(unpacked.bytes == c.data);
  }
}

// Each encoder and each decoder keeps its model and window to itself: one
// encoding while another thread decodes makes the same bytes as either
// alone. (Under ThreadSanitizer, any state they shared would show as a
// race as well.)
TEST(Encoder, EncodesWhileADecoderRunsOnAnotherThread) {
  const Bytes text = Text(300000, 13);
  const Bytes binary = RandomBytes(100000, 14);
  const Packed text_alone = Pack(text);
  const Packed binary_alone = Pack(binary, 1u << 20, ~std::uint64_t{0}, lzh::EncoderHelp::kNone);
  ASSERT_EQ(text_alone.result.status, platform::kOk);
  ASSERT_EQ(binary_alone.result.status, platform::kOk);

  constexpr int kRounds = 3;
  // Both threads start together. Not std::latch: its atomic wait never wakes
  // under mingw-w64's libstdc++, as the encoder's own hand-off did not.
  platform::EventCounter start;
  const auto arrive_and_wait = [&start] {
    start.Advance();
    start.WaitFor(2);
  };
  std::vector<Packed> packed_meanwhile;
  std::vector<Unpacked> decoded_meanwhile;
  std::thread decoding([&] {
    const std::unique_ptr<lzh::Method1Decoder> decoder(new lzh::Method1Decoder());
    arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      decoded_meanwhile.push_back(Unpack(text_alone.bytes, text.size(), *decoder));
      decoded_meanwhile.push_back(Unpack(binary_alone.bytes, binary.size(), *decoder));
    }
  });
  arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    packed_meanwhile.push_back(Pack(binary, 1u << 20, ~std::uint64_t{0}, lzh::EncoderHelp::kNone));
    packed_meanwhile.push_back(Pack(text));  // with the encoder's own second thread
  }
  decoding.join();

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(packed_meanwhile[2 * round].result.status, platform::kOk);
    EXPECT_TRUE(packed_meanwhile[2 * round].bytes == binary_alone.bytes);
    EXPECT_EQ(packed_meanwhile[2 * round + 1].result.status, platform::kOk);
    EXPECT_TRUE(packed_meanwhile[2 * round + 1].bytes == text_alone.bytes);
    EXPECT_EQ(decoded_meanwhile[2 * round].status, platform::kOk);
    EXPECT_TRUE(decoded_meanwhile[2 * round].bytes == text);
    EXPECT_EQ(decoded_meanwhile[2 * round + 1].status, platform::kOk);
    EXPECT_TRUE(decoded_meanwhile[2 * round + 1].bytes == binary);
  }
}

TEST(Encoder, OutputDoesNotDependOnReadSizes) {
  const Bytes data = Text(150000, 7);
  const Packed whole = Pack(data);
  // From one byte per call to just over 64 KiB, so that block ends fall at different places in the
  // input.
  for (const std::uint32_t read_size : {1u, 7u, 4096u, 65537u}) {
    SCOPED_TRACE(read_size);
    EXPECT_TRUE(Pack(data, read_size).bytes == whole.bytes);
  }
}

// The match search runs on a second thread beside the parse for inputs
// larger than one read-ahead; it must find exactly what the parse would
// have found alone.
TEST(Encoder, OutputDoesNotDependOnTheSecondThread) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    const Packed alone = Pack(c.data, 1u << 20, ~std::uint64_t{0}, lzh::EncoderHelp::kNone);
    EXPECT_TRUE(Pack(c.data).bytes == alone.bytes);
  }
}

TEST(Encoder, PacksRepetitiveDataSmall) {
  const Bytes text = Text(200000, 8);
  EXPECT_LT(Pack(text).bytes.size(), text.size() / 3);
  EXPECT_LT(Pack(Bytes(60000, 'z')).bytes.size(), 60000u / 40);
}

TEST(Encoder, StopsAtThePackedLimitWithoutWritingPastIt) {
  const Bytes data = RandomBytes(100000, 9);
  // Random bytes do not shrink, so a limit equal to the input size is sure to be reached before
  // the end.
  const Packed packed = Pack(data, 1u << 20, data.size());
  EXPECT_EQ(packed.result.status, lzh::kPackedLimitReached);
  EXPECT_LE(packed.bytes.size(), data.size());
  // Compressible data under the same limit is unaffected.
  const Bytes text = Text(100000, 10);
  EXPECT_EQ(Pack(text, 1u << 20, text.size()).result.status, platform::kOk);
}

TEST(Encoder, PassesOnReadAndWriteFailures) {
  const Bytes data = Text(300000, 11);
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    Endpoints failing_read{Source{&data}, Sink{}};
    // Six reads of 50000 cover the 300000 bytes, so the first three all fall inside the data. With
    // the default read size a single call could take everything and the later failures might not
    // occur.
    failing_read.source.read_size = 50000;
    failing_read.source.reads_until_failure = nth;
    const lzh::EncoderIo reads{&ReadSource, &WriteSink, &failing_read};
    EXPECT_EQ(lzh::EncodeMethod1(reads, ~std::uint64_t{0}).status, kInjectedError);

    Endpoints failing_write{Source{&data}, Sink{}};
    failing_write.sink.writes_until_failure = nth;
    const lzh::EncoderIo writes{&ReadSource, &WriteSink, &failing_write};
    EXPECT_EQ(lzh::EncodeMethod1(writes, ~std::uint64_t{0}).status, kInjectedError);
  }
}

TEST(Encoder, AnswersOutOfMemoryWhenItsStateCannotBeHad) {
  const Bytes data = Text(1000, 12);
  platform::UseNullOnAllocationFailure();
  platform::FailAllocationAfter(1);
  const Packed packed = Pack(data);
  // Disarmed before the checks, so that the injected failure cannot reach anything that allocates
  // afterwards.
  platform::FailAllocationAfter(0);
  EXPECT_EQ(packed.result.status, platform::kOutOfMemory);
  EXPECT_TRUE(packed.bytes.empty());
}

TEST(Encoder, OffsetCodeIsAPrefixCodeInIncreasingOrder) {
  // Kraft sum exactly 1 and codes increasing with the value: the canonical
  // code the decoder's tables describe.
  unsigned kraft = 0;
  for (unsigned high = 0; high < 64; ++high) {
    const lzh::OffsetCode code = lzh::OffsetCodeOf(high);
    // A code of length L covers 2^(8-L) of the 256 possible bytes: length 3 adds 32, length 8 adds
    // 1. A total of 256 leaves no byte without a code.
    kraft += 1u << (8 - code.length);
    if (high > 0) {
      const lzh::OffsetCode before = lzh::OffsetCodeOf(high - 1);
      EXPECT_LE(before.length, code.length);
      // Codes of different lengths are compared after shifting them to the top of 8 bits: 001
      // becomes 32 and 0100 becomes 64, so the shorter one sorts first.
      EXPECT_LT(before.code << (8 - before.length), code.code << (8 - code.length));
    }
  }
  EXPECT_EQ(kraft, 256u);
}

}  // namespace
