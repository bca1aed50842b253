// The method 1 decoder on in-memory data. Streams are built here from tokens
// (literals and matches) with the model's own codes; the expected bytes come
// from a plain LZSS reference that knows nothing of the ring buffer.
#include "lzh/codecs/method1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lzh/archive.h"
#include "method1_tokens.h"
#include "platform/status.h"

namespace lzh {
namespace {

using namespace method1_tokens;  // NOLINT: the tests speak in tokens

// In-memory source and sink, with faults on request.
struct MemoryIo {
  std::vector<std::uint8_t> data;
  std::size_t position = 0;
  std::uint32_t chunk = kInputBufferSize;  // most bytes one read delivers
  int fail_read = 0;                       // the n-th read fails (1 = the first)
  std::uint16_t read_error = 161;
  int fail_flush = 0;  // the n-th flush answers flush_error
  std::uint16_t flush_error = 101;

  int reads = 0;
  std::vector<std::uint32_t> flushes;
  std::vector<std::uint8_t> output;
  // A decoder of its own, unless a test hands on another's (its ring tail).
  std::shared_ptr<Method1Decoder> decoder = std::make_shared<Method1Decoder>();

  static std::uint32_t Read(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                            std::uint16_t& error) {
    auto& io = *static_cast<MemoryIo*>(context);
    if (++io.reads == io.fail_read) {
      error = io.read_error;
      return 0;
    }
    const std::size_t count =
        std::min<std::size_t>({capacity, io.chunk, io.data.size() - io.position});
    std::copy_n(io.data.begin() + static_cast<long>(io.position), count, buffer);
    io.position += count;
    return static_cast<std::uint32_t>(count);
  }
  static std::uint16_t Flush(void* context, const std::uint8_t* bytes, std::uint32_t count) {
    auto& io = *static_cast<MemoryIo*>(context);
    io.flushes.push_back(count);
    io.output.insert(io.output.end(), bytes, bytes + count);
    return static_cast<int>(io.flushes.size()) == io.fail_flush ? io.flush_error : 0;
  }

