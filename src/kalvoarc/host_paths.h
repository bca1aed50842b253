#pragma once
// The engine speaks DOS paths in code page 437; kalvoarc takes host paths.
// A host directory is made a drive of its own, so a member can never be
// written outside it (DOS paths cannot leave their drive's directory).

#include <string>
#include <string_view>

#include "platform/host_handle.h"

namespace kalvoarc {

// The archive named on the command line, opened by its host path: "\" in
// a host name is a character, not a separator. Only when no file has that
// exact name is the one name that differs from it in the case of ASCII
// letters alone taken (DOS media copied to a host keep no case). Closed
// when the object goes.
class NamedArchive {
 public:
  NamedArchive() = default;
  NamedArchive(const NamedArchive&) = delete;
  NamedArchive& operator=(const NamedArchive&) = delete;
  ~NamedArchive();
  // The open handle, or no handle with `why` set (the host's reason).
  platform::HostHandle Open(const std::string& host_path, std::string& why);
  // Closes the handle before its time (nothing when none is open).
  void Close();

 private:
  platform::HostHandle handle_;
};

// Sets `dos_path` to a DOS name lent `handle`, so that the engine opens the
// very file kalvoarc holds.
bool MapOpenArchive(platform::HostHandle handle, std::string& dos_path, std::string& error);

// Makes the host directory if needed, maps it to a drive and sets `dos_path`
// to that drive's root. False with `error` set when it cannot be made.
bool MapDestination(const std::string& host_directory, std::string& dos_path, std::string& error);

// Why the host cannot hold a member's output path whole, or empty: a
// component over 255 bytes (the path is UTF-8, as the host takes it), or
// the whole path, below
// a destination of `destination_length` bytes, over 4095 (Linux's NAME_MAX
// and PATH_MAX). `relative` is the DOS path below the destination.
std::string HostPathLimitProblem(std::string_view relative, std::size_t destination_length);
std::string PathTooLongText();

// True when the DOS path names something on the host (found whatever the
// case of its letters, as the file services find names). Asked right
// before the path's file is created, so the create reuses the lookup.
bool DosPathExists(std::string_view dos_path);
bool DosPathIsDirectory(std::string_view dos_path);

}  // namespace kalvoarc
