// Local time and the regional date and time settings on Windows: the
// offset FileTimeToLocalFileTime applies (the one in force now), and the
// locale's own items (LOCALE_SSHORTDATE and the rest) in place of the
// strftime patterns Linux maps. The DOS date and time words are the same
// arithmetic everywhere (DateTime.cpp): it gives FileTimeToDosDateTime's
// words, and refuses the years after 2107, which Wine's does not.
#include "sys/win32/Win32.h"

#include <cstring>
#include <iterator>

namespace sys {

int64_t CurrentUtcOffsetSeconds() {
    // The offset FileTimeToLocalFileTime applies, taken from it.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    FILETIME local;
    if (!::FileTimeToLocalFileTime(&now, &local)) return 0;
    const int64_t delta = win32::FromFiletime(local).Ticks - win32::FromFiletime(now).Ticks;
    return delta / 10'000'000;
}

int64_t UtcOffsetAt(int64_t unixSeconds) {
    // The zone's rules for that year, as SystemTimeToTzSpecificLocalTime
    // applies them; SYSTEMTIME takes the years 1601 to 30827.
    constexpr int64_t k1601 = -11'644'473'600;  // 1601-01-01
    constexpr int64_t k30828 = 910'670'515'200;  // 30828-01-01
    if (unixSeconds < k1601 || unixSeconds >= k30828) return 0;
    const FileTime utc = FileTimeFromUnix(unixSeconds, 0);
    const FILETIME utcFiletime = win32::ToFiletime(utc);
    SYSTEMTIME utcSystem;
    SYSTEMTIME localSystem;
    FILETIME localFiletime;
    if (!::FileTimeToSystemTime(&utcFiletime, &utcSystem) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utcSystem, &localSystem) ||
        !::SystemTimeToFileTime(&localSystem, &localFiletime))
        return 0;
    return (win32::FromFiletime(localFiletime).Ticks - utc.Ticks) / 10'000'000;
}

namespace {

// A locale item as UTF-8 text; empty when it cannot be read.
std::string LocaleText(LCID locale, LCTYPE type) {
    wchar_t buffer[256];
    const int length = ::GetLocaleInfoW(locale, type, buffer, static_cast<int>(std::size(buffer)));
    return length > 0 ? win32::Utf8(std::wstring_view(buffer, static_cast<size_t>(length - 1))) : std::string();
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
