// Decoding members ahead (decode_ahead.h): each job on a worker thread of
// its own, with a decoder that only that worker touches while it runs.
#include "lzh/archive/decode_ahead.h"

#include <algorithm>
#include <cstring>

#include "lzh/archive.h"
#include "lzh/codecs/method1.h"
#include "lzh/codecs/method_table.h"
#include "lzh/format/crc16.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/worker_thread.h"

namespace lzh {

struct DecodeAhead::Job {
  const MethodRow* row = nullptr;
  Method1Decoder* decoder = nullptr;  // "-lh1-" only
  const ArchiveEntry* entry = nullptr;
  platform::PositionalReads reads;
  std::int64_t data_offset = 0;  // where the packed bytes start
  std::int64_t next_read = 0;    // archive position of the next packed byte
  std::int32_t size = 0;
  std::uint8_t* bytes = nullptr;  // the decoded member
  std::uint32_t filled = 0;
  std::uint32_t capacity = 0;
  std::uint32_t* blocks = nullptr;  // the size of each chunk handed on
  std::uint32_t block_count = 0;
  std::uint32_t block_capacity = 0;
  std::uint16_t crc = 0;   // of every byte kept
  std::uint64_t held = 0;  // bytes counted against kAheadHeldMost
  std::atomic<bool> stop{false};
  bool failed = false;  // a read failed, or the output did not fit
  bool usable = false;
  std::thread thread;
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
  UpdateCrc16(job.crc, {bytes, count});
  job.filled += count;
  job.blocks[job.block_count++] = count;
  return platform::kOk;
}

// A worker's work: its own decoder, nothing shared but the allocator.
void Run(DecodeAhead::Job* job) {
  const CodecIo io{&ReadPacked, &KeepBlock, job};
  if (job->row->kind == MethodKind::kMethod1) {
    bool read_leftovers = false;
    const std::uint16_t status = DecodeMethod1Apart(*job->decoder, io, job->size, read_leftovers);
    job->usable = status == platform::kOk && !read_leftovers && !job->failed;
    return;
  }
  const std::uint16_t status =
      job->row->decode(io, *job->row, static_cast<std::uint32_t>(job->size));
  job->usable = status == platform::kOk && !job->failed && job->filled == std::uint32_t(job->size);
}

void RunJob(void* job) { Run(static_cast<DecodeAhead::Job*>(job)); }

std::uint64_t members_taken = 0;

// The pass's own thread decodes too: the workers are the other processors
// the process may use, up to the cap.
unsigned WorkersToUse() {
  const unsigned processors = platform::ProcessorsToUse();
  if (processors <= 1) return 0;
  return std::min(processors - 1, kAheadWorkersMost);
}

std::uint64_t HeldBy(std::uint32_t capacity) {
  const std::uint64_t large = platform::kLargeBlockSize;
  return (capacity + large - 1) / large * large;
}

}  // namespace

std::uint64_t MembersTakenFromAhead() { return members_taken; }

DecodeAhead::DecodeAhead(LzhArchive& arc, const ArchiveEntry* first)
    : arc_(arc), candidate_(first) {
  if (platform::OpenPositionalReads(arc.ArchiveHandle(), reads_)) workers_ = WorkersToUse();
}

DecodeAhead::~DecodeAhead() {
  // All stopped first, then waited for one by one.
  for (unsigned i = 0; i < queued_; ++i) queue_[i]->stop.store(true, std::memory_order_relaxed);
  while (queued_ > 0) DropFront();
  Discard(taken_);
  taken_ = nullptr;
  for (unsigned i = 0; i < spare_count_; ++i) platform::Delete(spare_[i]);
}

void DecodeAhead::Reach(const ArchiveEntry& entry) {
  // Workers that ran before a thread could no longer be had still finish.
  if (workers_ == 0 && queued_ == 0 && taken_ == nullptr) return;
  // The member before is delivered by now.
  Discard(taken_);
  taken_ = nullptr;
  // Members the pass went past without decoding (their caller declined
  // them). Data offsets grow along the archive.
  while (queued_ > 0 && queue_[0]->entry->DataOffset < entry.DataOffset) DropFront();
  Fill(entry);
}

