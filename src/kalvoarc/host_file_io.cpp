/*
 * Adapts a host handle to the callbacks through which the archive writer reads members and writes
 * the archive. Each callback gets the HostFile as its context pointer, so that object must outlive
 * the sink or source made from it. A failed call answers only kHostError; the host's own error
 * stays in the HostFile, ready for HostError to turn into text.
 */
#include "kalvoarc/host_file_io.h"

#include <algorithm>
#include <cstdio>

#include "kalvoarc/output_text.h"
#include "kalvoarc/progress_line.h"
#include "platform/host_calls.h"
#include "platform/write_all.h"

namespace kalvoarc {
namespace {

void ShowRead(HostFile& file, long done) {
  if (file.progress == nullptr) return;
  file.read += static_cast<std::uint64_t>(done);
  // The cap keeps a file that grew from counting beyond its size: with 1000 bytes before it, size
  // 500 and 600 read, the line gets 1500.
  file.progress->Update(file.bytes_before + std::min(file.read, file.size));
}

std::uint16_t Fail(HostFile& file, int error) {
  if (file.error == 0) file.error = error;
  return kHostError;
}

std::uint16_t WriteHost(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& file = *static_cast<HostFile*>(context);
  const int result = platform::WriteAllToHost(file.handle, bytes, count);
  return result < 0 ? Fail(file, result) : 0;
}

std::uint16_t SeekHost(void* context, std::uint64_t position) {
  auto& file = *static_cast<HostFile*>(context);
  const long long result = platform::Host().Seek(file.handle, static_cast<long long>(position),
                                                 platform::SeekOrigin::kStart);
  return result < 0 ? Fail(file, static_cast<int>(result)) : 0;
}

// A member packed again from its start (stored after all) is read anew.
std::uint16_t RewindHost(void* context) {
  // Otherwise the second pass would add to the first one's count.
  static_cast<HostFile*>(context)->read = 0;
  return SeekHost(context, 0);
}

}  // namespace

std::uint32_t ReadHost(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                       std::uint16_t& error) {
  auto& file = *static_cast<HostFile*>(context);
  for (;;) {
    const long done = platform::Host().Read(file.handle, buffer, capacity);
    if (done >= 0) {
      ShowRead(file, done);
      return static_cast<std::uint32_t>(done);
    }
    // An interrupted read is tried again. Other failures set `error` and return 0; a read of 0
    // bytes also returns 0 but leaves `error` untouched.
    if (!platform::FailedWith(done, platform::HostError::kInterrupted)) {
      error = Fail(file, static_cast<int>(done));
      return 0;
    }
  }
}

lzh::ArchiveSink SinkOf(HostFile& file) { return {&WriteHost, &SeekHost, &file}; }

lzh::MemberSource SourceOf(HostFile& file) { return {&ReadHost, &RewindHost, &file}; }

std::string HostError(const std::string& path, int error) {
  return ShownHostName(path) + ": " + platform::HostErrorText(platform::HostErrorOf(error));
}

void Complain(const std::string& what) { std::fprintf(stderr, "kalvoarc: %s\n", what.c_str()); }

}  // namespace kalvoarc
