/*
 * Compares file identities and switches what Host() returns.
 */
#include "platform/host_calls.h"

namespace platform {

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

void SetHostCalls(HostCalls* calls) {
  // Only the pointer is kept; `calls` must outlive its installation.
  internal::installed_host_calls = calls != nullptr ? calls : &RealHostCalls();
}

}  // namespace platform
