// l: the members' headers as a table, walked whole so that each pattern can
// be checked against every member and a damaged walk can say where it
// stopped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "kalvoarc/commands.h"
#include "kalvoarc/json_list.h"
#include "kalvoarc/member_names.h"
#include "kalvoarc/open_archive.h"
#include "kalvoarc/output_text.h"
#include "lzh/archive.h"
#include "lzh/codecs/method_table.h"
#include "platform/clock.h"
#include "util/cp437.h"
#include "util/dos_time.h"

namespace kalvoarc {
namespace {

// The two size columns are kSizeWidth wide unless a size needs more; the
// rest of the rule follows them.
constexpr int kSizeWidth = 10;
constexpr const char* kListRuleAfterSizes = " ------ ---------- --------  ----";
constexpr const char* kVerboseRule = "  ------ ---- -- -------";

// The system the header names, as archivers list it; "-" for a level-0
// header without an extension area.
const char* OsName(const lzh::EntryDetails& details) {
  switch (details.os_id) {
    case 0:
      return details.level == 0 ? "-" : "generic";
    case 'M':
      return "MS-DOS";
    case '2':
      return "OS/2";
    case '9':
      return "OS-9";
    case 'K':
      return "OS-9/68k";
    case '3':
      return "OS/386";
    case 'H':
      return "Human68k";
    case 'U':
      return "Unix";
    case 'C':
      return "CP/M";
    case 'F':
      return "FLEX";
    case 'm':
      return "Mac";
    case 'R':
      return "Runser";
    case 'T':
      return "TownsOS";
    case 'X':
      return "XOSK";
    case 'A':
      return "Amiga";
    case 'a':
      return "Atari";
    case 'w':
    case 'W':
      return "Windows";
    case 'J':
      return "Java";
    default:
      return "?";
  }
}

// The method as the method table names it; a name no archiver writes, as
// stored (up to a 0 byte, which ends the column).
std::string_view MethodText(const lzh::HeaderRecord& header) {
  const lzh::MethodRow* const row = lzh::FindMethod(header.Method());
  return row != nullptr ? row->name : header.Method();
}

// "YYYY-MM-DD HH:MM:SS", or a placeholder of the same width for fields that
// no DOS clock could have written.
std::string DateText(std::uint16_t date, std::uint16_t time) {
  const util::DosDateTime moment = util::UnpackDosStamp({time, date});
  if (!util::IsValidDosDateTime(moment)) return "invalid date       ";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.year, moment.month,
                moment.day, moment.hour, moment.minute, moment.second);
  return text;
}

// The member's modification time as x restores it (StoredTimeSourceOf), in
// local time: a DOS stamp as stored, a Unix or Windows time as the host's
// clock shows it.
std::string TimeText(const lzh::ArchiveEntry& entry) {
  const lzh::HeaderRecord& h = entry.Header;
  if (lzh::StoredTimeSourceOf(entry.Details) == lzh::StoredTimeSource::kDos) {
    return DateText(h.FileDate(), h.FileTime());
  }
  const std::optional<long long> seconds = lzh::StoredModificationSeconds(entry);
  const auto moment = static_cast<std::time_t>(seconds.value_or(0));
  std::tm fields{};
  if (!seconds || !platform::LocalTime(moment, fields)) return "invalid date       ";
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

// The packed size as a share of the original, as other archivers list it.
std::string RatioText(std::uint64_t original, std::uint64_t packed) {
  if (original == 0) return "     -";
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%",
                100.0 * static_cast<double>(packed) / static_cast<double>(original));
  return text;
}

// The rule under the heading and above the totals, for size columns
// `width` wide.
std::string ListRule(int width) {
  const auto dashes = static_cast<std::size_t>(width);
  return std::string(dashes, '-') + ' ' + std::string(dashes, '-') + kListRuleAfterSizes;
}

// Wide enough for the totals, which no member's size exceeds: 11 digits
// and more widen both columns, every row alike.
int SizeWidth(std::uint64_t original_total, std::uint64_t packed_total) {
  const std::string digits = std::to_string(std::max(original_total, packed_total));
  return std::max(kSizeWidth, static_cast<int>(digits.size()));
}

void PrintListHeading(bool verbose, int width) {
  std::printf("%*s %*s %-6s %-10s %-8s  %-4s%s  %s\n%s%s  ----\n", width, "Original", width,
              "Packed", "Method", "Date", "Time", "CRC", verbose ? "   Ratio Attr Lv OS     " : "",
              "Name", ListRule(width).c_str(), verbose ? kVerboseRule : "");
}

// The stored Unix mode as ls shows it ("lrwxrwxrwx"), and in octal.
std::string ModeText(unsigned mode) {
  char type = '-';
  switch (mode & 0xF000) {
    case 0x4000:
      type = 'd';
      break;
    case 0xA000:
      type = 'l';
      break;
    case 0x1000:
      type = 'p';
      break;
    case 0x2000:
      type = 'c';
      break;
    case 0x6000:
      type = 'b';
      break;
    case 0xC000:
      type = 's';
      break;
    default:
      break;
  }
  std::string text(1, type);
  constexpr const char* kLetters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? kLetters[bit] : '-';
  char octal[16];
  std::snprintf(octal, sizeof octal, " (%06o)", mode);
  return text + octal;
}

void PrintMember(const lzh::ArchiveEntry& entry, bool verbose, const MemberNames& names,
                 int width) {
  const lzh::HeaderRecord& h = entry.Header;
  const std::uint64_t original = lzh::OriginalSizeOf(entry);
  const std::uint64_t packed = lzh::PackedSizeOf(entry);
  const bool link = names.LinkTarget(entry).has_value();
  const bool directory = lzh::IsDirectoryEntry(h) && !link;
  std::string name = names.Shown(entry);
  // A directory is shown as DOS's dir shows one, and named with a final "\".
  if (directory && name.back() != '\\' && name.back() != '/') name += '\\';
  char size[24];
  std::snprintf(size, sizeof size, "%*llu", width, static_cast<unsigned long long>(original));
  std::printf("%*s %*llu %-6.5s %s  %04X", width, directory ? "<DIR>" : size, width,
              static_cast<unsigned long long>(packed), MethodText(h).data(),
              TimeText(entry).c_str(), h.Crc());
  if (verbose) {
    std::printf("  %s   %02X %2u %-7.7s", RatioText(original, packed).c_str(), h.Attribute(),
                static_cast<unsigned>(entry.Details.level), OsName(entry.Details));
  }
  std::printf("  %s\n", name.c_str());
  // The Unix mode and owner, where the header stores them, on a line of
  // their own.
  const lzh::EntryDetails& details = entry.Details;
  if (verbose && (details.has_unix_mode || details.has_unix_owner)) {
    std::printf("%*s", width, "");
    if (details.has_unix_mode) std::printf(" mode: %s", ModeText(details.unix_mode).c_str());
    if (details.has_unix_owner) std::printf(" owner: %u/%u", details.uid, details.gid);
    std::fputc('\n', stdout);
  }
  // A comment goes on a line of its own under its member.
  if (verbose && !entry.Comment().empty()) {
    std::printf("%*s comment: %s\n", width, "", util::Cp437AsUtf8(entry.Comment()).c_str());
  }
}

}  // namespace

