#include "platform/write_all.h"

#include <unistd.h>

namespace platform {

int WriteAll(int handle, const void* bytes, std::size_t count) {
  const int saved_errno = errno;  // a signal handler's caller may be reading it
  const int result = WriteAllWith(
      [handle](const void* at, std::size_t left) -> long {
        const ssize_t moved = ::write(handle, at, left);
        return moved < 0 ? -errno : static_cast<long>(moved);
      },
      bytes, count);
  errno = saved_errno;
  return result;
}

}  // namespace platform
