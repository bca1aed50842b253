#include "platform/write_all.h"

#include "platform/host_calls.h"

namespace platform {

int WriteAll(HostHandle handle, const void* bytes, std::size_t count) {
  return WriteAllWith(
      [handle](const void* at, std::size_t left) -> long {
        // The real host's, not a test's: signal handlers write through here.
        return RealHostCalls().Write(handle, at, left);
      },
      bytes, count);
}

}  // namespace platform
