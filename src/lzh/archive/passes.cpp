// The entry list and the two passes of an extraction: collect every wanted
// member, then decode them into the pass's sink, so that a damaged header anywhere stops the job
// before any file is written.
#include <algorithm>

#include "lzh/archive.h"
#include "lzh/archive/decode_ahead.h"
#include "lzh/filespec.h"

namespace lzh {
namespace {

// Option bits that every extraction starts without; nothing reads them.
constexpr std::uint16_t kPassOptionsCleared = 0x0300;

}  // namespace

EntryList::~EntryList() {
  // Most lists own no texts: a list of thousands is then not walked again.
  for (ArchiveEntry* entry = Head; entry != nullptr && owned_texts_ > 0; entry = entry->Next) {
    if (entry->Texts != nullptr) --owned_texts_;
    platform::Release(entry->Texts);
  }
  entries_.Clear();
  Head = nullptr;
  Tail = nullptr;
  Count = 0;
}

bool EntryList::Add(const HeaderRecord& header, std::int32_t data_offset,
                    const HeaderDetails& details, std::string_view whole_name,
                    std::string_view stored_path) {
  // Only a path longer than the record's, a comment, or a stored path that
  // reads otherwise than the path, costs memory of its own: one block.
  const std::string_view long_name = details.name_cut && whole_name.size() > header.Name().size()
                                         ? whole_name
                                         : std::string_view();
  const std::string_view comment = details.comment.View();
  const std::string_view path = long_name.empty() ? header.Name() : long_name;
  const std::string_view stored = stored_path == path ? std::string_view() : stored_path;
  char* texts = nullptr;
  if (!long_name.empty() || !comment.empty() || !stored.empty()) {
    texts =
        static_cast<char*>(platform::Allocate(long_name.size() + comment.size() + stored.size()));
    if (texts == nullptr) return false;
    char* const after_name = std::copy(long_name.begin(), long_name.end(), texts);
    std::copy(stored.begin(), stored.end(), std::copy(comment.begin(), comment.end(), after_name));
  }
  if (!entries_.Reserve()) {
    platform::Release(texts);
    return false;
  }
  ArchiveEntry* const entry = &entries_.Make();
  if (texts != nullptr) ++owned_texts_;
  entry->Texts = texts;
  entry->LongNameLength = static_cast<std::uint16_t>(long_name.size());
  entry->CommentLength = static_cast<std::uint8_t>(comment.size());
  entry->StoredPathLength = static_cast<std::uint16_t>(stored.size());
  entry->Header = header;
  entry->Details = details;
  entry->DataOffset = data_offset;
  if (Head == nullptr) {
    Head = entry;
  } else {
    Tail->Next = entry;
  }
  Tail = entry;
  ++Count;
  return true;
}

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
  std::int32_t pos = FirstHeaderOffset;
  std::int32_t data_offset = 0;
  HeaderRecord header;  // one record for the whole walk: short reads keep its bytes
  HeaderDetails details;
  while (Status == kOk) {
    if (!ReadHeader(pos, data_offset, header, details)) break;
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
