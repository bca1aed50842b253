#pragma once
// The POSIX host's case rule, as a decision on what the file system says,
// so that it can be checked without mounting one.

#include <cstdint>

namespace platform::posix {

// Whether a Linux directory folds case, from the file system type that
// statfs gives and the directory's casefold attribute (FS_CASEFOLD_FL,
// which ext4 and f2fs set per directory).
bool LinuxDirectoryFoldsCase(std::int64_t file_system_type, bool casefold_attribute);

}  // namespace platform::posix
