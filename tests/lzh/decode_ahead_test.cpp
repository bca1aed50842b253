// Members decoded ahead on worker threads, of every method the engine
// decodes, must leave exactly what a decode in turn leaves: the same sink
// calls and bytes, progress, reports and outcome, through damage, declined
// members, a failing sink, a stop midway and data that reads what the
// member before left in the window. Each case
// runs twice: on the real host, which reads the archive by position, so
// that members of 64 KiB and more are decoded ahead; and under a FaultHost
// without faults, which cannot, so that every member decodes in turn.
#include "lzh/archive/decode_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "codec_harness.h"
#include "lzh/archive.h"
#include "method1_tokens.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/status.h"
#include "support/fault_host.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"

namespace lzh {
namespace {

using namespace method1_tokens;  // NOLINT: the members are written in tokens

// What the pass did, call by call.
struct Trace {
  std::vector<std::string> calls;
  std::uint16_t status = 0;
};

struct Script {
  std::set<std::string> declined;        // names the accept hook refuses
  int failing_write = 0;                 // the sink's n-th write fails (1 = first)
  int stopping_progress = 0;             // Progress answers false at its n-th call
  std::string shrunk;                    // the accept hook halves this member's size
  std::uint64_t failing_allocation = 0;  // the pass's n-th allocation fails
};

Trace* trace = nullptr;
const Script* script = nullptr;
int writes = 0;
int progress_calls = 0;

class RecordingSink final : public MemberSink {
 public:
  std::uint16_t Open(LzhArchive&, const ArchiveEntry& entry, std::string_view) override {
    trace->calls.push_back("open " + std::string(entry.Header.Name()));
    bytes_.clear();
    return kOk;
  }
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override {
    trace->calls.push_back("write " + std::to_string(count));
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    return ++writes == script->failing_write ? platform::kWriteFault : kOk;
  }
  std::uint16_t Close(const ArchiveEntry& entry, std::uint16_t status) override {
    trace->calls.push_back("close " + std::string(entry.Header.Name()) + " " +
                           std::to_string(status) + " crc " +
                           std::to_string(lzh_test::Crc16(bytes_)));
    return status;
  }

 private:
  std::string bytes_;
};

bool Accept(ArchiveEntry& entry, util::String79&, LzhArchive&) {
  if (entry.Header.Name() == script->shrunk) entry.Header.bytes[13] /= 2;  // bits 16-23
  return script->declined.count(std::string(entry.Header.Name())) == 0;
}
bool Progress(LzhArchive&, std::int32_t written, std::int32_t) {
  trace->calls.push_back("progress " + std::to_string(written));
  return ++progress_calls != script->stopping_progress;
}
bool Report(ArchiveEntry& entry, util::String79, LzhArchive& arc) {
  // The running CRC too: a mismatch's message shows it.
  trace->calls.push_back("report " + std::string(entry.Header.Name()) + " " +
                         std::to_string(arc.GetStatus()) + " running crc " +
                         std::to_string(arc.RunningCrc));
  return arc.GetStatus() != platform::kAborted;  // a stop ends the pass
}

lzh_test::Member Method1Member(const std::string& name, const std::vector<Token>& tokens,
                               std::int32_t size, std::uint16_t crc) {
  const std::vector<std::uint8_t> packed = Encode(tokens);
  lzh_test::Member member(name, std::string(packed.begin(), packed.end()));
  member.method = '1';
  member.original_size = size;
  member.crc = crc;
  return member;
}

lzh_test::Member Method1Member(const std::string& name, const std::vector<Token>& tokens) {
  const std::vector<std::uint8_t> bytes = Reference(tokens);
  return Method1Member(name, tokens, SizeOf(tokens),
                       lzh_test::Crc16(std::string(bytes.begin(), bytes.end())));
}

class DecodeAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseNullOnAllocationFailure();
    // With one processor the pass has no worker beside it and decodes every
    // member in turn: what these tests count would not happen.
    if (platform::ProcessorsToUse() < 2) GTEST_SKIP() << "one processor: nothing decoded ahead";
  }

