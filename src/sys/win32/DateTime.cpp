// File times and the regional date and time settings on Windows: the
// system's own conversions (FileTimeToLocalFileTime and the DOS date and
// time functions, which take the offset in force now) and its locale items.
#include "sys/win32/Win32.h"

#include <cstring>

namespace sys {

namespace {

bool ValidTicks(const FileTime& time) { return time.Ticks >= 0; }

}  // namespace

bool FileTimeToLocalFileTime(const FileTime& utc, FileTime& local) {
    if (!ValidTicks(utc)) return false;
    const FILETIME in = win32::ToFiletime(utc);
    FILETIME out;
    if (!::FileTimeToLocalFileTime(&in, &out)) return false;
    local = win32::FromFiletime(out);
    return true;
}

bool LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) {
    if (!ValidTicks(local)) return false;
    const FILETIME in = win32::ToFiletime(local);
    FILETIME out;
    if (!::LocalFileTimeToFileTime(&in, &out)) return false;
    utc = win32::FromFiletime(out);
    return true;
}

bool FileTimeToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time) {
    if (!ValidTicks(local)) return false;
    const FILETIME in = win32::ToFiletime(local);
    WORD d = 0;
    WORD t = 0;
    if (!::FileTimeToDosDateTime(&in, &d, &t)) return false;
    // The years the two words can hold, whether or not the system checks.
    const int year = 1980 + (d >> 9);
    SYSTEMTIME st;
    if (!::FileTimeToSystemTime(&in, &st) || st.wYear != year) return false;
    date = d;
    time = t;
    return true;
}

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime& local) {
    // The fields are checked here: not every version of the system refuses
    // a month 13 or a second 60 by itself.
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 58) return false;
    FILETIME out;
    if (!::DosDateTimeToFileTime(date, time, &out)) return false;
    local = win32::FromFiletime(out);
    return true;
}

int64_t CurrentUtcOffsetSeconds() {
    // The offset FileTimeToLocalFileTime applies, taken from it.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    FILETIME local;
    if (!::FileTimeToLocalFileTime(&now, &local)) return 0;
    const int64_t delta = win32::FromFiletime(local).Ticks - win32::FromFiletime(now).Ticks;
    return delta / 10'000'000;
}

namespace {

// A locale item as ANSI text; empty when it cannot be read.
std::string LocaleText(LCID locale, LCTYPE type) {
    char buffer[256];
    const int length = ::GetLocaleInfoA(locale, type, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length - 1)) : std::string();
}

// The user's short date pattern with its separator written as "/", which
// stands for the separator in our patterns; quoted text stays as it is.
std::string ShortDatePattern(const std::string& pattern, char separator) {
    std::string result;
    bool quoted = false;
    for (const char c : pattern) {
        if (c == '\'') quoted = !quoted;
        result += (!quoted && c == separator) ? '/' : c;
    }
    return result;
}

TFormatSettings SettingsOf(LCID locale) {
    TFormatSettings settings;
    auto setIfGiven = [](std::string& target, const std::string& value) {
        if (!value.empty()) target = value;
    };
    for (int i = 0; i < 12; ++i) {
        setIfGiven(settings.ShortMonthNames[static_cast<size_t>(i)],
                   LocaleText(locale, static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i)));
        setIfGiven(settings.LongMonthNames[static_cast<size_t>(i)],
                   LocaleText(locale, static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i)));
    }
    // Windows counts the days from Monday, our names from Sunday.
    for (int i = 0; i < 7; ++i) {
        const size_t to = static_cast<size_t>((i + 1) % 7);
        setIfGiven(settings.ShortDayNames[to], LocaleText(locale, static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + i)));
        setIfGiven(settings.LongDayNames[to], LocaleText(locale, static_cast<LCTYPE>(LOCALE_SDAYNAME1 + i)));
    }
    const std::string dateSeparator = LocaleText(locale, LOCALE_SDATE);
    if (dateSeparator.size() == 1) settings.DateSeparator = dateSeparator[0];
    const std::string timeSeparator = LocaleText(locale, LOCALE_STIME);
    if (timeSeparator.size() == 1) settings.TimeSeparator = timeSeparator[0];
    const std::string shortDate = LocaleText(locale, LOCALE_SSHORTDATE);
    if (!shortDate.empty()) settings.ShortDateFormat = ShortDatePattern(shortDate, settings.DateSeparator);
    const std::string leadingZero = LocaleText(locale, LOCALE_ITLZERO);
    if (!leadingZero.empty()) settings.HourLeadingZero = leadingZero != "0";
    const std::string clock = LocaleText(locale, LOCALE_ITIME);
    if (!clock.empty()) settings.TwelveHourClock = clock == "0";
    const std::string markerPosition = LocaleText(locale, LOCALE_ITIMEMARKPOSN);
    if (!markerPosition.empty()) settings.MarkerBeforeTime = markerPosition != "0";
    setIfGiven(settings.TimeAMString, LocaleText(locale, LOCALE_S1159));
    setIfGiven(settings.TimePMString, LocaleText(locale, LOCALE_S2359));
    return settings;
}

}  // namespace

TFormatSettings FormatSettingsFromLocale(const char* localeName) {
    // "de_DE.UTF-8" names the locale "de-DE"; C and POSIX keep the defaults.
    if (!localeName || std::strcmp(localeName, "C") == 0 || std::strcmp(localeName, "POSIX") == 0 ||
        std::strncmp(localeName, "C.", 2) == 0)
        return TFormatSettings{};
    std::string name(localeName);
    name = name.substr(0, name.find_first_of(".@"));
    for (char& c : name)
        if (c == '_') c = '-';
    const LCID locale = ::LocaleNameToLCID(win32::Wide(name).c_str(), 0);
    if (locale == 0) return TFormatSettings{};
    return SettingsOf(locale);
}

void LoadLocaleFormatSettings() { FormatSettings() = SettingsOf(LOCALE_USER_DEFAULT); }

}  // namespace sys
