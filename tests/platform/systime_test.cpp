// Calendar arithmetic of the SYSTEMTIME stand-in, the locale texts and the tick count.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/localeformat.h"
#include "platform/systime.h"
#include "support/systimes.h"

using platform::FileTimeToSystemTime;
using platform::SYSTEMTIME;
using platform::SystemTimeToFileTime;

namespace {

template <class... Fields>
SYSTEMTIME Make(Fields... fields) {
  return testsupport::MakeSystemTime(fields...);
}

constexpr int64_t kDay = 864000000000LL;  // 100 ns units in a day

struct FileTimeCase {
  const char* name;
  SYSTEMTIME st;
  std::optional<int64_t> expected;
};

const FileTimeCase kFileTimeCases[] = {
    {"epoch", Make(1601, 1, 1), 0},
    {"first millisecond", Make(1601, 1, 1, 0, 0, 0, 1), 10000},
    {"unix epoch", Make(1970, 1, 1), 116444736000000000LL},
    {"2000", Make(2000, 1, 1), 125911584000000000LL},
    {"last representable", Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0LL},
    {"2000-02-29 leap (div by 400)", Make(2000, 2, 29), 125911584000000000LL + 59 * kDay},
    {"1900-02-29 not leap", Make(1900, 2, 29), std::nullopt},
    {"2100-02-29 not leap", Make(2100, 2, 29), std::nullopt},
    {"2001-02-29 not leap", Make(2001, 2, 29), std::nullopt},
    {"1600 before epoch", Make(1600, 12, 31), std::nullopt},
    {"30828 too late", Make(30828, 1, 1), std::nullopt},
    {"month 0", Make(2000, 0, 1), std::nullopt},
    {"month 13", Make(2000, 13, 1), std::nullopt},
    {"day 0", Make(2000, 1, 0), std::nullopt},
    {"day 32", Make(2000, 1, 32), std::nullopt},
    {"April 31", Make(2000, 4, 31), std::nullopt},
    {"hour 24", Make(2000, 1, 1, 24), std::nullopt},
    {"minute 60", Make(2000, 1, 1, 0, 60), std::nullopt},
    {"second 60", Make(2000, 1, 1, 0, 0, 60), std::nullopt},
    {"ms 1000", Make(2000, 1, 1, 0, 0, 0, 1000), std::nullopt},
    {"all zero", SYSTEMTIME{}, std::nullopt},
};

TEST(SysTime, FileTimeTable) {
  for (const auto& c : kFileTimeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemTimeToFileTime(c.st), c.expected);
  }
}

TEST(SysTime, DifferencesAcrossLeapDays) {
  struct {
    SYSTEMTIME later, earlier;
    int64_t days;
  } cases[] = {
      {Make(2000, 3, 1), Make(2000, 2, 28), 2},
      {Make(2004, 3, 1), Make(2004, 2, 28), 2},
      {Make(2400, 3, 1), Make(2400, 2, 28), 2},
      {Make(1900, 3, 1), Make(1900, 2, 28), 1},
      {Make(2100, 3, 1), Make(2100, 2, 28), 1},
      {Make(2001, 1, 1), Make(2000, 1, 1), 366},
      {Make(2101, 1, 1), Make(2100, 1, 1), 365},
      {Make(2001, 1, 1), Make(1601, 1, 1), 146097},  // 400 Gregorian years
  };
  for (const auto& c : cases)
    EXPECT_EQ(*SystemTimeToFileTime(c.later) - *SystemTimeToFileTime(c.earlier), c.days * kDay);
}

TEST(SysTime, FileTimeToSystemTimeFillsDayOfWeekAndRoundTrips) {
  auto st = FileTimeToSystemTime(0);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->wDayOfWeek, 1);  // 1601-01-01 was a Monday
  SYSTEMTIME wed = Make(2008, 3, 5, 14, 7, 9, 123);
  auto back = FileTimeToSystemTime(*SystemTimeToFileTime(wed));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->wDayOfWeek, 3);
  wed.wDayOfWeek = 3;
  EXPECT_EQ(memcmp(&*back, &wed, sizeof wed), 0);

  // Every day boundary over several leap cycles, plus odd times of day, survive a round trip.
  const int64_t start = *SystemTimeToFileTime(Make(1895, 1, 1));
  for (int64_t day = 0; day < 365 * 12; day += 7) {
    const int64_t ft = start + day * kDay + 123456789 * 10000LL % kDay;
    auto t = FileTimeToSystemTime(ft);
    ASSERT_TRUE(t);
    EXPECT_EQ(SystemTimeToFileTime(*t), ft);
  }
}

TEST(SysTime, FileTimeToSystemTimeRejectsOutOfRange) {
  EXPECT_FALSE(FileTimeToSystemTime(-1));
  EXPECT_FALSE(FileTimeToSystemTime(*SystemTimeToFileTime(Make(30827, 12, 31, 23, 59, 59, 999)) +
                                    10000));
  EXPECT_TRUE(FileTimeToSystemTime(*SystemTimeToFileTime(Make(30827, 12, 31, 23, 59, 59, 999))));
  // Sub-millisecond parts are dropped, not rounded.
  auto t = FileTimeToSystemTime(9999);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->wMilliseconds, 0);
}

TEST(SysTime, LocalTimeNowIsAValidDateWithItsDayOfWeek) {
  SYSTEMTIME now = platform::LocalTimeNow();
  auto ft = SystemTimeToFileTime(now);
  ASSERT_TRUE(ft);
  EXPECT_GE(now.wYear, 2020);
  EXPECT_EQ(FileTimeToSystemTime(*ft)->wDayOfWeek, now.wDayOfWeek);
}

TEST(SysTime, TickCountIsMonotonic) {
  uint32_t prev = platform::TickCount();
  for (int i = 0; i < 1000; ++i) {
    uint32_t t = platform::TickCount();
    // Never steps back: a step back would show as a difference near 2^32.
    EXPECT_LT(static_cast<uint32_t>(t - prev), 0x80000000u);
    prev = t;
  }
  // Milliseconds: a sleep of 50 ms moves it by at least 50.
  const uint32_t before = platform::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(static_cast<uint32_t>(platform::TickCount() - before), 50u);
}

// Formats in a fresh process whose user locale is `locale`; exits 0 when the texts are the C
// locale's and the program's global locale was left alone.
void FormatUnderLocaleAndExit(const char* locale) {
  setenv("LC_ALL", locale, 1);
  SYSTEMTIME st = Make(2008, 3, 5, 14, 7, 9, 123);
  const bool ok = platform::FormatShortDate(st) == "03/05/08" &&
                  platform::FormatLongTime(st) == "14:07:09" &&
                  std::string(setlocale(LC_ALL, nullptr)) == "C";
  std::exit(ok ? 0 : 1);
}

TEST(LocaleFormat, UsersLocaleOrTheCLocaleWithoutTouchingTheGlobalOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing cached yet
  EXPECT_EXIT(FormatUnderLocaleAndExit("C.UTF-8"), ::testing::ExitedWithCode(0), "");
  // A locale that is not installed falls back to the C locale.
  EXPECT_EXIT(FormatUnderLocaleAndExit("xx_XX.UTF-8"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
