/*
 * Converts between calendar fields and the two packed 16-bit words of a DOS stamp by shifts and
 * masks. Packing and unpacking check nothing, so a moment of unknown origin has to be clamped or
 * validated before it is packed. The validity test and the clamp take their day limits from the
 * same month table.
 */
#include "util/dos_time.h"

#include <algorithm>

namespace util {
namespace {

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

DosStamp PackDosStamp(const DosDateTime& moment) {
  // No field is masked, so one out of range would spill into its neighbour. 23:59:58 gives 23 <<
  // 11 | 59 << 5 | 29 = BF7Dh.
  return {static_cast<std::uint16_t>(moment.hour << 11 | moment.minute << 5 | moment.second / 2),
          static_cast<std::uint16_t>((moment.year - kFirstDosYear) << 9 | moment.month << 5 |
                                     moment.day)};
}

DosDateTime UnpackDosStamp(DosStamp stamp) {
  return {kFirstDosYear + (stamp.date >> 9),
          (stamp.date >> 5) & 0x0F,
          stamp.date & 0x1F,
          stamp.time >> 11,
          (stamp.time >> 5) & 0x3F,
          (stamp.time & 0x1F) * 2};
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  // A month outside 1 to 12 has 0 days, which leaves no valid day in it.
  return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

bool IsValidDosDateTime(const DosDateTime& moment) {
  return moment.year >= kFirstDosYear && moment.year <= kLastDosYear && moment.month >= 1 &&
         moment.month <= 12 && moment.day >= 1 &&
         moment.day <= DaysInMonth(moment.year, moment.month) && moment.hour >= 0 &&
         moment.hour <= 23 && moment.minute >= 0 && moment.minute <= 59 && moment.second >= 0 &&
         moment.second <= 59;
}

DosDateTime ClampDosDateTime(const DosDateTime& moment) {
  if (moment.year < kFirstDosYear) return DosDateTime{};
  if (moment.year > kLastDosYear) return DosDateTime{kLastDosYear, 12, 31, 23, 59, 58};
  DosDateTime clamped = moment;
  clamped.month = std::clamp(moment.month, 1, 12);
  // Takes the month already clamped: std::clamp needs an upper bound of at least 1, and month 0 or
  // 13 would give 0.
  clamped.day = std::clamp(moment.day, 1, DaysInMonth(moment.year, clamped.month));
  clamped.hour = std::clamp(moment.hour, 0, 23);
  clamped.minute = std::clamp(moment.minute, 0, 59);
  clamped.second = std::clamp(moment.second, 0, 58);  // the last even second
  return clamped;
}

}  // namespace util
