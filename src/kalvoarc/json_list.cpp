/*
 * Turns one archive member into a JSON object held in a string. MemberJson gathers the values from
 * the entry and the name decoder, then appends them in a fixed order through AppendField. Text
 * passes through JsonString first, while numbers, booleans and null go in bare. A time goes
 * through IsoUtcTime, which leaves the calendar work to CivilFromDays. The functions share no
 * state and print nothing.
 */
#include "kalvoarc/json_list.h"

#include <cstdio>

#include "lzh/header.h"

namespace kalvoarc {
namespace {

// `json_value` is copied in as it stands, so a string must already be quoted and escaped. A length
// of 1 is the opening brace alone, which is why the first field gets no comma.
void AppendField(std::string& out, std::string_view name, std::string_view json_value) {
  if (out.size() > 1) out += ',';
  out += JsonString(name);
  out += ':';
  out += json_value;
}

std::string Number(unsigned long long value) { return std::to_string(value); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The date of a day number since 1970 (the proleptic Gregorian calendar,
// by eras of 400 years), with no host call: the same on every host.
struct CivilDate {
  long long year;
  unsigned month;
  unsigned day;
};
CivilDate CivilFromDays(long long days) {
  // Counts from 1 March of year 0, so that a leap day ends its year. Day 0 becomes 719468: era 4,
  // day 135080 of it, year 369, day 306, hence 1970-01-01.
  days += 719468;
  // Division truncates toward zero, so a negative count is lowered first: -1 gives era -1 and day
  // 146096 of it.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Leap days come out before the division: day 1460, a 29 February, gives 1459 / 365 = 3, not 4.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const long long year = static_cast<long long>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and be escaped as a
    // control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string IsoUtcTime(long long seconds) {
  constexpr long long kDay = 86400;
  long long days = seconds / kDay;
  long long rest = seconds % kDay;
  // Times before 1970 borrow a day: -1 becomes day -1 with 86399 seconds, 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", date.year, date.month,
                date.day, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

std::string MemberJson(const lzh::ArchiveEntry& entry, const MemberNames& names,
                       std::string_view os_name) {
  const lzh::HeaderRecord& h = entry.Header;
  const lzh::EntryDetails& d = entry.Details;
  std::string path = names.Path(entry);
  // Done before JsonString, which would double each backslash. The link target is not converted.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::optional<std::string> target = names.LinkTarget(entry);
  const std::optional<long long> seconds = lzh::StoredModificationSeconds(entry);
  std::string out = "{";
  AppendField(out, "path", JsonString(path));
  AppendField(out, "name_bytes", JsonString(Hex(entry.StoredPath())));
  AppendField(out, "encoding", JsonString(util::NameEncodingName(names.Encoding())));
  AppendField(out, "method", JsonString(h.Method()));
  AppendField(out, "level", Number(d.level));
  AppendField(out, "os", JsonString(os_name));
  AppendField(out, "os_id", Number(d.os_id));
  // An entry with a link target is reported as false even when its header marks a directory.
  AppendField(out, "directory", lzh::IsDirectoryEntry(h) && !target ? "true" : "false");
  AppendField(out, "original_size", Number(lzh::OriginalSizeOf(entry)));
  AppendField(out, "packed_size", Number(lzh::PackedSizeOf(entry)));
  AppendField(out, "crc", Number(h.Crc()));
  AppendField(out, "time", seconds ? JsonString(IsoUtcTime(*seconds)) : "null");
  AppendField(out, "mode", d.has_unix_mode ? Number(d.unix_mode) : "null");
  AppendField(out, "uid", d.has_unix_owner ? Number(d.uid) : "null");
  AppendField(out, "gid", d.has_unix_owner ? Number(d.gid) : "null");
  AppendField(out, "link_target", target ? JsonString(*target) : "null");
  out += '}';
  return out;
}

}  // namespace kalvoarc
