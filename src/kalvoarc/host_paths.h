#pragma once
// The engine speaks DOS paths in code page 437; kalvoarc takes host paths.
// A host directory is made a drive of its own, so a member can never be
// written outside it (DOS paths cannot leave their drive's directory).

#include <string>
#include <string_view>

namespace kalvoarc {

// Maps the archive's directory to a drive and sets `dos_path` to the
// archive's DOS name on it. False with `error` set when the directory does
// not exist or the name has no code page 437 form or is too long.
bool MapArchivePath(const std::string& host_path, std::string& dos_path, std::string& error);

// Makes the host directory if needed, maps it to a drive and sets `dos_path`
// to that drive's root. False with `error` set when it cannot be made.
bool MapDestination(const std::string& host_directory, std::string& dos_path, std::string& error);

// True when the DOS path names something on the host (found whatever the
// case of its letters, as the file services find names).
bool DosPathExists(std::string_view dos_path);
bool DosPathIsDirectory(std::string_view dos_path);
// True when the host path names a directory (through links).
bool IsHostDirectory(const std::string& path);

}  // namespace kalvoarc
