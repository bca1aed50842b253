// The two passes of an extraction: collect every wanted member, then decode
// them into the pass's sink, so that a damaged header anywhere stops the job
// before any file is written.
#include "lzh/archive.h"
#include "lzh/archive/decode_ahead.h"
#include "lzh/filespec.h"

namespace lzh {
namespace {

// Option bits that every extraction starts without; nothing reads them.
constexpr std::uint16_t kPassOptionsCleared = 0x0300;

}  // namespace

void LzhArchive::Extract(const FileSpecList& specs) {
  ClearOptions(kPassOptionsCleared);
  EntryList list;  // destroyed with its entries whatever happens
  CollectEntries(specs, list);
  if (Status == kOk) {
    FileSink files;
    ExtractEntries(list, files);
  }
}

void LzhArchive::CollectEntries(const FileSpecList& specs, EntryList& list) {
  Start();
  std::int64_t pos = FirstHeaderOffset;
  std::int64_t data_offset = 0;
  HeaderRecord header;  // one record for the whole walk: short reads keep its bytes
  HeaderDetails details;
  while (Status == kOk) {
    if (!ReadHeaderPastDamage(pos, data_offset, header, details)) break;
    const std::string_view stored = details.level == 0 ? std::string_view() : stored_path_.View();
    if (specs.Matches(header.Name()) &&
        !list.Add(header, data_offset, details, whole_path_, stored)) {
      Status = kOutOfMemory;
    }
  }
  // Emptiness is read from Head: a count could wrap, a pointer cannot.
  if (Status == kOk && list.Head == nullptr) Status = kNothingCollected;
}

void LzhArchive::ExtractEntries(EntryList& list, MemberSink& sink) {
  DecodeAhead ahead(*this, list.Head);
  decode_ahead_ = &ahead;
  ExtractEachEntry(list, sink, ahead);
  decode_ahead_ = nullptr;
}

void LzhArchive::ExtractEachEntry(EntryList& list, MemberSink& sink, DecodeAhead& ahead) {
  for (ArchiveEntry* entry = list.Head; entry != nullptr; entry = entry->Next) {
    if (!entry->Selected) continue;
    util::PathString out_name = OutputNameOf(*entry);
    if (!Accept(*entry, out_name)) continue;
    ShowName(*entry, out_name);
    ahead.Reach(*entry);
    DecodeEntry(*entry, sink, out_name);
    // A report may read and clear Status; a stop keeps the member's code.
    const std::uint16_t saved = Status;
    if (!ReportError(*entry, out_name)) {
      Status = saved;
      return;
    }
    Status = kOk;
  }
}

}  // namespace lzh
