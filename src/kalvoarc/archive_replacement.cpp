#include "kalvoarc/archive_replacement.h"

#include <chrono>
#include <cstdint>

#include "kalvoarc/output_text.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"
#include "platform/write_all.h"

namespace kalvoarc {
namespace {

// Makes a file of a new name beside `archive`, so that the rename cannot
// cross file systems: its handle, or the host's error.
platform::HostOpened CreateTemporary(const std::string& archive, std::string& temporary,
                                     platform::Sharing sharing = platform::Sharing::kUserDefaults) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  platform::OpenIntent intent{platform::OpenIntent::Access::kWrite,
                              platform::OpenIntent::Creation::kCreateExclusive};
  intent.sharing = sharing;
  platform::HostOpened result = platform::HostOpened::Failure(platform::HostError::kExists);
  for (int attempt = 0; attempt < 100 && platform::FailedWith(result, platform::HostError::kExists);
       ++attempt) {
    temporary = archive + '.';
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      temporary += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    result = platform::Host().Open(temporary.c_str(), intent);
  }
  return result;
}

// The temporary file, made with the signals held so that none can fall
// between the create and its registration and leave it behind.
platform::HostOpened CreateRegistered(const std::string& beside, std::string& temporary,
                                      platform::Sharing sharing) {
  const platform::SignalsHeld held;
  const platform::HostOpened made = CreateTemporary(beside, temporary, sharing);
  if (made.Succeeded()) platform::RemoveOnSignal(temporary, ShownHostName(temporary));
  return made;
}

// The content, then on the disk before the rename: after a crash the old
// archive or the whole new one is there, never a name with nothing
// written behind it.
bool WriteAndSync(const std::string& shown, ArchiveContent content, void* context,
                  HostFile& archive) {
  if (!content(context, archive)) return false;
  if (const int result = platform::Host().Sync(archive.handle); result < 0) {
    Complain(HostError(shown, result));
    return false;
  }
  return true;
}

bool PutInPlace(const Replacement& replacement, const std::string& temporary) {
  const char* to = replacement.archive.c_str();
  const bool free_name_only = replacement.existing == nullptr && !replacement.replace_any;
  const int renamed = free_name_only ? platform::Host().RenameNoReplace(temporary.c_str(), to)
                                     : platform::Host().Rename(temporary.c_str(), to);
  if (platform::FailedWith(renamed, platform::HostError::kExists)) {
    Complain(ShownHostName(replacement.archive) + ": appeared while the archive was written; kept" +
             (replacement.create_only ? " (use -f to replace it)" : " (run again to update it)"));
    return false;
  }
  if (renamed < 0) {
    Complain(HostError(replacement.archive, renamed));
    return false;
  }
  return true;
}

// Copies the file at `path` to standard output; false after an error,
// already reported. The file is gone from its directory once open.
bool CopyToStandardOutput(const std::string& path) {
  const platform::HostOpened opened = platform::Host().Open(path.c_str(), platform::OpenIntent{});
  if (const int removed = platform::Host().Unlink(path.c_str()); removed < 0) {
    Complain("warning: " + HostError(path, removed) + " (the archive's temporary file is left)");
  }
  if (!opened.Succeeded()) {
    Complain(HostError("the archive's temporary file", platform::HostFailure(opened.error)));
    return false;
  }
  const platform::HostHandle handle = opened.handle;
  static std::uint8_t block[65536];
  HostFile file;
  file.handle = handle;
  std::uint16_t error = 0;
  int written = 0;
  for (std::uint32_t got; written == 0 && (got = ReadHost(&file, block, sizeof block, error)) > 0;)
    written = platform::WriteAll(platform::StandardOutput(), block, got);
  platform::Host().Close(handle);
  if (error != 0) Complain(HostError("the archive's temporary file", file.error));
  if (written < 0) Complain(HostError("standard output", written));
  return error == 0 && written == 0;
}

}  // namespace

bool ReplaceArchive(const Replacement& replacement, ArchiveContent content, void* context) {
  std::string temporary;
  HostFile archive;
  const platform::HostOpened made =
      CreateRegistered(replacement.archive, temporary, platform::Sharing::kUserDefaults);
  if (!made.Succeeded()) {
    Complain(HostError(replacement.archive, platform::HostFailure(made.error)));
    return false;
  }
  archive.handle = made.handle;
  bool written = true;
  // The replaced archive's readers keep their access, and nobody gains one.
  if (replacement.existing != nullptr && replacement.existing->kind == platform::EntryKind::kFile) {
    if (const int result =
            platform::Host().SetPermissions(archive.handle, replacement.existing->permissions);
        result < 0) {
      Complain(HostError(replacement.archive, result));
      written = false;
    }
  }
  written = written && WriteAndSync(replacement.archive, content, context, archive);
  if (const int closed = platform::Host().Close(archive.handle); closed < 0 && written) {
    Complain(HostError(replacement.archive, closed));
    written = false;
  }
  // The old archive is only read: closed, it is still whole at its name
  // should the rename fail.
  if (written && replacement.release != nullptr) replacement.release(replacement.release_context);
  written = written && PutInPlace(replacement, temporary);
  if (!written) platform::Host().Unlink(temporary.c_str());
  platform::KeepOnSignal();
  return written;
}

bool WriteToStandardOutput(ArchiveContent content, void* context) {
  const char* tmpdir = platform::EnvironmentValue("TMPDIR");
  const std::string directory = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  std::string temporary;
  HostFile archive;
  const platform::HostOpened made = CreateRegistered(platform::JoinHostPath(directory, "kalvoarc"),
                                                     temporary, platform::Sharing::kOwnerOnly);
  if (!made.Succeeded()) {
    Complain(HostError("a temporary file in " + directory, platform::HostFailure(made.error)));
    return false;
  }
  archive.handle = made.handle;
  bool written = content(context, archive);
  if (const int closed = platform::Host().Close(archive.handle); closed < 0 && written) {
    Complain(HostError(temporary, closed));
    written = false;
  }
  if (!written) {
    platform::Host().Unlink(temporary.c_str());
    platform::KeepOnSignal();
    return false;
  }
  const bool copied = CopyToStandardOutput(temporary);  // removes the file's name first
  platform::KeepOnSignal();
  return copied;
}

}  // namespace kalvoarc
