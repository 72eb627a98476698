/*
 * Converts between a second count from 1970-01-01, with nanoseconds beside it, and fixed-width
 * text such as 1970-01-01T00:00:00.000000000Z. Parsing checks the layout, then the field ranges,
 * and goes through SecondsOf to a day number. Formatting checks the range, then splits the seconds
 * with CivilOf and writes zero-padded fields. Both directions share one calendar whose years start
 * in March, so the two day conversions must stay exact inverses.
 */
#include "ExactTime.h"

namespace {

// Days since 1970-01-01 of a civil date, and back: the usual era-based
// conversion, exact for every year.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count to the year before, which puts the leap day at the end of a year.
    // 1970-01-01 becomes year 1969 with mp 10 and doy 306: era 4, yoe 369, doe 135080, and 584388
    // + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    // The shift by 146096 makes the division round down for negative days too, keeping doe within
    // 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int64_t y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The number of count digits at text[at]; -1 where one is no digit.
int64_t Digits(std::string_view text, size_t at, size_t count) {
    // The caller must have checked that the text reaches at + count. Signs and spaces count as no
    // digit.
    int64_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Fills from the right, so 7 with count 2 gives "07". Needs a value of zero or more and a count of
// at most 16; higher digits that do not fit are dropped.
void AppendDigits(std::string& out, int64_t value, int count) {
    char buffer[16];
    for (int i = count - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<size_t>(count));
}

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

TCivilTime CivilOf(int64_t seconds) {
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    // Division truncates toward zero, so -1 gives day 0 and rest -1; this turns it into day -1 and
    // 86399, or 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    TCivilTime c;
    CivilFromDays(days, c.Year, c.Month, c.Day);
    c.Hour = static_cast<int>(rest / 3600);
    c.Minute = static_cast<int>(rest / 60 % 60);
    c.Second = static_cast<int>(rest % 60);
    return c;
}

int64_t SecondsOf(int64_t year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool ParseExactTime(std::string_view text, TExactTime& time) {
    // Must come first: the fixed positions below are read without a bounds check.
    if (text.size() != kExactTimeLength) return false;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.' || text[29] != 'Z')
        return false;
    const int64_t year = Digits(text, 0, 4);
    const int64_t month = Digits(text, 5, 2);
    const int64_t day = Digits(text, 8, 2);
    const int64_t hour = Digits(text, 11, 2);
    const int64_t minute = Digits(text, 14, 2);
    const int64_t second = Digits(text, 17, 2);
    const int64_t nanoseconds = Digits(text, 20, 9);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || nanoseconds < 0)
        return false;
    // Needs the month check above, since DaysIn indexes its table by month.
    if (day > DaysIn(year, static_cast<int>(month))) return false;
    // Written only once every check has passed, so a failed parse leaves time unchanged.
    time.Seconds = SecondsOf(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                             static_cast<int>(minute), static_cast<int>(second));
    time.Nanoseconds = static_cast<uint32_t>(nanoseconds);
    return true;
}

bool AppendExactTime(std::string& out, const TExactTime& time) {
    // Both refusals come before the first append, so out is untouched on false.
    if (time.Nanoseconds > 999'999'999) return false;
    // Years 0000 and 9999 bound the form; checked on the seconds first so
    // that no far-off value reaches the calendar arithmetic.
    constexpr int64_t kFirst = -62'167'219'200;  // 0000-01-01T00:00:00Z
    constexpr int64_t kEnd = 253'402'300'800;    // 10000-01-01T00:00:00Z
    if (time.Seconds < kFirst || time.Seconds >= kEnd) return false;
    const TCivilTime c = CivilOf(time.Seconds);
    AppendDigits(out, c.Year, 4);
    out += '-';
    AppendDigits(out, c.Month, 2);
    out += '-';
    AppendDigits(out, c.Day, 2);
    out += 'T';
    AppendDigits(out, c.Hour, 2);
    out += ':';
    AppendDigits(out, c.Minute, 2);
    out += ':';
    AppendDigits(out, c.Second, 2);
    out += '.';
    AppendDigits(out, time.Nanoseconds, 9);
    out += 'Z';
    return true;
}

// Gives an empty string for a time that AppendExactTime refuses.
std::string ExactTimeText(const TExactTime& time) {
    std::string text;
    AppendExactTime(text, time);
    return text;
}