  // The pass over `members`, and how many of them came from a decode ahead.
  Trace Run(const std::vector<lzh_test::Member>& members, const Script& run_script, bool ahead,
            std::uint64_t& taken) {
    return RunOn(lzh_test::ArchiveBytes(members), MethodSet::kStoredAndLh1, run_script, ahead,
                 taken);
  }

  Trace RunOn(const std::string& bytes, MethodSet methods, const Script& run_script, bool ahead,
              std::uint64_t& taken) {
    Trace result;
    trace = &result;
    script = &run_script;
    writes = 0;
    progress_calls = 0;
    std::optional<test_support::FaultHost> in_turn_only;
    if (!ahead) in_turn_only.emplace();
    const std::uint64_t taken_before = MembersTakenFromAhead();
    {
      lzh_test::ArchivePtr arc = Open(bytes, methods);
      EXPECT_NE(arc, nullptr);
      if (arc == nullptr) return result;
      arc->SetAcceptHook(Accept);
      arc->SetProgressHook(Progress);
      arc->SetErrorHook(Report);
      lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
      EntryList list;
      arc->CollectEntries(*specs, list);
      RecordingSink sink;
      platform::FailAllocationAfter(run_script.failing_allocation);
      arc->ExtractEntries(list, sink);
      platform::FailAllocationAfter(0);
      result.status = arc->GetStatus();
    }
    taken = MembersTakenFromAhead() - taken_before;
    return result;
  }

  lzh_test::ArchivePtr Open(const std::string& bytes, MethodSet methods) {
    if (methods == MethodSet::kStoredAndLh1) return lzh_test::OpenArchive(drive_, bytes);
    drive_.WriteFile("ARCHIVE.LZH", bytes);
    platform::TakeIoResult();
    return lzh_test::ArchivePtr(LzhArchive::Init<EveryMethodArchive>(drive_.Dos("ARCHIVE.LZH")));
  }

  class EveryMethodArchive : public LzhArchive {
   public:
    EveryMethodArchive() : LzhArchive(MethodSet::kEveryDescribed) {}
  };

  test_support::TempDrive drive_;
};

TEST_F(DecodeAheadTest, LeavesWhatADecodeInTurnLeaves) {
  const std::vector<Token> text = RandomTokens(3000, 11, 20, 4);  // first: never ahead
  const std::vector<Token> binary = RandomTokens(90000, 12, 256, 9);
  const std::vector<Token> small = RandomTokens(3000, 13, 20, 4);
  const std::vector<Token> more = RandomTokens(40000, 14, 26, 3);
  // Starts with a match from the positions no member presets: its bytes are
  // what TEXT.TXT left there, which a decode ahead cannot know.
  std::vector<Token> leftovers = {Match(60, 4095)};
  leftovers.insert(leftovers.end(), binary.begin(), binary.end());

  const lzh_test::Member a = Method1Member("TEXT.TXT", text);
  const lzh_test::Member b = Method1Member("BINARY.BIN", binary);
  const lzh_test::Member c = Method1Member("SMALL.TXT", small);
  const lzh_test::Member d = Method1Member("MORE.TXT", more);
  lzh_test::Member damaged = b;
  damaged.crc = static_cast<std::uint16_t>(*b.crc ^ 0x5555);
  lzh_test::Member garbled = b;
  for (std::size_t i = 100; i < garbled.data.size(); i += 7) garbled.data[i] ^= 0x21;
  const lzh_test::Member reads_leftovers =
      Method1Member("LEFT.BIN", leftovers, SizeOf(binary) + 60, 0);

  const struct {
    const char* name;
    std::vector<lzh_test::Member> members;
    Script script;
    int taken;  // members delivered from a decode ahead; -1: not fixed
  } cases[] = {
      {"whole", {a, b, c, d}, {}, 2},
      {"CRC mismatch", {a, damaged, c, d}, {}, 2},
      {"garbled data", {a, garbled, c, d}, {}, -1},
      {"declined while decoded ahead", {a, b, c, d}, {{"BINARY.BIN"}, 0, 0, ""}, 1},
      {"sink fails inside a member decoded ahead", {a, b, c, d}, {{}, 30, 0, ""}, 2},
      {"stopped inside a member decoded ahead", {a, b, c, d}, {{}, 0, 30, ""}, 1},
      {"changed by a hook while decoded ahead", {a, b, c, d}, {{}, 0, 0, "BINARY.BIN"}, 1},
      {"reads the leftovers", {a, reads_leftovers, c, d}, {}, 1},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const std::int64_t outstanding = platform::OutstandingAllocations();
    std::uint64_t taken = 0;
    std::uint64_t taken_in_turn = 0;
    const Trace ahead = Run(one.members, one.script, true, taken);
    const Trace in_turn = Run(one.members, one.script, false, taken_in_turn);
    EXPECT_EQ(ahead.calls, in_turn.calls);
    EXPECT_EQ(ahead.status, in_turn.status);
    EXPECT_EQ(taken_in_turn, 0u);
    if (one.taken >= 0) {
      EXPECT_EQ(taken, static_cast<std::uint64_t>(one.taken));
    }
    // Whatever was decoded ahead and not used is gone with the pass.
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding);
  }
}

