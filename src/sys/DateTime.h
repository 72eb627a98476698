// File times, the DOS date/time form and the regional date/time settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sys {

// A point in time in 100-nanosecond ticks since 1601-01-01 00:00:00, either
// UTC (file system time) or local wall-clock time, as the call says.
struct FileTime {
    int64_t Ticks = 0;
};

// A point in UTC to the nanosecond: seconds since 1970-01-01 00:00:00 UTC
// (floor) and the nanoseconds after them, as file systems keep a last-write
// time. (On Windows, whose file times step by 100 ns, the last two digits
// are 0.)
struct TExactTime {
    int64_t Seconds = 0;
    uint32_t Nanoseconds = 0;  // 0 to 999,999,999
    friend bool operator==(const TExactTime&, const TExactTime&) = default;
};

FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
int64_t FileTimeToUnixSeconds(const FileTime& time);  // floor

// UTC <-> local with the offset in force now (not the one on the date).
bool FileTimeToLocalFileTime(const FileTime& utc, FileTime& local);
bool LocalFileTimeToFileTime(const FileTime& local, FileTime& utc);
// Local time to the packed DOS date and time words; false outside
// 1980-01-01 to 2107-12-31. Seconds are truncated to two.
bool FileTimeToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time);
// Packed DOS date and time to local time; false for fields that are no
// valid date or time.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime& local);

// Offset of local time from UTC now, in seconds (east positive).
int64_t CurrentUtcOffsetSeconds();
// Offset of local time from UTC at a moment (seconds since 1970, UTC):
// daylight saving as it was or will be then. 0 where the zone's rules
// cannot tell (a moment outside what the system's clock calls can take).
int64_t UtcOffsetAt(int64_t unixSeconds);

// Calendar helpers.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Regional date and time settings, in Windows pattern letters. The values
// as constructed are those used when nothing can be read.
struct TFormatSettings {
    std::string ShortDateFormat = "m/d/yy";
    char DateSeparator = '/';
    char TimeSeparator = ':';
    bool HourLeadingZero = false;     // LOCALE_ITLZERO
    bool TwelveHourClock = true;      // LOCALE_ITIME == 0
    bool MarkerBeforeTime = false;    // LOCALE_ITIMEMARKPOSN
    std::string TimeAMString = "am";
    std::string TimePMString = "pm";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March", "April",
                                               "May", "June", "July", "August",
                                               "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

    // The long time pattern built from the items above: "h" or "hh",
    // then ":mm:ss", and with the 12-hour clock " AMPM" or "AMPM " before.
    std::string LongTimeFormat() const;
};

// The settings in force; the defaults until LoadLocaleFormatSettings runs.
TFormatSettings& FormatSettings();
// Reads the process's locale (LC_TIME) into FormatSettings(). Under the C
// or POSIX locale the defaults stay.
void LoadLocaleFormatSettings();
// The settings a locale's strftime items map to (for tests).
TFormatSettings FormatSettingsFromLocale(const char* localeName);

// Date in the short date pattern (valid date expected).
void AppendShortDate(std::string& out, int year, int month, int day,
                     const TFormatSettings& settings = FormatSettings());
// Time in the long time pattern (valid time expected).
void AppendLongTime(std::string& out, int hour, int minute, int second,
                    const TFormatSettings& settings = FormatSettings());

}  // namespace sys