  std::uint16_t Decode(std::int32_t size) {
    const CodecIo io{&Read, &Flush, this};
    return DecodeMethod1(*decoder, io, size);
  }
};

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Method1Test, MatchesCopyForwardThroughTheWindow) {
  std::vector<Token> long_history;
  for (unsigned n = 0; n < 5000; ++n) long_history.push_back(Literal((n * 31 + n / 256) & 0xFF));
  std::vector<Token> offset_4095 = long_history;
  offset_4095.push_back(Match(60, 4095));  // the byte produced 4096 earlier, then on
  std::vector<Token> across_wrap;
  for (unsigned n = 0; n < 100; ++n) across_wrap.push_back(Literal('a' + n % 26));
  across_wrap.push_back(Match(60, 50));  // source runs over ring position 4095 -> 0
  across_wrap.push_back(Match(40, 9));

  const struct {
    const char* name;
    std::vector<Token> tokens;
    std::vector<std::uint8_t> expected;  // empty: the reference decides
  } cases[] = {
      {"first symbol 256, offset 0: three preset spaces", {Match(3, 0)}, Bytes("   ")},
      {"offset 0 repeats the previous byte",
       {Literal('x'), Match(60, 0)},
       Bytes(std::string(61, 'x'))},
      {"overlap longer than the distance",
       {Literal('a'), Literal('b'), Match(7, 1)},
       Bytes("ababababa")},
      {"matches into the preset spaces", {Literal('q'), Match(10, 4)}, Bytes("q    q    q")},
      {"offset 4095", offset_4095, {}},
      {"ring position wraps", across_wrap, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryIo io;
    io.data = Encode(c.tokens);
    const std::vector<std::uint8_t> expected =
        c.expected.empty() ? Reference(c.tokens) : c.expected;
    EXPECT_EQ(io.Decode(static_cast<std::int32_t>(expected.size())), kOk);
    EXPECT_EQ(io.output, expected);
  }
}

TEST(Method1Test, FlushesBlocksOf4096OrMoreThenTheRest) {
  auto literals = [](unsigned count) {
    std::vector<Token> tokens;
    for (unsigned n = 0; n < count; ++n) tokens.push_back(Literal(n & 0xFF));
    return tokens;
  };
  std::vector<Token> over = literals(4095);
  over.push_back(Match(60, 7));  // 4155 waiting: one block, no per-byte test

  const struct {
    const char* name;
    std::vector<Token> tokens;
    std::vector<std::uint32_t> flushes;
  } cases[] = {
      {"exactly 4096: the final flush is empty", literals(4096), {4096, 0}},
      {"4097", literals(4097), {4096, 1}},
      {"a match crosses the threshold", over, {4155, 0}},
      {"two blocks", literals(8200), {4096, 4096, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryIo io;
    io.data = Encode(c.tokens);
    EXPECT_EQ(io.Decode(SizeOf(c.tokens)), kOk);
    EXPECT_EQ(io.flushes, c.flushes);
    EXPECT_EQ(io.output, Reference(c.tokens));
  }
}

TEST(Method1Test, AFinalMatchMayRunPastTheSize) {
  MemoryIo io;
  io.data = Encode({Literal('z'), Match(60, 0)});
  EXPECT_EQ(io.Decode(1), kOk);  // only the literal was needed
  EXPECT_EQ(io.output, Bytes("z"));

  MemoryIo match_first;
  match_first.data = Encode({Match(5, 0)});
  EXPECT_EQ(match_first.Decode(1), kOk);  // all of the match is written
  EXPECT_EQ(match_first.output, Bytes("     "));
}

TEST(Method1Test, SizeZeroDecodesNothing) {
  MemoryIo io;
  io.data = Bytes("the next member's header");
  EXPECT_EQ(io.Decode(0), kOk);
  EXPECT_EQ(io.reads, 0);
  EXPECT_EQ(io.flushes, std::vector<std::uint32_t>{0});

  MemoryIo failing;
  failing.fail_flush = 1;
  EXPECT_EQ(failing.Decode(0), 101);
}

TEST(Method1Test, StopsAtTheFirstFailure) {
  std::vector<Token> tokens;
  for (unsigned n = 0; n < 20000; ++n) tokens.push_back(Literal((n * 7) & 0xFF));
  const std::vector<std::uint8_t> data = Encode(tokens);
  ASSERT_GT(data.size(), 2u * kInputBufferSize);

  {
    SCOPED_TRACE("the first flush fails: no final flush");
    MemoryIo io;
    io.data = data;
    io.fail_flush = 1;
    io.flush_error = kAborted;
    EXPECT_EQ(io.Decode(SizeOf(tokens)), kAborted);
    EXPECT_EQ(io.flushes, std::vector<std::uint32_t>{4096});
  }
  {
    SCOPED_TRACE("the first read fails: the symbol completes, nothing is flushed");
    MemoryIo io;
    io.data = data;
    io.fail_read = 1;
    EXPECT_EQ(io.Decode(SizeOf(tokens)), 161);
    EXPECT_EQ(io.reads, 1);
    EXPECT_TRUE(io.flushes.empty());
  }
  {
    SCOPED_TRACE("a later read fails: what came before was flushed, nothing after");
    MemoryIo io;
    io.data = data;
    io.fail_read = 3;
    EXPECT_EQ(io.Decode(SizeOf(tokens)), 161);
    EXPECT_EQ(io.reads, 3);
    ASSERT_FALSE(io.flushes.empty());
    const std::vector<std::uint8_t> expected = Reference(tokens);
    EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), expected.begin()));
    EXPECT_LT(io.output.size(), expected.size());
  }
}

TEST(Method1Test, DataEndingAtTheEndOfTheFileDecodesCompletely) {
  // Every stream length modulo the two-byte refill, from every kind of last
  // symbol; the source ends right after the data, in small and large reads.
  for (unsigned count = 1; count < 120; ++count) {
    const std::vector<Token> tokens = RandomTokens(count, count, 256, 3);
    for (std::uint32_t chunk : {1u, 4096u}) {
      SCOPED_TRACE(testing::Message() << count << " tokens, reads of " << chunk);
      MemoryIo io;
      io.data = Encode(tokens);
      io.chunk = chunk;
      ASSERT_EQ(io.Decode(SizeOf(tokens)), kOk);
      ASSERT_EQ(io.output, Reference(tokens));
    }
  }
}

TEST(Method1Test, TruncatedDataStopsAsAShortRead) {
  std::vector<Token> tokens;
  for (unsigned n = 0; n < 3000; ++n) tokens.push_back(Literal((n * 13) & 0xFF));
  const std::vector<std::uint8_t> data = Encode(tokens);
  for (std::size_t kept : {std::size_t{0}, std::size_t{1}, data.size() / 2, data.size() - 3}) {
    SCOPED_TRACE(kept);
    MemoryIo io;
    io.data.assign(data.begin(), data.begin() + static_cast<long>(kept));
    // A size far beyond the data: the decoder must not spin out filler.
    EXPECT_EQ(io.Decode(0x7FFFFFFF), kShortRead);
    EXPECT_LE(io.output.size(), kept * 8 + kLongestFlush);
  }
}

TEST(Method1Test, OnlyTheWindowTailCarriesToTheNextMember) {
  // A first member within one window's chunk, and one long enough to slide
  // the window several times.
  for (unsigned size : {5000u, 70000u}) {
    SCOPED_TRACE(size);
    std::vector<Token> first;
    for (unsigned n = 0; n < size; ++n) first.push_back(Literal('A' + n % 23));
    MemoryIo one;
    one.data = Encode(first);
    ASSERT_EQ(one.Decode(SizeOf(first)), kOk);

    // Offset 4095 at the start reads position 4036 and runs through the 60
    // positions the earlier member wrote last: its bytes from the last
    // multiple of 4096 that has 60 after it.
    MemoryIo two;
    two.decoder = one.decoder;
    two.data = Encode({Match(60, 4095), Match(3, 100)});
    ASSERT_EQ(two.Decode(63), kOk);
    std::vector<std::uint8_t> expected(63, ' ');  // after the tail, the window is preset again
    const unsigned last_written = (size - 60) / 4096 * 4096;
    std::copy_n(one.output.begin() + last_written, 60, expected.begin());
    EXPECT_EQ(two.output, expected);
  }
}

TEST(Method1Test, DataThatChangesCharacterDecodesExactly) {
  // Text-like stretches, where few symbols meet an exchange, around one of
  // random bytes, where most do: the decoder counts each kind its own way
  // and must switch between them mid-member without a trace.
  std::vector<Token> tokens = RandomTokens(30000, 1, 20, 4);
  for (const auto& part : {RandomTokens(30000, 2, 256, 1000), RandomTokens(30000, 3, 20, 4)}) {
    tokens.insert(tokens.end(), part.begin(), part.end());
  }
  const std::vector<std::uint8_t> expected = Reference(tokens);
  MemoryIo io;
  io.data = Encode(tokens);
  ASSERT_EQ(io.Decode(static_cast<std::int32_t>(expected.size())), kOk);
  EXPECT_TRUE(io.output == expected);
}

TEST(Method1Test, ReadBoundariesDoNotChangeTheResult) {
  // Past the first rebuild of the model.
  const std::vector<Token> tokens = RandomTokens(40000, 7, 20, 4);
  const std::vector<std::uint8_t> expected = Reference(tokens);
  for (std::uint32_t chunk : {1u, 3u, 1000u, 4096u}) {
    SCOPED_TRACE(chunk);
    MemoryIo io;
    io.data = Encode(tokens);
    io.chunk = chunk;
    ASSERT_EQ(io.Decode(static_cast<std::int32_t>(expected.size())), kOk);
    EXPECT_TRUE(io.output == expected);
  }
}

}  // namespace
}  // namespace lzh
