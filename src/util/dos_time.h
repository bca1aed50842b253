#pragma once
// DOS dates and times: the two 16-bit words of a directory entry or an
// archive header, and the calendar fields they pack. The date word holds
// years since 1980 (7 bits), month and day; the time word hours, minutes and
// seconds halved, so a stamp names an even second from 1980 to 2107.

#include <cstdint>

namespace util {

inline constexpr int kFirstDosYear = 1980;
inline constexpr int kLastDosYear = 2107;

struct DosDateTime {
  int year = kFirstDosYear;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DosDateTime&) const = default;
};

struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;

  // Date in the high word, as DOS's file-stamp calls take the pair.
  std::uint32_t DateTime() const { return static_cast<std::uint32_t>(date) << 16 | time; }
  static DosStamp FromDateTime(std::uint32_t date_time) {
    return {static_cast<std::uint16_t>(date_time & 0xFFFF),
            static_cast<std::uint16_t>(date_time >> 16)};
  }
};

// The words of `moment`, whose fields must be valid (see Clamp): an odd
// second is stored as the even one before it.
DosStamp PackDosStamp(const DosDateTime& moment);
// The fields as stored, which need name no real moment (month 0, hour 31).
DosDateTime UnpackDosStamp(DosStamp stamp);
int DaysInMonth(int year, int month);
// A moment that a DOS clock could have written: a real date from 1980 to
// 2107, at most 23:59:59.
bool IsValidDosDateTime(const DosDateTime& moment);
// The nearest moment a stamp can hold: before 1980 the first one, after 2107
// the last one (2107-12-31 23:59:58); in between each field out of range
// goes to its nearest valid value (month 0 to 1, April 31 to 30, second 59
// or a leap second to 58, the last a stamp holds).
DosDateTime ClampDosDateTime(const DosDateTime& moment);

}  // namespace util
