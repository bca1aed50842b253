#include "support/test_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/host_calls.h"

namespace test_support {

#ifdef _WIN32
void SetEnvironment(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}
// An empty value removes the variable on Windows.
void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }
std::tm LocalTimeOf(std::time_t moment) {
  std::tm local{};
  ::localtime_s(&local, &moment);
  return local;
}
unsigned OwnUserId() { return 0; }
unsigned OwnGroupId() { return 0; }
bool MakeFifo(const std::string& /*path*/) { return false; }
#else
void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}
void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }
std::tm LocalTimeOf(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}
unsigned OwnUserId() { return ::geteuid(); }
unsigned OwnGroupId() { return ::getegid(); }
bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
#endif

std::tm LocalModificationTime(const std::string& path) {
  platform::FileStatus status;
  if (platform::RealHostCalls().Stat(path.c_str(), status) != 0) return std::tm{};
  return LocalTimeOf(static_cast<std::time_t>(status.modified_seconds));
}

std::string MakeFreshDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / (prefix + std::to_string(random() % 1000000000000ULL));
    // create_directory answers false for a name that exists: try another.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      const fs::path physical = fs::canonical(candidate, error);
      return error ? candidate.string() : physical.string();
    }
    if (error) return {};
  }
  return {};
}

}  // namespace test_support
