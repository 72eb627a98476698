// What DateTime.cpp makes of a locale's strftime patterns, for the
// platform's part that reads the locale: the date pattern in Windows short
// date letters with its separator, and from the time patterns the clock,
// the hour's leading zero, the separator and the marker's place.
#pragma once

#include "sys/DateTime.h"

namespace sys::detail {

// D_FMT into settings.
void MapLocaleDateFormat(const char* dateFormat, TFormatSettings& settings);
// T_FMT (with %r taken from T_FMT_AMPM) into settings.
void MapLocaleTimeFormat(const char* timeFormat, const char* ampmFormat, TFormatSettings& settings);

}  // namespace sys::detail
