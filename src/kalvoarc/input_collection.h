#pragma once
// c, a and u: the host files, directories and links named on the command
// line, walked in sorted order, each with its stored path and the metadata
// its header level stores. Every refusal happens here, before anything is
// written.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kalvoarc/stored_names.h"
#include "lzh/archive_writer.h"
#include "platform/host_calls.h"
#include "util/dos_time.h"

namespace kalvoarc {

struct InputMember {
  std::string host_path;
  lzh::MemberKind kind = lzh::MemberKind::kFile;
  bool linked = false;      // a file reached through a link the walk followed (level 0)
  std::string stored_path;  // as the header level stores it, "\" between components
  std::string link_target;  // a symbolic link's
  std::uint64_t size = 0;   // a file's, when it was walked
  util::DosStamp stamp;
  std::uint32_t unix_time = 0;  // capped by SOURCE_DATE_EPOCH, as stored
  std::uint16_t unix_mode = 0;  // with its type bits
  std::uint16_t uid = 0;
  std::uint16_t gid = 0;
};

// SOURCE_DATE_EPOCH, when set to a number: no stored time is later than it.
std::optional<std::time_t> SourceDateEpoch();

class InputCollector {
 public:
  // `archive`: the identity of the archive being replaced, never a member
  // of itself; null when there is none.
  InputCollector(const NameRules& rules, const platform::FileIdentity* archive);

  // Adds every input; false after an error, already reported. An input
  // list that gives no member at all is refused: an archive of no member
  // is one the readers cannot open.
  bool CollectAll(const std::vector<std::string>& inputs);

  std::vector<InputMember> members;

 private:
  bool Collect(const std::string& path, bool top);
  bool CollectDirectory(const std::string& path, const platform::FileStatus& info);
  bool AddLink(const std::string& path, const platform::FileStatus& info);
  bool AddFile(const std::string& path, const platform::FileStatus& info, bool linked);
  bool Name(InputMember& member);
  void SetTimes(InputMember& member, const platform::FileStatus& info);
  bool StoredPathsDiffer() const;

  NameRules rules_;
  const platform::FileIdentity* archive_;
  std::optional<std::time_t> epoch_;
};

}  // namespace kalvoarc
