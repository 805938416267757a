// Date and time texts in the user's own LC_TIME conventions, without touching the global locale.
#include "platform/localeformat.h"

#include <locale.h>
#include <time.h>

namespace platform {
namespace {

// The user's LC_TIME locale (from LC_ALL / LC_TIME / LANG), or the C locale when the user's is
// not installed. Made once and kept for the run.
locale_t UserTimeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string Format(const SYSTEMTIME& st, const char* format) {
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  if (auto ft = SystemTimeToFileTime(st)) {
    if (auto full = FileTimeToSystemTime(*ft)) t.tm_wday = full->wDayOfWeek;
    SYSTEMTIME jan1{};
    jan1.wYear = st.wYear;
    jan1.wMonth = 1;
    jan1.wDay = 1;
    if (auto start = SystemTimeToFileTime(jan1))
      t.tm_yday = static_cast<int>((*ft - *start) / (864000000000LL));
  }
  char buf[256];
  size_t n = 0;
  if (locale_t loc = UserTimeLocale())
    n = strftime_l(buf, sizeof buf, format, &t, loc);
  else
    n = strftime(buf, sizeof buf, format, &t);
  return std::string(buf, n);
}

}  // namespace

std::string FormatShortDate(const SYSTEMTIME& st) { return Format(st, "%x"); }

std::string FormatLongTime(const SYSTEMTIME& st) { return Format(st, "%X"); }

}  // namespace platform
