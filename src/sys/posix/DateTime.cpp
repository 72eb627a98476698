// Local time and the locale's date and time patterns on Linux: the
// offset from localtime_r, the names and patterns from nl_langinfo_l,
// handed to the pattern mapping of DateTime.cpp.
#include "sys/DateTime.h"

#include "sys/DateTimeLocale.h"

#include <clocale>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace sys {

using namespace detail;

int64_t CurrentUtcOffsetSeconds() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (!::localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

int64_t UtcOffsetAt(int64_t unixSeconds) {
    const auto moment = static_cast<time_t>(unixSeconds);
    if (static_cast<int64_t>(moment) != unixSeconds) return 0;
    struct tm local {};
    if (!::localtime_r(&moment, &local)) return 0;
    return local.tm_gmtoff;
}

namespace {

bool IsCLocaleName(const char* name) {
    return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0 ||
           std::strncmp(name, "POSIX.", 6) == 0;
}

}  // namespace

TFormatSettings FormatSettingsFromLocale(const char* localeName) {
    TFormatSettings settings;
    if (!localeName || IsCLocaleName(localeName)) return settings;
    locale_t locale = ::newlocale(LC_TIME_MASK, localeName, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return settings;

    auto item = [&](nl_item id) -> const char* {
        const char* value = ::nl_langinfo_l(id, locale);
        return value ? value : "";
    };
    auto setIfGiven = [](std::string& target, const char* value) {
        if (*value) target = value;
    };
    for (int i = 0; i < 12; ++i) {
        setIfGiven(settings.ShortMonthNames[static_cast<size_t>(i)], item(static_cast<nl_item>(ABMON_1 + i)));
        setIfGiven(settings.LongMonthNames[static_cast<size_t>(i)], item(static_cast<nl_item>(MON_1 + i)));
    }
    for (int i = 0; i < 7; ++i) {
        setIfGiven(settings.ShortDayNames[static_cast<size_t>(i)], item(static_cast<nl_item>(ABDAY_1 + i)));
        setIfGiven(settings.LongDayNames[static_cast<size_t>(i)], item(static_cast<nl_item>(DAY_1 + i)));
    }

    const char* am = item(AM_STR);
    const char* pm = item(PM_STR);
    const bool haveMarkers = *am && *pm;
    if (haveMarkers) {
        settings.TimeAMString = am;
        settings.TimePMString = pm;
    }

    MapLocaleDateFormat(item(D_FMT), settings);
    // Markers are checked through the settings, so empty ones are passed on
    // as empty to switch the 12-hour clock off.
    TFormatSettings timeSettings = settings;
    if (!haveMarkers) timeSettings.TimeAMString.clear();
    MapLocaleTimeFormat(item(T_FMT), item(T_FMT_AMPM), timeSettings);
    settings.TwelveHourClock = timeSettings.TwelveHourClock;
    settings.HourLeadingZero = timeSettings.HourLeadingZero;
    settings.MarkerBeforeTime = timeSettings.MarkerBeforeTime;
    settings.TimeSeparator = timeSettings.TimeSeparator;

    ::freelocale(locale);
    return settings;
}

void LoadLocaleFormatSettings() {
    // Ask setlocale which locale the environment names for LC_TIME, then put
    // the category back as it was so that no other code sees a change.
    const char* current = ::setlocale(LC_TIME, nullptr);
    const std::string saved = current ? current : "C";
    const char* chosen = ::setlocale(LC_TIME, "");
    const std::string name = chosen ? chosen : "C";
    ::setlocale(LC_TIME, saved.c_str());
    FormatSettings() = FormatSettingsFromLocale(name.c_str());
}

}  // namespace sys
