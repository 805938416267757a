// The panel's time texts: how long ago, when, and how long until. All texts are English.
#include <cstdint>

#include "panel/uPanelApp.h"
#include "platform/systime.h"

std::string PadNum(int Value, int Width) {
  std::string s = std::to_string(Value);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

std::string TPanelApp::MsText(int ms) {
  if (ms < 1000) return PadNum(ms, 4) + " miliseconds";
  if (ms < 60000) return PadNum(ms / 1000 % 60, 2) + " seconds";
  if (ms >= 86400000) return std::string();
  if (ms >= 3600000)
    return PadNum(ms / 3600000 % 24, 2) + ":" + PadNum(ms / 60000 % 60, 2) + ":" +
           PadNum(ms / 1000 % 60, 2) + " hours";
  return PadNum(ms / 60000 % 60, 2) + ":" + PadNum(ms / 1000 % 60, 2) + " minutes";
}

std::string TPanelApp::SecondsText(int s) {
  if (s < 60) return PadNum(s % 60, 2) + " seconds";
  if (s < 3600) return PadNum(s / 60 % 60, 2) + ":" + PadNum(s % 60, 2) + " minutes";
  if (s < 86400)
    return PadNum(s / 3600 % 24, 2) + ":" + PadNum(s / 60 % 60, 2) + ":" + PadNum(s % 60, 2) +
           " hours";
  const int days = s / 86400;
  std::string text = std::to_string(days) + (days < 2 ? " day" : " days");
  const int hours = s / 3600 % 24;
  if (hours > 0) text += ", " + std::to_string(hours) + " hours";
  return text;
}

// A visit later than now (the clock was set back, or the catalogue comes from a machine ahead in
// time) counts as made now until the clock passes it: its age is 0 for the age texts, the due
// rule and the countdown alike. A time that is no date (a damaged record of the settings file) is
// never ahead.
bool TPanelApp::VisitAhead(const SYSTEMTIME& NowTime, const SYSTEMTIME& Visit) {
  const std::optional<int64_t> nowTicks = platform::SystemTimeToFileTime(NowTime);
  const std::optional<int64_t> visitTicks = platform::SystemTimeToFileTime(Visit);
  return nowTicks && visitTicks && *visitTicks > *nowTicks;
}

int TPanelApp::VisitAgeSec(const SYSTEMTIME& NowTime, const SYSTEMTIME& Visit) {
  return VisitAhead(NowTime, Visit) ? 0 : SystemTimeDiffSec(NowTime, Visit);
}

// Calendar difference Now - Then, field by field with one borrow per field. The borrows hold
// only for two real times with Then not later than Now: a time that is no date has no age, and a
// visit ahead of now is as young as a visit can be.
void TPanelApp::ElapsedText(const SYSTEMTIME& NowTime, const SYSTEMTIME& Then, std::string& Text,
                            std::optional<int> Ms) const {
  Text.clear();
  if (!platform::SystemTimeToFileTime(NowTime) || !platform::SystemTimeToFileTime(Then)) return;
  if (VisitAhead(NowTime, Then)) {
    Text = MsText(0);
    return;
  }

  int years = int(NowTime.wYear) - int(Then.wYear);
  int months = int(NowTime.wMonth) - int(Then.wMonth);
  int days = int(NowTime.wDay) - int(Then.wDay);
  int hours = int(NowTime.wHour) - int(Then.wHour);
  int minutes = int(NowTime.wMinute) - int(Then.wMinute);
  const int seconds = int(NowTime.wSecond) - int(Then.wSecond);

  if (seconds < 0) minutes--;
  if (minutes < 0) hours--;
  if (hours < 0) days--;
  if (days < 0) {
    // The length of the month before Now's month; entry 0 stands for December.
    const int index = ((int(NowTime.wMonth) - 1) % 12 + 12) % 12;
    days += DaysInMonth[index];
    months--;
  }
  if (months < 0) {
    months += 12;
    years--;
  }

  auto append = [&Text](const std::string& part) {
    if (!Text.empty()) Text += ", ";
    Text += part;
  };
  if (years > 0) append(std::to_string(years) + (years == 1 ? " year" : " years"));
  if (months >= 1 && years < 10) append(std::to_string(months) + (months == 1 ? " month" : " months"));
  int64_t dayPart = 0;
  if (days >= 1 && years == 0) {
    append(std::to_string(days) + (days == 1 ? " day" : " days"));
    dayPart = int64_t(days) * 86400000;
  }
  if (years == 0 && months == 0 && days < 3) {
    const int ms = Ms ? *Ms : SystemTimeDiffMs(NowTime, Then);
    const std::string part = MsText(static_cast<int>(int64_t(ms) - dayPart));
    if (!part.empty()) append(part);
  }
}

std::string TPanelApp::VisitText(const SYSTEMTIME& LastVisit) const {
  if (LastVisit.wYear == 0) return "-";
  std::string text;
  if (LastVisit.wYear == Now.wYear && LastVisit.wMonth == Now.wMonth && LastVisit.wDay == Now.wDay) {
    SystemTimeToText(LastVisit, false, text);
    text = "today, " + text;
  } else {
    SystemTimeToText(LastVisit, true, text);
  }
  const int ms = SystemTimeDiffMs(Now, LastVisit);
  std::string elapsed;
  ElapsedText(Now, LastVisit, elapsed, ms);
  if (!elapsed.empty()) text += " (" + elapsed + " ago)";
  return text;
}
