/*
 * Restores a directory's time and permissions through one open handle, so that what was checked to
 * be a directory is what gets changed, even if its name is replaced meanwhile. RestoreCode
 * resolves, checks and opens the path, then RestoreOpened works on the handle alone. The first
 * failure ends the work, and its code, or 0, goes to StoreIoResult.
 */
#include "platform/directory_stamps.h"

#include "platform/file_services_internal.h"
#include "platform/files.h"
#include "platform/host_calls.h"
#include "platform/status.h"

namespace platform {
namespace {

using internal::DosErrorFor;
using internal::HostOperation;

std::uint16_t RestoreOpened(int handle, std::optional<long long> seconds,
                            std::optional<unsigned> permissions) {
  FileStatus status;
  if (const int result = Host().HandleStatus(handle, status); result < 0) {
    return DosErrorFor(-result, HostOperation::kSetTime);
  }
  if (status.kind != EntryKind::kDirectory) {
    return internal::Refusal(kAccessDenied, kReasonNotAFile);
  }
  // A failure here returns before the permissions are touched; a time already set stays when they
  // fail.
  if (seconds) {
    if (const int result = Host().SetFileTime(handle, *seconds); result < 0) {
      return DosErrorFor(-result, HostOperation::kSetTime);
    }
  }
  if (!permissions) return 0;
  const int result = Host().SetPermissions(handle, *permissions);
  return result < 0 ? DosErrorFor(-result, HostOperation::kSetTime) : 0;
}

std::uint16_t RestoreCode(std::string_view dos_path, std::string_view base,
                          std::optional<long long> seconds, std::optional<unsigned> permissions) {
  internal::ResolvedPath resolved;
  if (const std::uint16_t code = internal::Resolve(dos_path, resolved)) return code;
  // With base C:\OUT and path C:\OUT\A\B the depth is 1, so only A is checked for a link; B is
  // left to the open. A base that does not hold the path gives 0, and the check starts at the
  // first component.
  const std::size_t depth = internal::DepthOfBase(resolved, base);
  if (const std::uint16_t code = internal::RefuseLinkedDirectories(resolved, depth)) return code;
  // Never waits on a FIFO put at the name; a link there fails the open.
  OpenIntent intent;
  intent.no_follow = true;
  intent.no_wait = true;
  const int handle = Host().Open(resolved.host.c_str(), intent);
  if (handle < 0) return DosErrorFor(-handle, HostOperation::kOpen);
  const std::uint16_t code = RestoreOpened(handle, seconds, permissions);
  Host().Close(handle);
  return code;
}

}  // namespace

void RestoreDirectoryBelow(std::string_view dos_path, std::string_view base_dos_directory,
                           std::optional<long long> seconds, std::optional<unsigned> permissions) {
  internal::StoreIoResult(RestoreCode(dos_path, base_dos_directory, seconds, permissions));
}

}  // namespace platform
