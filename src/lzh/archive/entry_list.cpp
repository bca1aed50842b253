// The list of collected members: entries made in blocks, each with its long
// path and comment, when it has them, in one block of its own.
#include <algorithm>

#include "lzh/archive.h"
#include "platform/memory.h"

namespace lzh {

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

bool EntryList::Add(const HeaderRecord& header, std::int64_t data_offset,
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

}  // namespace lzh
