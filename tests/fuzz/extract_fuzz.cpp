// A whole extraction of arbitrary archive bytes into T:\DEST. The first
// input byte chooses the options: bit 0 keeps member directories, bit 1
// installs the engine's own error reporter (which goes on after a failed
// member), bit 2 none at all (the first failure stops), bit 3 a progress
// hook that aborts the third call, bit 4 plants links (to a file, a missing
// name and a directory outside the drive), a hard link to the archive and a
// directory in the destination first, bit 5 extracts into the drive's root,
// beside the archive, so that a member can be named like it. The rest is
// the archive. Afterwards nothing outside the drive may have changed, the
// archive must be unchanged, nothing may exist outside the destination
// (with bit 5, the drive) and nothing may be left allocated.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

using platform::Owned;

constexpr std::uint8_t kKeepDirsBit = 0x01;
constexpr std::uint8_t kStandardReporterBit = 0x02;
constexpr std::uint8_t kNoReporterBit = 0x04;
constexpr std::uint8_t kAbortingProgressBit = 0x08;
constexpr std::uint8_t kPlantBit = 0x10;
constexpr std::uint8_t kIntoTheRootBit = 0x20;
constexpr std::string_view kDriveRoot = "T:\\";

int progress_calls = 0;

bool GoOn(lzh::ArchiveEntry&, util::String79, lzh::LzhArchive& arc) {
  arc.GetAndClearStatus();
  return true;
}

bool AbortThirdCall(lzh::LzhArchive&, std::int32_t written, std::int32_t total) {
  fuzz::Require(written >= 0, "a negative byte count reached the progress hook");
  static_cast<void>(total);
  return ++progress_calls != 3;
}

bool CountProgress(lzh::LzhArchive&, std::int32_t written, std::int32_t) {
  fuzz::Require(written >= 0, "a negative byte count reached the progress hook");
  ++progress_calls;
  return true;
}

void Extract(lzh::LzhArchive& arc, std::uint8_t options) {
  Owned<lzh::FileSpecList> specs(lzh::FileSpecList::Init());
  fuzz::Require(specs != nullptr, "no memory for an empty filter");
  if ((options & kKeepDirsBit) != 0) arc.SetOptions(lzh::KeepDirs);
  if ((options & kNoReporterBit) != 0) {
    arc.SetErrorHook(nullptr);
  } else if ((options & kStandardReporterBit) != 0) {
    arc.SetErrorHook(lzh::StandardErrorReporter);
  } else {
    arc.SetErrorHook(GoOn);
  }
  arc.SetProgressHook((options & kAbortingProgressBit) != 0 ? AbortThirdCall : CountProgress);
  arc.SetDestDir((options & kIntoTheRootBit) != 0 ? kDriveRoot
                                                  : fuzz::ScratchDrive::kDestinationDosName);
  progress_calls = 0;
  arc.Extract(*specs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static platform::Screen screen;  // the reporter's messages land here
  platform::SetConsole(&screen);
  fuzz::ScratchDrive& drive = fuzz::ScratchDrive::Get();
  drive.Prepare(data + 1, size - 1);
  if ((data[0] & kPlantBit) != 0) drive.PlantInDestination();
  const std::int64_t outstanding = platform::OutstandingAllocations();
  {
    Owned<lzh::LzhArchive> arc(lzh::LzhArchive::Init(fuzz::ScratchDrive::kArchiveDosName));
    if (arc != nullptr) Extract(*arc, data[0]);
  }
  fuzz::Require(platform::OutstandingAllocations() == outstanding, "the extraction leaked a block");
  if ((data[0] & kIntoTheRootBit) != 0) {
    drive.RequireOutsideUntouched();
  } else {
    drive.RequireNothingOutsideDestination();
  }
  platform::TakeIoResult();
  platform::SetConsole(nullptr);
  return 0;
}