const DecodedAhead* DecodeAhead::Take(const ArchiveEntry& entry) {
  if (queued_ == 0 || queue_[0]->entry != &entry) return nullptr;
  Job* const job = queue_[0];
  job->thread.join();
  std::copy(queue_ + 1, queue_ + queued_, queue_);
  queue_[--queued_] = nullptr;
  // The caller's hooks see the entry before its decode and may change it.
  const bool same_member = job->data_offset == entry.DataOffset &&
                           job->size == entry.Header.OriginalSize() &&
                           job->row == DecodingRow(entry.Header, arc_.Methods());
  if (!job->usable || !same_member) {
    Discard(job);
    Fill(entry);
    return nullptr;
  }
  Discard(taken_);
  taken_ = job;
  result_ = {job->bytes, job->blocks, job->block_count, job->crc};
  ++members_taken;
  // The worker is free for the next member while this one is delivered.
  Fill(entry);
  return &result_;
}

bool DecodeAhead::Suits(const ArchiveEntry& entry) const {
  const std::int32_t size = entry.Header.OriginalSize();
  if (!entry.Selected || size < kAheadSmallest || size > kAheadLargest) return false;
  const MethodRow* const row = DecodingRow(entry.Header, arc_.Methods());
  return row != nullptr && (row->kind == MethodKind::kMethod1 ||
                            (row->kind == MethodKind::kDecoded && row->decode != nullptr));
}

void DecodeAhead::Fill(const ArchiveEntry& after) {
  while (workers_ > 0 && queued_ < workers_) {
    const ArchiveEntry* next = candidate_;
    // After the last member queued, or the pass's own.
    const std::int64_t past =
        queued_ > 0 ? queue_[queued_ - 1]->entry->DataOffset : std::int64_t{after.DataOffset};
    while (next != nullptr && next->DataOffset <= past) next = next->Next;
    while (next != nullptr && !Suits(*next)) next = next->Next;
    candidate_ = next;
    if (next == nullptr || !Start(*next)) return;
    candidate_ = next->Next;
  }
}

Method1Decoder* DecodeAhead::SpareMethod1Decoder() {
  if (spare_count_ > 0) return spare_[--spare_count_];
  return NewMethod1Decoder();
}

// Starts a job on `member`; false when it cannot start now (memory held,
// an allocation or a thread that cannot be had).
bool DecodeAhead::Start(const ArchiveEntry& member) {
  const auto size = static_cast<std::uint32_t>(member.Header.OriginalSize());
  // The last "-lh1-" match may run past the size; every decoder hands on
  // at least kFlushThreshold bytes a chunk but the last.
  const std::uint32_t capacity = size + kLongestFlush + 1;
  const std::uint64_t held = HeldBy(capacity);
  if (held_ + held > kAheadHeldMost) return false;
  Job* job = platform::New<Job>();
  if (job == nullptr) return false;
  job->row = DecodingRow(member.Header, arc_.Methods());
  job->entry = &member;
  job->reads = reads_;
  job->data_offset = member.DataOffset;
  job->next_read = member.DataOffset;
  job->size = static_cast<std::int32_t>(size);
  job->capacity = capacity;
  job->block_capacity = size / kFlushThreshold + 2;
  job->held = held;
  held_ += held;
  job->bytes = static_cast<std::uint8_t*>(platform::AllocateLarge(job->capacity));
  job->blocks =
      static_cast<std::uint32_t*>(platform::Allocate(job->block_capacity * sizeof(std::uint32_t)));
  if (job->row->kind == MethodKind::kMethod1) job->decoder = SpareMethod1Decoder();
  const bool made = job->bytes != nullptr && job->blocks != nullptr &&
                    (job->row->kind != MethodKind::kMethod1 || job->decoder != nullptr);
  if (!made || !platform::StartWorkerThread(job->thread, RunJob, job)) {
    // A thread that cannot be had now will not be had later: the rest is
    // decoded in turn.
    if (made) workers_ = 0;
    Discard(job);
    return false;
  }
  queue_[queued_++] = job;
  return true;
}

void DecodeAhead::DropFront() {
  Discard(queue_[0]);
  std::copy(queue_ + 1, queue_ + queued_, queue_);
  queue_[--queued_] = nullptr;
}

void DecodeAhead::Discard(Job* job) {
  if (job == nullptr) return;
  if (job->thread.joinable()) {
    job->stop.store(true, std::memory_order_relaxed);
    job->thread.join();
  }
  held_ -= job->held;
  if (job->decoder != nullptr) {
    // Kept for the next "-lh1-" job: none reads what the one before left.
    if (spare_count_ < std::size(spare_)) {
      spare_[spare_count_++] = job->decoder;
    } else {
      platform::Delete(job->decoder);
    }
  }
  platform::Release(job->bytes);
  platform::Release(job->blocks);
  platform::Delete(job);
}

}  // namespace lzh
