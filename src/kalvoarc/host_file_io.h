#pragma once
// Host files as the archive writer's sources and sink: the callbacks of
// lzh::MemberSource and lzh::ArchiveSink over a host handle, every call
// through platform::Host(), so that a test can fail each one.

#include <cstdint>
#include <string>

#include "lzh/archive_writer.h"
#include "platform/host_handle.h"

namespace kalvoarc {

class ProgressLine;

// Any non-zero word: the host error itself travels in the HostFile beside it.
inline constexpr std::uint16_t kHostError = 0xFFFF;

struct HostFile {
  platform::HostHandle handle;
  int error = 0;  // the first failure, as the host calls answer it (minus a HostError)
  // A member being read: the bytes read of it, shown on the progress line
  // after those of the members before it.
  ProgressLine* progress = nullptr;
  std::uint64_t bytes_before = 0;
  std::uint64_t size = 0;
  std::uint64_t read = 0;
};

// The archive being written.
lzh::ArchiveSink SinkOf(HostFile& file);
// A member's file being read, from its start.
lzh::MemberSource SourceOf(HostFile& file);

// Reads up to `capacity` bytes, as lzh::MemberSource::Read.
std::uint32_t ReadHost(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                       std::uint16_t& error);

// `error` is minus a platform::HostError, as the host calls answer.
std::string HostError(const std::string& path, int error);
void Complain(const std::string& what);

}  // namespace kalvoarc
