#include "lzh/written_files.h"

#include <algorithm>

#include "platform/memory.h"

namespace lzh {
namespace {

char FoldedAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameDosName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldedAscii(x) == FoldedAscii(y); });
}

}  // namespace

WrittenFiles::~WrittenFiles() {
  platform::Delete(spare_);
  while (head_ != nullptr) {
    Written* const next = head_->next;
    platform::Delete(head_);
    head_ = next;
  }
}

bool WrittenFiles::Reserve() {
  if (spare_ == nullptr) spare_ = platform::New<Written>();
  return spare_ != nullptr;
}

void WrittenFiles::Add(std::string_view output_name, const ArchiveEntry& entry) {
  if (spare_ == nullptr) return;  // Reserve failed and was answered
  spare_->name = output_name;
  spare_->entry = &entry;
  spare_->next = head_;
  head_ = spare_;
  spare_ = nullptr;
}

// A linear walk: it is asked only for a name that was cut, which is rare.
const ArchiveEntry* WrittenFiles::WriterOf(std::string_view output_name) const {
  for (const Written* written = head_; written != nullptr; written = written->next) {
    if (SameDosName(written->name.View(), output_name)) return written->entry;
  }
  return nullptr;
}

}  // namespace lzh