TEST_F(DecodeAheadTest, AMemberAfterOneDecodedAheadFindsTheLeftoversItLeft) {
  // The window's never-preset positions after a member delivered from a
  // decode ahead are as a decode in turn leaves them, for a damaged member
  // that reads them next.
  const std::vector<Token> first = RandomTokens(30000, 21, 20, 4);
  const std::vector<Token> second = RandomTokens(40000, 22, 256, 5);
  std::vector<Token> third = {Match(60, 4095), Literal('x')};
  const std::vector<lzh_test::Member> members = {Method1Member("FIRST.TXT", first),
                                                 Method1Member("SECOND.BIN", second),
                                                 Method1Member("THIRD.TXT", third, 61, 0)};
  std::uint64_t taken = 0;
  std::uint64_t taken_in_turn = 0;
  const Trace ahead = Run(members, {}, true, taken);
  const Trace in_turn = Run(members, {}, false, taken_in_turn);
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(ahead.calls, in_turn.calls);
}

TEST_F(DecodeAheadTest, AnAllocationItCannotHaveLeavesTheMemberToADecodeInTurn) {
  // The pass reaches SMALL.TXT and starts LARGE.BIN ahead before it decodes
  // anything: each of the first four allocations (the thread's decoder, the
  // job, its bytes, its block sizes) belongs to the decode ahead, whose
  // member must then decode in turn.
  const std::vector<lzh_test::Member> members = {
      Method1Member("SMALL.TXT", RandomTokens(3000, 31, 20, 4)),
      Method1Member("LARGE.BIN", RandomTokens(40000, 32, 256, 5))};
  std::uint64_t taken = 0;
  const Trace in_turn = Run(members, {}, false, taken);
  for (std::uint64_t nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    Script failing;
    failing.failing_allocation = nth;
    const std::int64_t outstanding = platform::OutstandingAllocations();
    EXPECT_EQ(Run(members, failing, true, taken).calls, in_turn.calls);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding);
  }
}

