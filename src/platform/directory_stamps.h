#pragma once
// What a tool restores on a directory that an archive's entry made, once
// the directory holds everything it will hold: written into later, it would
// take a new stamp, and without write permission it could not be filled.
#include <optional>
#include <string_view>

namespace platform {

// Gives the directory at `dos_path` the modification time `seconds` (since
// 1970, UTC) and the permission bits `permissions`, each when given.
// Below `base_dos_directory` the link rule of CreateBelow holds, and a link
// at the name itself is refused as well (5); so is anything but a directory.
void RestoreDirectoryBelow(std::string_view dos_path, std::string_view base_dos_directory,
                           std::optional<long long> seconds, std::optional<unsigned> permissions);

}  // namespace platform
