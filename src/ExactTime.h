// The exact last-write time a list file carries beside the DOS age: a
// point in UTC to the nanosecond, and its text YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/DateTime.h"
#include "sys/TimePrecision.h"

// Seconds since 1970-01-01 00:00:00 UTC (floor) and the nanoseconds after.
using TExactTime = sys::TExactTime;

// When a saved time counts as a file's: the same at the step the file's
// volume keeps (sys::VolumeTimeStep), within a window the user may widen.
// The one rule for the command line and the window alike.
using sys::SameTimeAt;
using TTimeTolerance = sys::TTimeTolerance;

// The length of the text: "2021-03-04T05:06:07.123456789Z".
inline constexpr size_t kExactTimeLength = 30;

// Reads text of exactly that form (four-digit year 0000 to 9999, always
// nine digits after the point, a valid date and time, no leap second);
// false for anything else, and then time is as it was.
bool ParseExactTime(std::string_view text, TExactTime& time);
// Appends the text of time; false, with nothing appended, for a time whose
// year is outside 0000 to 9999 (or whose nanoseconds are out of range).
bool AppendExactTime(std::string& out, const TExactTime& time);
// The text, or empty for a time that has none.
std::string ExactTimeText(const TExactTime& time);

// The civil date and time of seconds since 1970 (proleptic Gregorian).
struct TCivilTime {
    int64_t Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};
TCivilTime CivilOf(int64_t seconds);
// Seconds since 1970 of a civil date and time (fields in range).
int64_t SecondsOf(int64_t year, int month, int day, int hour, int minute, int second);
