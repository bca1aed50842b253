#pragma once
// Drive mappings from a DOSBox configuration file: the "mount" lines of its
// [autoexec] section, which retro users already keep their DOS drives in.
// Only plain directory mounts map a drive; a CD-ROM, an image (imgmount or
// -t iso) or an overlay is not a directory Kalvor can be installed into, and
// such a letter carries the reason instead.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace installer {

struct DosboxMount {
  std::string directory;  // the host directory, "~" expanded; empty when refused
  std::string refusal;    // why the mount maps no directory, or empty
  unsigned line = 0;      // the mount's line in the file, from 1
};

// Drives A to Z, at 0 to 25.
using DosboxDrives = std::array<std::optional<DosboxMount>, 26>;

// The mounts in `text`, as DOSBox would make them when it runs the
// [autoexec] section: a letter mounted twice keeps its first mount (DOSBox
// refuses the second) unless "mount -u" released it in between. `home`
// replaces a leading "~"; relative paths stay relative, resolved later from
// the working directory as DOSBox resolves them.
DosboxDrives ParseDosboxConf(std::string_view text, std::string_view home);

// Reads and parses the file; false with `error` set ("cannot read FILE:
// reason") when it cannot be read.
bool ReadDosboxConf(const std::string& path, std::string_view home, DosboxDrives& drives,
                    std::string& error);

}  // namespace installer
