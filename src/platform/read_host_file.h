#pragma once
// A small host file read whole, through Host() so that a test can fail it:
// for the configuration files a program is pointed at.

#include <cstddef>
#include <string>

namespace platform {

// Reads the file at `path` into `contents`. Answers 0, or minus an <cerrno>
// code: the open's or read's, or EFBIG for a file over `limit` bytes.
int ReadHostFile(const std::string& path, std::string& contents, std::size_t limit);

}  // namespace platform
