// A SYSTEMTIME record from its fields, for tests of the time routines.
#pragma once

#include <cstdint>

#include "platform/systime.h"

namespace testsupport {

inline platform::SYSTEMTIME MakeSystemTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                                           int ms = 0, int dow = 0) {
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(mo);
  st.wDayOfWeek = static_cast<uint16_t>(dow);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(h);
  st.wMinute = static_cast<uint16_t>(mi);
  st.wSecond = static_cast<uint16_t>(s);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

}  // namespace testsupport
