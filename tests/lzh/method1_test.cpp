// The method 1 decoder on in-memory data. Streams are built here from tokens
// (literals and matches) with the model's own codes; the expected bytes come
// from a plain LZSS reference that knows nothing of the ring buffer.
#include "lzh/method1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/adaptive_model.h"
#include "lzh/archive.h"
#include "platform/status.h"

namespace lzh {
namespace {

struct Token {
  unsigned length;  // 0: a literal
  unsigned value;   // the byte, or the offset 0..4095
};
Token Literal(unsigned byte) { return {0, byte}; }
Token Match(unsigned length, unsigned offset) { return {length, offset}; }

class BitWriter {
 public:
  void Put(unsigned value, unsigned bits) {
    while (bits-- != 0) PutBit((value >> bits) & 1);
  }
  void PutBit(unsigned bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 0x80 >> used_ % 8);
    ++used_;
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// The offset's upper six bits in their canonical prefix code: lengths 3 (for
// 0), 4 (1..3), 5 (4..11), 6 (12..23), 7 (24..47), 8 (48..63), assigned in
// increasing order from all zeros.
unsigned OffsetCodeBits(unsigned high) {
  return high < 1 ? 3 : high < 4 ? 4 : high < 12 ? 5 : high < 24 ? 6 : high < 48 ? 7 : 8;
}

void PutOffset(BitWriter& out, unsigned offset) {
  unsigned code = 0;
  for (unsigned high = 1; high <= offset >> 6; ++high) {
    code = (code + 1) << (OffsetCodeBits(high) - OffsetCodeBits(high - 1));
  }
  out.Put(code, OffsetCodeBits(offset >> 6));
  out.Put(offset & 63, 6);
}

// The symbol's code in the current tree, then counted as the decoder will.
void PutSymbol(BitWriter& out, unsigned symbol) {
  std::string code;
  for (unsigned node = LeafOf(symbol); node != kRootNode; node = ParentOf(node)) {
    code.insert(code.begin(), (node & 1) != 0 ? '1' : '0');
  }
  for (char bit : code) out.PutBit(bit == '1' ? 1 : 0);
  UpdateModel(static_cast<std::uint16_t>(symbol));
}

std::vector<std::uint8_t> Encode(const std::vector<Token>& tokens) {
  ResetModel();
  BitWriter out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      PutSymbol(out, t.value);
    } else {
      PutSymbol(out, t.length + 253);
      PutOffset(out, t.value);
    }
  }
  return out.Bytes();
}

// LZSS as the format defines it, on a plain history: a match copies from
// offset + 1 bytes back, byte by byte; the 4036 bytes before the start are
// spaces (what lies further back is left from an earlier member).
std::vector<std::uint8_t> Reference(const std::vector<Token>& tokens) {
  std::vector<std::uint8_t> out;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.push_back(static_cast<std::uint8_t>(t.value));
      continue;
    }
    for (unsigned n = 0; n < t.length; ++n) {
      const long from = static_cast<long>(out.size()) - static_cast<long>(t.value) - 1;
      EXPECT_GE(from, -4036) << "the token reaches before the preset window";
      out.push_back(from < 0 ? ' ' : out[static_cast<std::size_t>(from)]);
    }
  }
  return out;
}

// Literals from `alphabet` letters and, every `match_every` tokens on
// average, matches whose source stays inside the preset or produced window.
std::vector<Token> RandomTokens(unsigned count, std::uint32_t seed, unsigned alphabet,
                                unsigned match_every) {
  std::vector<Token> tokens;
  unsigned produced = 0;
  for (unsigned n = 0; n < count; ++n) {
    seed = seed * 1103515245 + 12345;
    const unsigned r = seed >> 16;
    if (r % match_every == 0) {
      const unsigned length = 3 + (r >> 3) % 58;
      tokens.push_back(Match(length, (seed >> 3) % std::min(4096u, produced + 4036)));
      produced += length;
    } else {
      tokens.push_back(Literal(alphabet >= 256 ? r & 0xFF : 'a' + r % alphabet));
      ++produced;
    }
  }
  return tokens;
}

std::int32_t SizeOf(const std::vector<Token>& tokens) {
  return static_cast<std::int32_t>(Reference(tokens).size());
}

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
  std::vector<std::uint16_t> flushes;
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> input_block = std::vector<std::uint8_t>(kInputBufferSize);
  std::vector<std::uint8_t> output_block = std::vector<std::uint8_t>(kOutputBufferSize);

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
  static std::uint16_t Flush(void* context, std::uint16_t count) {
    auto& io = *static_cast<MemoryIo*>(context);
    io.flushes.push_back(count);
    io.output.insert(io.output.end(), io.output_block.begin(), io.output_block.begin() + count);
    return static_cast<int>(io.flushes.size()) == io.fail_flush ? io.flush_error : 0;
  }

  std::uint16_t Decode(std::int32_t size) {
    ResetModel();
    const Method1Io io{&Read, &Flush, this};
    return DecodeMethod1(io, input_block.data(), output_block.data(), size);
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
    std::vector<std::uint16_t> flushes;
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
  EXPECT_EQ(io.flushes, std::vector<std::uint16_t>{0});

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
    EXPECT_EQ(io.flushes, std::vector<std::uint16_t>{4096});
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
    EXPECT_LE(io.output.size(), kept * 8 + kOutputBufferSize);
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
