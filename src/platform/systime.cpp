// Calendar arithmetic on SYSTEMTIME records: exact 100 ns interval counts since 1601-01-01 in
// the proleptic Gregorian calendar, local time from the C library, and the monotonic tick count.
#include "platform/systime.h"

#include <time.h>

namespace platform {
namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects m in 1..12; SystemTimeToFileTime checks the month before calling this, since || stops
  // at the first failing test.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d (proleptic Gregorian), after H. Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March so the leap day falls at a year's end: January 2000 becomes month
  // index 10 of year 1999.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked case 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468 gives 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Subtracts the era's leap days before dividing by 365, so doe 0..146096 maps to a year of era
  // 0..399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // March-based years put January and February in the next calendar year.
  y = yoe + era * 400 + (m <= 2);
}

// Negative: 1601-01-01 lies 134774 days before 1970-01-01.
const int64_t kDays1601 = DaysFromCivil(kFirstYear, 1, 1);

}  // namespace

SYSTEMTIME LocalTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  st.wDay = static_cast<uint16_t>(t.tm_mday);
  st.wHour = static_cast<uint16_t>(t.tm_hour);
  st.wMinute = static_cast<uint16_t>(t.tm_min);
  // A leap second reads as the last ordinary second of the minute.
  st.wSecond = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return st;
}

std::optional<int64_t> SystemTimeToFileTime(const SYSTEMTIME& st) {
  if (st.wYear < kFirstYear || st.wYear > kLastYear || st.wMonth < 1 || st.wMonth > 12 ||
      st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return std::nullopt;
  // Days since 1601-01-01; the checks above keep this at 0 or more.
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601;
  const int64_t ms =
      days * kMsPerDay +
      ((static_cast<int64_t>(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 +
      st.wMilliseconds;
  // The end of 30827 still fits in int64, whose limit falls in 30828.
  return ms * kTicksPerMs;
}

std::optional<SYSTEMTIME> FileTimeToSystemTime(int64_t fileTime) {
  // Rejecting negatives keeps the divisions and remainders below nonnegative, so msOfDay is
  // 0..86399999.
  if (fileTime < 0) return std::nullopt;
  const int64_t ms = fileTime / kTicksPerMs;
  const int64_t days = ms / kMsPerDay;
  int64_t msOfDay = ms % kMsPerDay;
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(days + kDays1601, y, m, d);
  if (y > kLastYear) return std::nullopt;
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  // Day 0 is a Monday, giving (0+1)%7 = 1 in the 0 = Sunday numbering.
  st.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wMilliseconds = static_cast<uint16_t>(msOfDay % 1000);
  msOfDay /= 1000;
  st.wSecond = static_cast<uint16_t>(msOfDay % 60);
  msOfDay /= 60;
  st.wMinute = static_cast<uint16_t>(msOfDay % 60);
  // msOfDay is below one day here, so the hour is 0..23.
  st.wHour = static_cast<uint16_t>(msOfDay / 60);
  return st;
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Truncation keeps the low 32 bits, wrapping about every 49.7 days.
  return static_cast<uint32_t>(ms);
}

}  // namespace platform