TEST_F(DecodeAheadTest, TheDecoderInTurnThatCannotBeHadFailsItsMemberAsOutOfMemory) {
  // The archive's "-lh1-" decoder is made for its first "-lh1-" member: the
  // first allocation in turn, the fifth with LARGE.BIN started ahead. That
  // member fails as out of memory (this reporter goes on after it); the
  // next one has the decoder made then and decodes as ever, and nothing
  // made is left behind.
  const std::vector<lzh_test::Member> members = {
      Method1Member("SMALL.TXT", RandomTokens(3000, 31, 20, 4)),
      Method1Member("LARGE.BIN", RandomTokens(40000, 32, 256, 5))};
  std::uint64_t taken = 0;
  const Trace whole = Run(members, {}, false, taken);
  std::vector<std::string> expected = {
      "open SMALL.TXT", "close SMALL.TXT " + std::to_string(kOutOfMemory) + " crc 0",
      "report SMALL.TXT " + std::to_string(kOutOfMemory) + " running crc 0"};
  const auto large = std::find(whole.calls.begin(), whole.calls.end(), "open LARGE.BIN");
  ASSERT_NE(large, whole.calls.end());
  expected.insert(expected.end(), large, whole.calls.end());
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "decoding ahead" : "in turn only");
    Script failing;
    failing.failing_allocation = ahead ? 5 : 1;
    const std::int64_t outstanding = platform::OutstandingAllocations();
    EXPECT_EQ(Run(members, failing, ahead, taken).calls, expected);
    EXPECT_EQ(taken, ahead ? 1u : 0u);
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding);
  }
}

// A member of the jlha fixture archive `archive` by its name, as a
// builder member of its method.
lzh_test::Member FixtureMember(const char* archive, const std::string& name) {
  for (const codec_test::Member& m : codec_test::FixtureMembers(archive)) {
    if (m.name != name) continue;
    lzh_test::Member member(std::string(archive).substr(5, 3) + "_" + name, m.packed);
    member.method = m.method[3];
    member.original_size = static_cast<std::int32_t>(m.original_size);
    member.crc = m.crc;
    return member;
  }
  ADD_FAILURE() << name << " is not in " << archive;
  return lzh_test::Member(name);
}

// Literals alone, in the two LArc methods' own forms: "-lz5-" a flag byte of
// eight literals before them, "-lzs-" a 1 bit before each, MSB first.
std::string LiteralsAsLz5(const std::string& bytes) {
  std::string packed;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    packed += '\xff';
    packed += bytes.substr(i, 8);
  }
  return packed;
}
std::string LiteralsAsLzs(const std::string& bytes) {
  std::string packed;
  std::uint32_t pending = 0;
  int bits = 0;
  for (const char c : bytes) {
    pending = pending << 9 | 0x100 | static_cast<std::uint8_t>(c);
    for (bits += 9; bits >= 8; bits -= 8) packed += static_cast<char>(pending >> (bits - 8));
  }
  if (bits > 0) packed += static_cast<char>(pending << (8 - bits));
  return packed;
}

lzh_test::Member LarcMember(const std::string& name, const std::string& bytes, bool lz5) {
  lzh_test::Member member(name, lz5 ? LiteralsAsLz5(bytes) : LiteralsAsLzs(bytes));
  member.method = lz5 ? '5' : 's';  // renamed to "-lz?-" by LarcNames
  member.original_size = static_cast<std::int32_t>(bytes.size());
  member.crc = lzh_test::Crc16(bytes);
  return member;
}

// The archive of `members`, each LArc member's method renamed from "-lh?-".
std::string ArchiveWithLarcNames(const std::vector<lzh_test::Member>& members,
                                 const std::set<std::string>& larc) {
  std::string bytes = lzh_test::ArchiveBytes(members);
  std::size_t at = 0;
  for (const lzh_test::Member& member : members) {
    if (larc.count(member.name) != 0) {
      bytes[at + 4] = 'z';
      lzh_test::FixChecksum(bytes, at);
    }
    at += lzh_test::HeaderBytes(member).size() + member.data.size();
  }
  return bytes;
}

