#pragma once
// Engine-internal: large members decoded ahead on worker threads while the
// pass decodes, writes and reports the members before them.
//
// Members are independent, and each decoder's work on one is a chain that
// a second core cannot shorten, but other cores can run the members after
// it. The one thing a member may take from the one before, "-lh1-"'s
// never-preset ring positions, is read only by damaged data, and a decode
// ahead that reads them is not used; the other methods start each member
// on a window of their own. What is decoded ahead is kept in memory and
// delivered when the pass reaches the member, in the chunks the decoder in
// turn would have handed on, so the sink, the CRC and Progress see the same
// calls. Anything unusual (a failed or refused read, damaged data, an
// allocation or a thread that cannot be had) leaves the member to be
// decoded in turn, which then meets it as before. A worker reads the
// archive by position, decodes with a decoder of its own and touches no
// file service and no error slot; the allocator's counters are the one
// thing it shares.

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
struct MethodRow;
enum class MethodSet;

// The method row by which the engine decodes the member, or null for one
// it does not decode (member.cpp).
const MethodRow* DecodingRow(const HeaderRecord& header, MethodSet set);

// Smaller members cost more to hand over than they take to decode; larger
// ones would hold too much memory.
inline constexpr std::int32_t kAheadSmallest = 64 * 1024;
inline constexpr std::int32_t kAheadLargest = 16 * 1024 * 1024;
// Workers at most, whatever the processors: past this the members of an
// archive are seldom many enough, and the memory held grows with them.
inline constexpr unsigned kAheadWorkersMost = 8;
// What all members decoded ahead and not yet delivered may hold together,
// the one being delivered included: the peak is this plus one member's
// rounding to whole large blocks, whatever the archive.
inline constexpr std::uint64_t kAheadHeldMost = 64ull * 1024 * 1024;

// A member decoded ahead: its bytes, the sizes of the chunks the decoder
// handed on ("-lh1-": a final one of 0 included), and the CRC-16 of them
// all, taken on the worker.
struct DecodedAhead {
  const std::uint8_t* bytes = nullptr;
  const std::uint32_t* blocks = nullptr;
  std::uint32_t block_count = 0;
  std::uint16_t crc = 0;
};

// Members delivered from a decode ahead since the program started: for
// tests and benchmarks, which cannot tell otherwise.
std::uint64_t MembersTakenFromAhead();

class DecodeAhead {
 public:
  // `first` is the pass's first entry; nothing is decoded ahead where the
  // archive cannot be read by position or the process has one processor.
  DecodeAhead(LzhArchive& arc, const ArchiveEntry* first);
  ~DecodeAhead();  // stops the workers and frees what they made
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The pass is at `entry`, about to decode it: free workers start on the
  // next members after `entry` that suit them.
  void Reach(const ArchiveEntry& entry);
  // `entry` decoded ahead and usable in place of a decode in turn, after
  // waiting for it; null when it was not. Valid until the next call.
  const DecodedAhead* Take(const ArchiveEntry& entry);

  struct Job;

 private:
  // Stops the job if it runs and frees it.
  void Discard(Job* job);
  void DropFront();
  void Fill(const ArchiveEntry& after);
  bool Start(const ArchiveEntry& member);
  bool Suits(const ArchiveEntry& entry) const;
  Method1Decoder* SpareMethod1Decoder();

  LzhArchive& arc_;
  platform::PositionalReads reads_;
  unsigned workers_ = 0;             // 0: nothing is decoded ahead
  const ArchiveEntry* candidate_;    // no member before it is left to start
  Job* queue_[kAheadWorkersMost]{};  // in archive order, running or done
  unsigned queued_ = 0;
  Job* taken_ = nullptr;  // being delivered
  std::uint64_t held_ = 0;
  // "-lh1-" decoders made for jobs before and free again.
  Method1Decoder* spare_[kAheadWorkersMost + 1]{};
  unsigned spare_count_ = 0;
  DecodedAhead result_;
};

}  // namespace lzh
