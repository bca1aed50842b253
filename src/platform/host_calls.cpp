#include "platform/host_calls.h"

namespace platform {
namespace {

HostCalls* installed_calls = nullptr;

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

HostCalls& Host() { return installed_calls != nullptr ? *installed_calls : RealHostCalls(); }

void SetHostCalls(HostCalls* calls) { installed_calls = calls; }

}  // namespace platform
