/*
 * Turns a walked archive into a list of byte spans that can be copied without unpacking. Open
 * accepts the archive only if the walk was complete and skipped nothing, then records the spans;
 * SourceOf later reads from them through the same file handle. The two functions at the end help
 * compare old members with new ones, by path and by time.
 */
#include "kalvoarc/old_archive.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "kalvoarc/host_file_io.h"
#include "kalvoarc/output_text.h"
#include "platform/files.h"

namespace kalvoarc {
namespace {

// The walk kept every position below 2 GiB, so each fits the engine's.
std::uint32_t ReadOld(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                      std::uint16_t& error) {
  auto& reader = *static_cast<OldReader*>(context);
  // Seeks before each read, so the result does not depend on where the shared handle was left.
  platform::Seek(*reader.file, static_cast<std::int32_t>(reader.next));
  const std::uint32_t count = platform::ReadAtMost(*reader.file, buffer, capacity);
  // On an error `next` stays where it was and no bytes are reported.
  if (const std::uint16_t status = platform::TakeIoResult(); status != lzh::kOk) {
    error = status;
    return 0;
  }
  reader.next += count;
  return count;
}

std::uint16_t RewindOld(void* /*context*/) { return lzh::kUnknownMethod; }  // never stored again

}  // namespace

bool OldArchive::Open(const Options& options, int& code) {
  if (!open_.Open(options)) {
    code = kExitUsage;
    return false;
  }
  const bool whole = open_.Collect();
  if (!whole) open_.ReportWalkFailure();
  // A walk that went on past damage skipped bytes a rewrite would lose.
  if (!whole || open_.BytesSkipped() != 0) {
    std::fprintf(stderr, "kalvoarc: %s: the archive %s, so it is left as it is\n",
                 open_.ShownName().c_str(),
                 whole || open_.WalkMetDamage() ? "is damaged" : "cannot be read whole");
    code = kExitMemberFailed;
    return false;
  }
  // Spans touch without gaps: with a prefix of 100 and data ending at 350, the first member is 100
  // to 350 and the next starts at 350.
  std::uint64_t start = PrefixLength();
  for (const lzh::ArchiveEntry* entry = open_.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    const auto end = static_cast<std::uint64_t>(ToolArchive::DataEnd(*entry));
    members.push_back({entry, start, end - start});
    start = end;
  }
  return true;
}

// A negative offset counts as no prefix.
std::uint64_t OldArchive::PrefixLength() {
  return static_cast<std::uint64_t>(std::max<std::int32_t>(open_.Archive().FirstHeaderOffset, 0));
}

// The source points at the single reader_, so a new call redirects any source handed out before;
// finish one copy before starting the next.
lzh::MemberSource OldArchive::SourceOf(std::uint64_t start) {
  reader_ = OldReader{&open_.Archive().ArchiveHandle(), start};
  return {&ReadOld, &RewindOld, &reader_};
}

// "docs/a/" and "docs\a" both give "docs\a".
std::string ReplacementKey(std::string_view stored_path, bool fold_case) {
  std::string key(stored_path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return fold_case ? FoldedAscii(key) : key;
}

// When no time is stored, `seconds` and `exact` are left untouched.
bool StoredTimeOf(const lzh::ArchiveEntry& entry, long long& seconds, bool& exact) {
  const std::optional<long long> stored = lzh::StoredModificationSeconds(entry);
  if (!stored) return false;
  seconds = *stored;
  exact = entry.Details.has_unix_time || entry.Details.has_windows_times;
  return true;
}

}  // namespace kalvoarc
