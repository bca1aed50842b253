// A read that fails on the thread decoding ahead: the archive must deliver
// what it delivers without reads by position, whichever of them fails,
// and free what the decode ahead held. The cases look only at what the
// archive hands its sink and reports, so that they hold however the decode
// ahead is built; the fault host answers the reads by position, counts
// them (the first is the probe that tells whether there are any) and fails
// the chosen one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bare_archive.h"
#include "lzh/archive.h"
#include "method1_tokens.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "support/fault_host.h"
#include "support/lzh_builder.h"
#include "support/temp_drive.h"

namespace lzh {
namespace {

using namespace method1_tokens;  // NOLINT: the members are written in tokens
using test_support::FaultHost;
using test_support::HostCall;

// Each member as the sink saw it: its name, bytes and final status.
class KeepingSink final : public MemberSink {
 public:
  std::uint16_t Open(LzhArchive&, const ArchiveEntry& entry, std::string_view) override {
    seen_.push_back(std::string(entry.Header.Name()) + ":");
    return kOk;
  }
  std::uint16_t Write(const std::uint8_t* bytes, std::uint16_t count) override {
    seen_.back().append(reinterpret_cast<const char*>(bytes), count);
    return kOk;
  }
  std::uint16_t Close(const ArchiveEntry&, std::uint16_t status) override {
    seen_.back() += " status " + std::to_string(status);
    return status;
  }
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  std::vector<std::string> seen_;
};

struct Outcome {
  bool opened = false;  // a failed read may refuse the archive itself
  std::vector<std::string> members;
  std::uint16_t status = 0;
  std::uint64_t reads_by_position = 0;
  bool operator==(const Outcome& other) const {
    return opened == other.opened && members == other.members && status == other.status;
  }
};

lzh_test::Member Method1Member(const std::string& name, const std::vector<Token>& tokens) {
  const std::vector<std::uint8_t> packed = Encode(tokens);
  const std::vector<std::uint8_t> bytes = Reference(tokens);
  lzh_test::Member member(name, std::string(packed.begin(), packed.end()));
  member.method = '1';
  member.original_size = SizeOf(tokens);
  member.crc = lzh_test::Crc16(std::string(bytes.begin(), bytes.end()));
  return member;
}

class DecodeAheadFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseNullOnAllocationFailure();
    // The first member is decoded in turn; the two large ones after it are
    // what a decode ahead takes.
    archive_ = lzh_test::ArchiveBytes({Method1Member("FIRST.TXT", RandomTokens(3000, 41, 20, 4)),
                                       Method1Member("LARGE.BIN", RandomTokens(60000, 42, 256, 6)),
                                       Method1Member("MORE.TXT", RandomTokens(50000, 43, 26, 3))});
  }

  // A test pass over the archive under `host`, which the caller has set up.
  Outcome Run(FaultHost& host) {
    Outcome outcome;
    lzh_test::ArchivePtr arc = lzh_test::OpenArchive(drive_, archive_);
    if (arc == nullptr) return outcome;
    outcome.opened = true;
    lzh_test::SpecsPtr specs = lzh_test::NoSpecs();
    EntryList list;
    arc->CollectEntries(*specs, list);
    KeepingSink sink;
    arc->ExtractEntries(list, sink);
    outcome.members = sink.Seen();
    outcome.status = arc->GetStatus();
    outcome.reads_by_position = host.Calls(HostCall::kReadAt);
    return outcome;
  }

  // The pass where nothing is read by position: every member in turn.
  Outcome InTurn() {
    FaultHost host;
    return Run(host);
  }

  test_support::TempDrive drive_;
  std::string archive_;
};

TEST_F(DecodeAheadFaultTest, EachFailedReadByPositionLeavesWhatADecodeInTurnLeaves) {
  const Outcome in_turn = InTurn();
  ASSERT_TRUE(in_turn.opened);
  ASSERT_EQ(in_turn.members.size(), 3u);
  EXPECT_EQ(in_turn.status, kOk);
  EXPECT_EQ(in_turn.reads_by_position, 0u);

  std::uint64_t reads = 0;
  {
    FaultHost host;
    host.AnswerReadsByPosition();
    const Outcome ahead = Run(host);
    EXPECT_EQ(ahead, in_turn);
    reads = ahead.reads_by_position;
  }
  // One is the probe; a host with one processor decodes nothing ahead.
  if (reads <= 1) GTEST_SKIP() << "nothing was decoded ahead on this host";

  const struct {
    const char* name;
    bool onwards;  // this read and every later one fail
  } plans[] = {{"one read fails", false}, {"every read from it on fails", true}};
  for (const auto& plan : plans) {
    for (std::uint64_t nth = 1; nth <= reads; ++nth) {
      SCOPED_TRACE(std::string(plan.name) + ", read by position #" + std::to_string(nth));
      const std::int64_t outstanding = platform::OutstandingAllocations();
      FaultHost host;
      host.AnswerReadsByPosition();
      if (plan.onwards) {
        host.FailFrom(HostCall::kReadAt, nth, platform::HostError::kIo);
      } else {
        host.FailCall(HostCall::kReadAt, nth, platform::HostError::kIo);
      }
      EXPECT_EQ(Run(host), in_turn);
      EXPECT_EQ(platform::OutstandingAllocations(), outstanding);
    }
  }
}

TEST_F(DecodeAheadFaultTest, AMemberWhoseReadsFailBothWaysFailsAsInTurn) {
  // Every read by position fails after the probe, so each member is read in
  // turn, where the n-th read fails too: the pass ends as it ends when
  // nothing is read by position and that read fails.
  std::uint64_t reads = 0;
  {
    FaultHost host;
    Run(host);
    reads = host.Calls(HostCall::kRead);
  }
  ASSERT_GT(reads, 3u);
  for (std::uint64_t nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE("read #" + std::to_string(nth));
    Outcome without;
    {
      FaultHost host;
      host.FailCall(HostCall::kRead, nth, platform::HostError::kIo);
      without = Run(host);
    }
    FaultHost host;
    host.AnswerReadsByPosition();
    host.FailFrom(HostCall::kReadAt, 2, platform::HostError::kIo);
    host.FailCall(HostCall::kRead, nth, platform::HostError::kIo);
    EXPECT_EQ(Run(host), without);
  }
}

}  // namespace
}  // namespace lzh
