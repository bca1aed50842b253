#include "kalvoarc/output_text.h"

#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/status.h"
#include "util/cp437.h"
#include "util/shown_name.h"

namespace kalvoarc {

void PrintError(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "kalvoarc: %s: %s\n", util::ShownHostName(what).c_str(), why.c_str());
}

std::string StatusText(std::uint16_t status) {
  const std::string_view message = platform::StatusMessage(status);
  // The engine seeks in the archive, which a pipe cannot do.
  if (status == platform::kSeekError)
    return "seek error: the archive must be a file, not a pipe or FIFO";
  if (!message.empty()) return std::string(message);
  return "I/O error " + std::to_string(status);
}

std::string MemberFailureText(std::uint16_t status, const lzh::LzhArchive& arc,
                              const lzh::ArchiveEntry& entry) {
  // Which method the member was written with is what a reader needs to
  // know when it cannot be decoded.
  const std::string method = util::Cp437AsUtf8(entry.Header.Method());
  if (status == lzh::kUnknownMethod) return method + ": not supported";
  if (status == lzh::kDamagedData) return method + ": damaged data";
  if (status == lzh::kShortRead) return "the archive ends inside this member's data";
  const auto message = lzh::ErrorMessage(status, arc, entry);
  std::string text = message.Empty() ? StatusText(status) : util::Cp437AsUtf8(message.View());
  return WithReason(std::move(text), status, arc.GetStatusReason());
}

std::string WithReason(std::string text, std::uint16_t status, int reason) {
  const std::string why = platform::ReasonBeyond(status, reason);
  if (!why.empty()) text.append(": ").append(why);
  return text;
}

std::string WalkFailureText(std::uint16_t status, std::int64_t offset) {
  const std::string where = "the header walk stopped at offset " + std::to_string(offset) + ": ";
  if (status == lzh::kShortRead) {
    // An archive without an end marker is read whole: this one was cut.
    return where + "the archive ends inside a member (cut short)";
  }
  return where + StatusText(status);
}

std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

}  // namespace kalvoarc
