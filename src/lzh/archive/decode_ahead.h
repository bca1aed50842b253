#pragma once
// Engine-internal: a large "-lh1-" member decoded ahead on a second thread
// while the pass decodes, writes and reports the members before it.
//
// The adaptive model makes each member's decode one long chain, but members
// are independent. The one thing a member takes from the one before, the
// ring's never-preset positions, is read only by damaged data, and a
// decode ahead that reads them is not used. What is decoded ahead is kept
// in memory (one member at a time, of kAheadLargest bytes at most) and
// delivered when the pass reaches the member, block by block as a decode in
// turn would deliver it, so the sink, the CRC and Progress see the same
// calls. Anything unusual (a failed or refused read, damaged data, an
// allocation or a thread that cannot be had) leaves the member to be
// decoded in turn, which then meets it as before. The second thread reads
// the archive by position, decodes with a decoder of its own and touches
// nothing else of the program: no file service, no error slot, no
// allocation.

#include <atomic>
#include <cstdint>
#include <thread>

#include "lzh/archive/floor.h"
#include "platform/files.h"

namespace lzh {

struct ArchiveEntry;
struct HeaderRecord;
class LzhArchive;
struct Method1Decoder;
enum class MethodSet;

// Whether the engine decodes the member as "-lh1-" (member.cpp).
bool DecodesAsMethod1(const HeaderRecord& header, MethodSet set);

// Smaller members cost more to hand over than they take to decode; larger
// ones would hold too much memory.
inline constexpr std::int32_t kAheadSmallest = 64 * 1024;
inline constexpr std::int32_t kAheadLargest = 16 * 1024 * 1024;

// A member decoded ahead: its bytes, and the sizes of the blocks the
// decoder handed on (a final one of 0 included).
struct DecodedAhead {
  const std::uint8_t* bytes = nullptr;
  const std::uint16_t* blocks = nullptr;
  std::uint32_t block_count = 0;
};

// Members delivered from a decode ahead since the program started: for
// tests and benchmarks, which cannot tell otherwise.
std::uint64_t MembersTakenFromAhead();

class DecodeAhead {
 public:
  // `first` is the pass's first entry; nothing is decoded ahead where the
  // archive cannot be read by position or the host has one processor.
  DecodeAhead(LzhArchive& arc, const ArchiveEntry* first);
  ~DecodeAhead();  // stops the thread and frees what it made
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The pass is at `entry`, about to decode it: when the thread is free, it
  // starts on the next member after `entry` that suits it.
  void Reach(const ArchiveEntry& entry);
  // `entry` decoded ahead and usable in place of a decode in turn, after
  // waiting for it; null when it was not. Valid until the next call.
  const DecodedAhead* Take(const ArchiveEntry& entry);

  struct Job;

 private:
  // Stops the job if it runs, frees it and empties `slot`.
  void Discard(Job*& slot);
  void StartAfter(const ArchiveEntry& entry);
  bool Suits(const ArchiveEntry& entry) const;

  LzhArchive& arc_;
  platform::PositionalReads reads_;
  bool enabled_ = false;
  const ArchiveEntry* candidate_;      // no member before it is left to start
  Job* running_ = nullptr;             // on the thread, or done and not taken
  Job* taken_ = nullptr;               // being delivered
  Method1Decoder* decoder_ = nullptr;  // the thread's, made for the first job
  DecodedAhead result_;
  std::thread thread_;
};

}  // namespace lzh
