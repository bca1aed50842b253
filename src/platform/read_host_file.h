#pragma once
// A small host file read whole, through Host() so that a test can fail it:
// for the configuration files a program is pointed at.

#include <cstddef>
#include <string>

#include "platform/host_calls.h"

namespace platform {

// Answered for a name that is no regular file: a FIFO, a device, a socket
// or a directory, none of which is read.
inline constexpr int kNotARegularFile = 1;

// Reads the file at `path` into `contents`. Answers 0, kNotARegularFile
// (with what stands there in `found`, when given), or minus a HostError:
// the open's or read's, or kTooLarge for a file over `limit` bytes. The
// open never waits: a FIFO without a writer cannot hold the program.
int ReadHostFile(const std::string& path, std::string& contents, std::size_t limit,
                 EntryKind* found = nullptr);

}  // namespace platform
