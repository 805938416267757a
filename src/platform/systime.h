// Local calendar time as a record of eight 16-bit words, the 100 ns interval count used for
// exact differences, and the 32-bit millisecond tick count.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Eight 16-bit words in this order; 16 bytes in memory, each word little-endian on this machine.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME must be eight 16-bit words");

// The local time now, from the C library's idea of the user's time zone.
SYSTEMTIME LocalTimeNow();

// 100 ns intervals since 1601-01-01 00:00:00 of the same (local) calendar. Day of week is
// ignored. nullopt for a record that is not a valid date and time (month 0 or over 12, day 0 or
// past the month's end, hour over 23, minute or second over 59, milliseconds over 999, year
// before 1601 or after 30827).
std::optional<int64_t> SystemTimeToFileTime(const SYSTEMTIME& st);

// The inverse, day of week filled in. nullopt for a negative value or one past 30827.
std::optional<SYSTEMTIME> FileTimeToSystemTime(int64_t fileTime);

// Milliseconds from a monotonic clock, as 32 bits: wraps like the Windows tick count.
uint32_t TickCount();

}  // namespace platform