// l --json: the objects alone, one line each; a damaged walk is reported
// on standard error as for the table.
int ListJson(OpenArchive& open, bool whole) {
  for (const lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    if (!entry->Selected) continue;
    std::printf("%s\n", MemberJson(*entry, open.Names(), OsName(entry->Details)).c_str());
  }
  std::fflush(stdout);
  if (!whole) {
    open.ReportWalkFailure();
    open.ReportUnmatchedPatterns();
    return kExitMemberFailed;
  }
  return open.Outcome(0);
}

int List(const Options& options) {
  OpenArchive open;
  if (!open.Open(options)) return kExitUsage;
  const bool whole = open.Collect();
  if (options.json) return ListJson(open, whole);
  std::uint64_t original = 0;
  std::uint64_t packed = 0;
  unsigned shown = 0;
  for (const lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    if (!entry->Selected) continue;
    original += lzh::OriginalSizeOf(*entry);
    packed += lzh::PackedSizeOf(*entry);
    ++shown;
  }
  const int width = SizeWidth(original, packed);
  if (!options.quiet) PrintListHeading(options.verbose, width);
  for (const lzh::ArchiveEntry* entry = open.Entries().Head; entry != nullptr;
       entry = entry->Next) {
    if (entry->Selected) PrintMember(*entry, options.verbose, open.Names(), width);
  }
  if (!options.quiet) {
    std::printf("%s%s  ----\n", ListRule(width).c_str(), options.verbose ? kVerboseRule : "");
    // The overall ratio stands in the method column.
    std::printf("%*llu %*llu %s %u member%s", width, static_cast<unsigned long long>(original),
                width, static_cast<unsigned long long>(packed), RatioText(original, packed).c_str(),
                shown, shown == 1 ? "" : "s");
    const std::int64_t skipped = open.BytesSkipped();
    if (skipped != 0) {
      std::printf(", %lld byte%s skipped as damaged", static_cast<long long>(skipped),
                  skipped == 1 ? "" : "s");
    }
    std::fputc('\n', stdout);
    if (options.verbose) std::printf("names read as %s\n", open.Names().Description().c_str());
  }
  std::fflush(stdout);  // the rows before the reason the walk stopped
  if (!whole) {
    open.ReportWalkFailure();
    open.ReportUnmatchedPatterns();
    return kExitMemberFailed;
  }
  return open.Outcome(0);
}

}  // namespace kalvoarc
