#include "platform/host_path.h"

namespace platform {

constexpr HostPathStyle kHostPathStyle{'/', '/', true};

std::size_t HostRootLength(std::string_view path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

}  // namespace platform
