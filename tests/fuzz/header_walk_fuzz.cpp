// The header walk over arbitrary bytes: the archive object's construction
// (the scan for the first header) and the collect pass, which reads every
// header up to the end marker, both as the installer opens archives and as
// kalvoarc does (every method, every header level, a wide scan past an
// extractor in front). Whatever the bytes, the walk ends with one of its own
// outcomes, every collected record stays inside its bounds, and nothing is
// left allocated.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

using platform::Owned;

bool IsWalkOutcome(std::uint16_t status) {
  // No host call fails here, so the only I/O code is a short read.
  return status == lzh::kOk || status == lzh::kShortRead || status == lzh::kBadHeader ||
         status == lzh::kNothingCollected;
}

// The archive as kalvoarc opens it.
struct ToolArchive : lzh::LzhArchive {
  ToolArchive() : lzh::LzhArchive(lzh::MethodSet::kEveryDescribed) {}
};

// `long_names`: a host tool keeps a level-0 name longer than the record
// whole beside it, the record holding its first 79 bytes; the installer
// refuses such a header.
void Walk(lzh::LzhArchive& arc, bool long_names) {
  Owned<lzh::FileSpecList> specs(lzh::FileSpecList::Init());
  fuzz::Require(specs != nullptr, "no memory for an empty filter");
  lzh::EntryList list;
  arc.CollectEntries(*specs, list);
  fuzz::Require(IsWalkOutcome(arc.GetStatus()), "the walk ended with a status it never gives");
  fuzz::Require(arc.GetStatus() != lzh::kOk || list.Head != nullptr,
                "a successful walk collected nothing");
  std::int64_t previous = -1;
  for (const lzh::ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    const lzh::HeaderRecord& header = entry->Header;
    fuzz::Require(header.Name().size() <= lzh::HeaderRecord::kMaxName,
                  "a collected name overflows the record");
    fuzz::Require(long_names || header.NameLength() <= lzh::HeaderRecord::kMaxName,
                  "the installer collected a name longer than the record");
    fuzz::Require(header.HeaderSize() >= lzh::HeaderRecord::kFixedPart + header.NameLength(),
                  "a collected header is too small for its name and CRC");
    // A host tool keeps sizes past 2 GiB whole beside the record.
    fuzz::Require(header.PackedSize() >= 0 || entry->Details.large_sizes,
                  "a collected packed size is negative");
    fuzz::Require(entry->DataOffset >= 0, "a negative data offset");
    // A member may be walked twice when the archive ends without its marker,
    // but the walk never goes back.
    fuzz::Require(entry->DataOffset >= previous, "the walk moved backwards");
    previous = entry->DataOffset;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScratchDrive& drive = fuzz::ScratchDrive::Get();
  drive.Prepare(data, size);
  const std::int64_t outstanding = platform::OutstandingAllocations();
  {
    Owned<lzh::LzhArchive> arc(lzh::LzhArchive::Init(fuzz::ScratchDrive::kArchiveDosName));
    if (arc == nullptr) {
      fuzz::Require(lzh::ArcError == lzh::kNoHeader, "an archive on disk could not be opened");
    } else {
      Walk(*arc, false);
    }
  }
  {
    Owned<ToolArchive> arc(lzh::LzhArchive::Init<ToolArchive>(fuzz::ScratchDrive::kArchiveDosName));
    if (arc == nullptr) {
      fuzz::Require(lzh::ArcError == lzh::kNoHeader, "an archive on disk could not be opened");
    } else {
      Walk(*arc, true);
    }
  }
  fuzz::Require(platform::OutstandingAllocations() == outstanding, "the walk leaked a block");
  return 0;
}