TEST_F(DecodeAheadTest, EveryDecodedMethodLeavesWhatADecodeInTurnLeaves) {
  // Several large members after a small first one, so that more than one
  // worker runs at a time where the host has the processors.
  std::string text;
  for (int i = 0; text.size() < 80000; ++i)
    text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  const lzh_test::Member first = Method1Member("FIRST.TXT", RandomTokens(3000, 41, 20, 4));
  const lzh_test::Member lh5 = FixtureMember("jlha-lh5-level0.lzh", "TEXT.TXT");
  const lzh_test::Member lh6 = FixtureMember("jlha-lh6-level0.lzh", "TEXT.TXT");
  const lzh_test::Member lh7 = FixtureMember("jlha-lh7-level0.lzh", "TEXT.TXT");
  const lzh_test::Member lh1 = Method1Member("LH1.BIN", RandomTokens(90000, 42, 256, 9));
  const lzh_test::Member lz5 = LarcMember("LZ5.TXT", text, true);
  const lzh_test::Member lzs = LarcMember("LZS.TXT", text, false);
  const lzh_test::Member small = FixtureMember("jlha-lh5-level0.lzh", "HEX.TXT");
  lzh_test::Member crc_off = lh6;
  crc_off.crc = static_cast<std::uint16_t>(*lh6.crc ^ 0x5555);
  lzh_test::Member garbled = lh7;
  for (std::size_t i = 300; i < garbled.data.size(); i += 5) garbled.data[i] ^= 0x42;
  lzh_test::Member cut = lh5;
  cut.data.resize(cut.data.size() / 2);  // the next member's header is read as data
  const std::set<std::string> larc = {"LZ5.TXT", "LZS.TXT"};
  const std::vector<lzh_test::Member> all = {first, lh5, small, lh6, lh1, lz5, lh7, lzs};

  const struct {
    const char* name;
    std::vector<lzh_test::Member> members;
    Script script;
    int taken;  // -1: not fixed
  } cases[] = {
      {"whole", all, {}, 6},
      {"CRC mismatch", {first, lh5, crc_off, lz5}, {}, 3},
      {"garbled data", {first, garbled, lh5, lzs}, {}, -1},
      {"cut short", {first, cut, lh6, lz5}, {}, -1},
      // How many are taken depends on how far the workers got before the
      // decline: with one worker (two processors) fewer are under way.
      {"declined while decoded ahead", all, {{"lh6_TEXT.TXT", "LZ5.TXT"}, 0, 0, ""}, -1},
      {"sink fails inside a member decoded ahead", all, {{}, 40, 0, ""}, -1},
      {"stopped inside a member decoded ahead", all, {{}, 0, 40, ""}, -1},
      {"changed by a hook while decoded ahead", all, {{}, 0, 0, "lh7_TEXT.TXT"}, 5},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const std::string bytes = ArchiveWithLarcNames(one.members, larc);
    const std::int64_t outstanding = platform::OutstandingAllocations();
    std::uint64_t taken = 0;
    std::uint64_t taken_in_turn = 0;
    const Trace ahead = RunOn(bytes, MethodSet::kEveryDescribed, one.script, true, taken);
    const Trace in_turn =
        RunOn(bytes, MethodSet::kEveryDescribed, one.script, false, taken_in_turn);
    EXPECT_EQ(ahead.calls, in_turn.calls);
    EXPECT_EQ(ahead.status, in_turn.status);
    EXPECT_EQ(taken_in_turn, 0u);
    if (one.taken >= 0) {
      EXPECT_EQ(taken, static_cast<std::uint64_t>(one.taken));
    }
    EXPECT_EQ(platform::OutstandingAllocations(), outstanding);
  }
  // Every member decoded whole and matching its CRC: none failed in turn.
  std::uint64_t taken = 0;
  for (const std::string& call :
       RunOn(ArchiveWithLarcNames(all, larc), MethodSet::kEveryDescribed, {}, true, taken).calls) {
    if (call.rfind("report", 0) == 0) {
      EXPECT_NE(call.find(" 0 running crc "), std::string::npos) << call;
    }
  }
}

}  // namespace
}  // namespace lzh
