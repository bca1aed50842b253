// Decoding a member ahead (decode_ahead.h), with a "-lh1-" decoder of its
// own that only the second thread touches while a job runs.
#include "lzh/archive/decode_ahead.h"

#include <cstring>

#include "lzh/archive.h"
#include "lzh/codecs/method1.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/worker_thread.h"

namespace lzh {

struct DecodeAhead::Job {
  Method1Decoder* decoder = nullptr;  // the DecodeAhead's
  const ArchiveEntry* entry = nullptr;
  platform::PositionalReads reads;
  std::int64_t data_offset = 0;  // where the packed bytes start
  std::int64_t next_read = 0;    // archive position of the next packed byte
  std::int32_t size = 0;
  std::uint8_t* bytes = nullptr;  // the decoded member
  std::uint32_t filled = 0;
  std::uint32_t capacity = 0;
  std::uint16_t* blocks = nullptr;  // the size of each block handed on
  std::uint32_t block_count = 0;
  std::uint32_t block_capacity = 0;
  std::atomic<bool> stop{false};
  bool failed = false;  // a read failed, or the output did not fit
  bool usable = false;
};

namespace {

std::uint32_t ReadPacked(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t& error) {
  auto& job = *static_cast<DecodeAhead::Job*>(context);
  const long count = platform::ReadAt(job.reads, buffer, capacity, job.next_read);
  if (count < 0) {
    job.failed = true;
    error = platform::kReadFault;
    return 0;
  }
  job.next_read += count;
  return static_cast<std::uint32_t>(count);
}

std::uint16_t KeepBlock(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& job = *static_cast<DecodeAhead::Job*>(context);
  if (job.stop.load(std::memory_order_relaxed)) return platform::kAborted;
  if (job.block_count == job.block_capacity || count > job.capacity - job.filled) {
    job.failed = true;
    return platform::kAborted;
  }
  std::memcpy(job.bytes + job.filled, bytes, count);
  job.filled += count;
  job.blocks[job.block_count++] = static_cast<std::uint16_t>(count);
  return platform::kOk;
}

// The second thread's work: its own decoder, nothing shared.
void Run(DecodeAhead::Job* job) {
  const CodecIo io{&ReadPacked, &KeepBlock, job};
  bool read_leftovers = false;
  const std::uint16_t status = DecodeMethod1Apart(*job->decoder, io, job->size, read_leftovers);
  job->usable = status == platform::kOk && !read_leftovers && !job->failed;
}

void RunJob(void* job) { Run(static_cast<DecodeAhead::Job*>(job)); }

std::uint64_t members_taken = 0;

// More than one processor to run on.
bool HostRunsTwoAtOnce() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

std::uint64_t MembersTakenFromAhead() { return members_taken; }

DecodeAhead::DecodeAhead(LzhArchive& arc, const ArchiveEntry* first)
    : arc_(arc), candidate_(first) {
  enabled_ = HostRunsTwoAtOnce() && platform::OpenPositionalReads(arc.ArchiveHandle(), reads_);
}

DecodeAhead::~DecodeAhead() {
  Discard(running_);
  Discard(taken_);
  platform::Delete(decoder_);
}

void DecodeAhead::Reach(const ArchiveEntry& entry) {
  if (!enabled_) return;
  // The member before is delivered by now.
  Discard(taken_);
  // A member the pass went past without decoding (its caller declined it).
  // Data offsets grow along the archive.
  if (running_ != nullptr && running_->entry->DataOffset < entry.DataOffset) Discard(running_);
  StartAfter(entry);
}

const DecodedAhead* DecodeAhead::Take(const ArchiveEntry& entry) {
  if (running_ == nullptr || running_->entry != &entry) return nullptr;
  thread_.join();
  Job* job = running_;
  running_ = nullptr;
  // The caller's hooks see the entry before its decode and may change it.
  const bool same_member =
      job->data_offset == entry.DataOffset && job->size == entry.Header.OriginalSize();
  if (!job->usable || !same_member) {
    Discard(job);
    StartAfter(entry);
    return nullptr;
  }
  Discard(taken_);
  taken_ = job;
  // The next one starts once this one is delivered (Reach): one member
  // held at a time takes half the memory, and was measured no slower.
  result_ = {job->bytes, job->blocks, job->block_count};
  ++members_taken;
  return &result_;
}

bool DecodeAhead::Suits(const ArchiveEntry& entry) const {
  const std::int32_t size = entry.Header.OriginalSize();
  return entry.Selected && size >= kAheadSmallest && size <= kAheadLargest &&
         DecodesAsMethod1(entry.Header, arc_.Methods());
}

void DecodeAhead::StartAfter(const ArchiveEntry& entry) {
  if (!enabled_ || running_ != nullptr) return;
  const ArchiveEntry* next = candidate_;
  while (next != nullptr && next->DataOffset <= entry.DataOffset) next = next->Next;
  while (next != nullptr && !Suits(*next)) next = next->Next;
  if (next == nullptr) {
    candidate_ = nullptr;
    return;
  }
  candidate_ = next->Next;

  // Made for the first job and kept for the rest: no job runs while
  // another does, and none reads what the one before left in it.
  if (decoder_ == nullptr) decoder_ = NewMethod1Decoder();
  if (decoder_ == nullptr) return;
  Job* job = platform::New<Job>();
  if (job == nullptr) return;
  job->decoder = decoder_;
  job->entry = next;
  job->reads = reads_;
  job->data_offset = next->DataOffset;
  job->next_read = next->DataOffset;
  job->size = next->Header.OriginalSize();
  // The last match may run past the size; the decoder hands on at least
  // kFlushThreshold bytes a block but the last.
  job->capacity = static_cast<std::uint32_t>(job->size) + kLongestFlush + 1;
  job->block_capacity = static_cast<std::uint32_t>(job->size) / kFlushThreshold + 2;
  job->bytes = static_cast<std::uint8_t*>(platform::AllocateLarge(job->capacity));
  job->blocks =
      static_cast<std::uint16_t*>(platform::Allocate(job->block_capacity * sizeof(std::uint16_t)));
  if (job->bytes == nullptr || job->blocks == nullptr) {
    Discard(job);
    return;
  }
  // Without a thread the member is decoded in turn, and so are the rest.
  if (platform::StartWorkerThread(thread_, RunJob, job)) {
    running_ = job;
  } else {
    enabled_ = false;
  }
  if (running_ != job) Discard(job);
}

void DecodeAhead::Discard(Job*& slot) {
  Job* const job = slot;
  if (job == nullptr) return;
  if (job == running_) {
    job->stop.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    running_ = nullptr;
  }
  slot = nullptr;
  platform::Release(job->bytes);
  platform::Release(job->blocks);
  platform::Delete(job);
}

}  // namespace lzh
