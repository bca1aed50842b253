#pragma once
// The words kalvoarc prints: names in UTF-8, errors on standard error with
// the program's name, and why a member or the header walk failed.

#include <cstdint>
#include <string>
#include <string_view>

#include "lzh/archive.h"
#include "util/shown_name.h"

namespace kalvoarc {

// "kalvoarc: WHAT: WHY" on standard error, WHAT made visible.
void PrintError(const std::string& what, const std::string& why);
// A host name as it may reach a terminal (util::ShownHostName).
inline std::string ShownHostName(std::string_view name) { return util::ShownHostName(name); }
// What a status word means, in the engine's words where it has them.
std::string StatusText(std::uint16_t status);
// `text`, then ": " and the words of the reason that `status` failed for,
// when they add something (platform::ReasonBeyond): how both programs
// carry the host's reason.
std::string WithReason(std::string text, std::uint16_t status, int reason);
// Why one member failed.
std::string MemberFailureText(std::uint16_t status, const lzh::LzhArchive& arc,
                              const lzh::ArchiveEntry& entry);
// Why the walk over the headers stopped at `offset`.
std::string WalkFailureText(std::uint16_t status, std::int64_t offset);
// `text` with the ASCII letters in upper case, as DOS compares names.
std::string FoldedAscii(std::string_view text);

}  // namespace kalvoarc
