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

}  // namespace
