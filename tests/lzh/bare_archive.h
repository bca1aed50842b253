#pragma once
// Helpers for the engine's tests: an archive object without a file, and one
// opened on bytes written to a temporary drive.
#include <string>
#include <string_view>

#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_drive.h"

namespace lzh_test {

// An archive object with no archive open, for the operations that do not
// read one (options, hooks, output paths, the reporter).
class BareArchive : public lzh::LzhArchive {
 public:
  BareArchive() = default;
};

using ArchivePtr = platform::Owned<lzh::LzhArchive>;
using SpecsPtr = platform::Owned<lzh::FileSpecList>;

// Writes `bytes` as ARCHIVE.LZH on the drive and opens it; null (with the
// reason in ArcError) when Init refuses it.
inline ArchivePtr OpenArchive(const test_support::TempDrive& drive, std::string_view bytes) {
  drive.WriteFile("ARCHIVE.LZH", bytes);
  platform::TakeIoResult();  // no earlier test's pending error may leak in
  return ArchivePtr(lzh::LzhArchive::Init(drive.Dos("ARCHIVE.LZH")));
}

inline SpecsPtr NoSpecs() { return SpecsPtr(lzh::FileSpecList::Init()); }

}  // namespace lzh_test
