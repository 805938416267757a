// The user's short date and long time formats, from the C/C++ locale of the user (LC_TIME).
#pragma once

#include <string>

#include "systime.h"

namespace platform {

// The date of st in the user's short date format (like "%x"); st must be valid.
std::string FormatShortDate(const SYSTEMTIME& st);
// The time of st in the user's long time format (like "%X"); st must be valid.
std::string FormatLongTime(const SYSTEMTIME& st);

}  // namespace platform
