#include "lzh/written_files.h"

#include <algorithm>

namespace lzh {
namespace {

char FoldedAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameDosName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldedAscii(x) == FoldedAscii(y); });
}

}  // namespace

bool WrittenFiles::Reserve() {
  reserved_ = written_.Reserve();
  return reserved_;
}

void WrittenFiles::Add(std::string_view output_name, const ArchiveEntry& entry) {
  if (!reserved_) return;  // Reserve failed and was answered
  Written& written = written_.Make();
  written.name = output_name;
  written.entry = &entry;
  reserved_ = false;
}

// A linear walk: it is asked only for a name that was cut, which is rare.
const ArchiveEntry* WrittenFiles::WriterOf(std::string_view output_name) const {
  const Written* found = written_.FindNewestFirst(
      [&](const Written& written) { return SameDosName(written.name.View(), output_name); });
  return found != nullptr ? found->entry : nullptr;
}

}  // namespace lzh
