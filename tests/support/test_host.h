#pragma once
// What the tests' own set-up needs of the host, on POSIX and on Windows:
// environment variables, a fresh private directory, local time.

#include <ctime>
#include <string>

namespace test_support {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
// A new directory under the host's temporary directory, its name starting
// with `prefix`; empty when none can be made.
std::string MakeFreshDirectory(const std::string& prefix);
std::tm LocalTimeOf(std::time_t moment);
// The local time of the file's modification; all zeros when it cannot be
// read.
std::tm LocalModificationTime(const std::string& path);
// The user and group running the tests (0 on a host without numbers).
unsigned OwnUserId();
unsigned OwnGroupId();
// Makes a FIFO at `path`; false on a host without them (Windows), where
// the tests that need one skip.
bool MakeFifo(const std::string& path);

}  // namespace test_support
