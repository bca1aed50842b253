#include "lzh/archive/written_files.h"

#include "util/text.h"

namespace lzh {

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
      [&](const Written& written) { return util::EqualFolded(written.name.View(), output_name); });
  return found != nullptr ? found->entry : nullptr;
}

}  // namespace lzh
