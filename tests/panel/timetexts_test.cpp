// The panel's time texts: exact wording, thresholds and zero fill.
#include <gtest/gtest.h>

#include "panel/uPanelApp.h"
#include "panelFixture.h"
#include "platform/localeformat.h"

namespace {

TEST(PadNum, FillsWithZerosInFrontAndNeverCuts) {
  struct Case { int value, width; const char* text; };
  const Case cases[] = {{7, 2, "07"}, {123, 2, "123"}, {-50, 4, "0-50"}, {0, 4, "0000"},
                        {5, 0, "5"}, {-5, 1, "-5"}};
  for (const Case& c : cases) EXPECT_EQ(PadNum(c.value, c.width), c.text) << c.value << "," << c.width;
}

TEST(MsText, Table) {
  struct Case { int ms; const char* text; };
  const Case cases[] = {
      {0, "0000 miliseconds"},     {999, "0999 miliseconds"},  {250, "0250 miliseconds"},
      {1000, "01 seconds"},        {59999, "59 seconds"},      {60000, "01:00 minutes"},
      {61000, "01:01 minutes"},    {3599999, "59:59 minutes"}, {3661000, "01:01:01 hours"},
      {86399999, "23:59:59 hours"}, {86400000, ""},            {1000000000, ""},
      {-5, "00-5 miliseconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPanelApp::MsText(c.ms), c.text) << c.ms;
}

TEST(SecondsText, Table) {
  struct Case { int s; const char* text; };
  const Case cases[] = {
      {5, "05 seconds"},       {0, "00 seconds"},        {59, "59 seconds"},
      {60, "01:00 minutes"},   {3599, "59:59 minutes"},  {3600, "01:00:00 hours"},
      {10800, "03:00:00 hours"}, {86399, "23:59:59 hours"}, {86400, "1 day"},
      {90000, "1 day, 1 hours"}, {172800, "2 days"},      {604800, "7 days"},
      {30 * 86400, "30 days"}, {2 * 86400 + 23 * 3600 + 59, "2 days, 23 hours"},
      {-3, "-3 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPanelApp::SecondsText(c.s), c.text) << c.s;
}

SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return MakeTime(y, mo, d, h, mi, s, ms);
}

using ElapsedTextTest = PanelFixture;

TEST_F(ElapsedTextTest, CalendarDifferences) {
  struct Case { SYSTEMTIME now, then; const char* text; };
  const Case cases[] = {
      {At(2024, 5, 10, 8, 30, 0), At(2024, 5, 9, 20, 15, 30), "12:14:30 hours"},
      {At(2024, 5, 12, 9, 0, 0), At(2024, 5, 10, 8, 0, 0), "2 days, 01:00:00 hours"},
      {At(2024, 5, 13, 9, 0, 0), At(2024, 5, 10, 8, 0, 0), "3 days"},
      {At(2025, 7, 1, 10, 0, 0), At(2023, 5, 1, 10, 0, 0), "2 years, 2 months"},
      {At(2024, 5, 10, 8, 0, 5), At(2024, 5, 10, 8, 0, 0), "05 seconds"},
      // one day and 5 ms: the day part is taken off the milliseconds
      {At(2024, 5, 11, 8, 0, 0, 5), At(2024, 5, 10, 8, 0, 0), "1 day, 0005 miliseconds"},
      // same second
      {At(2024, 5, 10, 8, 0, 0, 250), At(2024, 5, 10, 8, 0, 0), "0250 miliseconds"},
      // ten or more years hide the months
      {At(2036, 10, 1, 10, 0, 0), At(2024, 5, 1, 10, 0, 0), "12 years"},
      {At(2025, 6, 1, 10, 0, 0), At(2024, 5, 1, 10, 0, 0), "1 year, 1 month"},
      // the hour borrow takes the day away
      {At(2024, 5, 10, 21, 0, 0), At(2024, 5, 9, 22, 0, 0), "23:00:00 hours"},
      // day borrow over a month end uses the length of the month before now's month (April)
      {At(2024, 5, 2, 10, 0, 0), At(2024, 4, 28, 10, 0, 0), "4 days"},
      // January borrows December's 31 days (table entry 0)
      {At(2024, 1, 2, 10, 0, 0), At(2023, 12, 30, 10, 0, 0), "3 days"},
      // whole days below three still get the (zero) time part
      {At(2024, 5, 11, 10, 0, 0), At(2024, 5, 10, 10, 0, 0), "1 day, 0000 miliseconds"},
  };
  for (const Case& c : cases) {
    std::string text;
    panel->ElapsedText(c.now, c.then, text);
    EXPECT_EQ(text, c.text) << c.text;
  }
}

TEST_F(ElapsedTextTest, GivenMillisecondsWinOverTheRecords) {
  std::string text;
  panel->ElapsedText(At(2024, 5, 10, 8, 0, 0), At(2024, 5, 10, 8, 0, 0), text, 120001);
  EXPECT_EQ(text, "02:00 minutes");
  // 86400000 or more gives no time part at all
  panel->ElapsedText(At(2024, 5, 10, 8, 0, 0), At(2024, 5, 10, 8, 0, 0), text, 86400000);
  EXPECT_EQ(text, "");
}

TEST_F(ElapsedTextTest, DaysInMonthFollowsTheYearOfCreation) {
  EXPECT_EQ(panel->DaysInMonth[0], 31);
  EXPECT_EQ(panel->DaysInMonth[12], 31);
  EXPECT_EQ(panel->DaysInMonth[4], 30);
  const int year = panel->Now.wYear;
  const bool leap = (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
  EXPECT_EQ(panel->DaysInMonth[2], leap ? 29 : 28);
}

TEST_F(ElapsedTextTest, VisitTextLines) {
  panel->Now = At(2024, 5, 10, 9, 0, 0);
  EXPECT_EQ(panel->VisitText(SYSTEMTIME{}), "-");

  const SYSTEMTIME earlierToday = At(2024, 5, 10, 8, 0, 0);
  EXPECT_EQ(panel->VisitText(earlierToday),
            "today, " + platform::FormatLongTime(earlierToday) + " (01:00:00 hours ago)");

  const SYSTEMTIME lastWeek = At(2024, 5, 3, 9, 0, 0);
  EXPECT_EQ(panel->VisitText(lastWeek), platform::FormatShortDate(lastWeek) + ", " +
                                            platform::FormatLongTime(lastWeek) + " (7 days ago)");
}

// A visit later than now (the clock was set back, or the catalogue comes from a machine ahead
// in time) is as young as a visit can be until the clock passes it; a stored time that is no
// date has no age at all.
TEST_F(ElapsedTextTest, AVisitLaterThanNowOrNoDateAtAll) {
  const SYSTEMTIME now = At(2024, 5, 10, 9, 0, 0);
  panel->Now = now;
  // kUnreadableToday: the date is today's, the time of day is no time.
  enum Kind { kToday, kOtherDay, kUnreadable, kUnreadableToday };
  struct Case { const char* name; SYSTEMTIME then; Kind kind; const char* elapsed; };
  const Case cases[] = {
      {"half a second ahead", At(2024, 5, 10, 9, 0, 0, 500), kToday, "0000 miliseconds"},
      {"two hours ahead", At(2024, 5, 10, 11, 0, 0), kToday, "0000 miliseconds"},
      {"a day ahead", At(2024, 5, 11, 8, 15, 7), kOtherDay, "0000 miliseconds"},
      {"a day ahead, a later hour", At(2024, 5, 11, 10, 0, 0), kOtherDay, "0000 miliseconds"},
      {"a month ahead", At(2024, 6, 10, 9, 0, 0), kOtherDay, "0000 miliseconds"},
      {"a year ahead", At(2025, 5, 10, 9, 0, 0), kOtherDay, "0000 miliseconds"},
      {"month 13", MakeRawTime(2024, 13, 10, 9, 0, 0), kUnreadable, ""},
      {"month 0", MakeRawTime(2024, 0, 10, 9, 0, 0), kUnreadable, ""},
      {"31 April", MakeRawTime(2024, 4, 31, 9, 0, 0), kUnreadable, ""},
      {"hour 24 today", MakeRawTime(2024, 5, 10, 24, 0, 0), kUnreadableToday, ""},
      {"second 60", MakeRawTime(2024, 5, 9, 9, 0, 60), kUnreadable, ""},
      // the same instant is no later: the milliseconds between them
      {"the same instant", now, kToday, "0000 miliseconds"},
  };
  for (const Case& c : cases) {
    std::string text = "left over";
    panel->ElapsedText(now, c.then, text);
    EXPECT_EQ(text, c.elapsed) << c.name;
    panel->ElapsedText(now, c.then, text, SystemTimeDiffMs(now, c.then));
    EXPECT_EQ(text, c.elapsed) << c.name << ", milliseconds given";

    const std::string visit = panel->VisitText(c.then);
    switch (c.kind) {
      case kToday:
        EXPECT_EQ(visit, "today, " + platform::FormatLongTime(c.then) + " (" + c.elapsed + " ago)")
            << c.name;
        break;
      case kOtherDay:
        EXPECT_EQ(visit, platform::FormatShortDate(c.then) + ", " +
                             platform::FormatLongTime(c.then) + " (" + c.elapsed + " ago)")
            << c.name;
        break;
      case kUnreadable:
        EXPECT_EQ(visit, "?") << c.name;
        break;
      case kUnreadableToday:
        EXPECT_EQ(visit, "today, ?") << c.name;
        break;
    }
  }

  // Once the clock has passed the visit, its age counts from the visit as usual.
  panel->Now = At(2024, 5, 11, 8, 15, 9);
  EXPECT_EQ(panel->VisitText(At(2024, 5, 11, 8, 15, 7)),
            "today, " + platform::FormatLongTime(At(2024, 5, 11, 8, 15, 7)) + " (02 seconds ago)");
}

}  // namespace
