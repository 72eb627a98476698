// File times, DOS date/time words and the regional date/time patterns.
#include "sys/DateTime.h"

#include "sys/DateTimeLocale.h"

#include <cstring>
#include <string>
#include <vector>

namespace sys {

namespace {

// Converts between tick counts, Unix seconds and packed DOS words, and writes dates and times as
// text in a regional layout. The conversions work through whole seconds and day numbers since
// 1970, floored so that earlier moments keep the right day. For text, strftime formats are split
// into pieces and mapped to pattern letters and flags in a TFormatSettings. AppendShortDate
// compiles the date pattern into steps and runs them, while AppendLongTime works from the flags
// directly. FormatSettings() holds the shared instance both writers use by default, so a locale
// has to be mapped into it before text comes out in that locale's form.
constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int64_t SecondsPerDay = 86'400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t EpochDifference = 11'644'473'600;

// Rounds toward minus infinity where C++ division rounds toward zero: -1 / 86400 gives -1, not 0,
// so one second before 1970 falls on the day before.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, which puts the leap day last: January and February belong to
    // the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct TCivil {
    int64_t Year;
    int Month;
    int Day;
};

// The inverse of DaysFromCivil, with the same March-based year. mp is 0 for March and 11 for
// February, so the last lines turn it back into a calendar month and move January and February
// into the next year.
constexpr TCivil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

// Checked while compiling, so a slip in the calendar constants stops the build.
static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(CivilFromDays(DaysFromCivil(2004, 6, 15)).Day == 15);

}  // namespace

FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // Nanoseconds below a full tick are cut off: 250 becomes 2 ticks.
    return FileTime{(seconds + EpochDifference) * TicksPerSecond + nanoseconds / 100};
}

int64_t FileTimeToUnixSeconds(const FileTime& time) {
    // Floored while still counted from 1601, so a negative tick count also rounds down to the
    // earlier second.
    return FloorDiv(time.Ticks, TicksPerSecond) - EpochDifference;
}

bool FileTimeToLocalFileTime(const FileTime& utc, FileTime& local) {
    // The reverse call undoes this exactly only while the offset is the same at both calls, since
    // each asks for it anew.
    local.Ticks = utc.Ticks + CurrentUtcOffsetSeconds() * TicksPerSecond;
    return true;
}

bool LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) {
    utc.Ticks = local.Ticks - CurrentUtcOffsetSeconds() * TicksPerSecond;
    return true;
}

bool FileTimeToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time) {
    const int64_t seconds = FloorDiv(local.Ticks, TicksPerSecond) - EpochDifference;
    const int64_t days = FloorDiv(seconds, SecondsPerDay);
    const int64_t secondOfDay = seconds - days * SecondsPerDay;
    const TCivil civil = CivilFromDays(days);
    // The year has seven bits in the date word, 0 to 127 counted from 1980. Outside that range
    // date and time are left untouched.
    if (civil.Year < 1980 || civil.Year > 2107) return false;
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    const int second = static_cast<int>(secondOfDay % 60);
    // Year from bit 9, month from bit 5, day below: 2004-06-15 is 24 * 512 + 6 * 32 + 15 = 12495.
    date = static_cast<uint16_t>(((civil.Year - 1980) << 9) | (civil.Month << 5) | civil.Day);
    // Five bits cannot hold 0 to 59, so seconds are stored halved: 13:45:31 packs as 13, 45, 15
    // and reads back as 13:45:30.
    time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return true;
}

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime& local) {
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    // The bit fields can hold more than a calendar allows, such as month 15 or day 0, so a date
    // word of 0 is refused here. local is written only after both checks pass.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    // The halved seconds can reach 31, which would read as 62; 29, for 58 seconds, is the highest
    // accepted.
    if (hour > 23 || minute > 59 || second > 58) return false;
    const int64_t seconds =
        DaysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 + second;
    local.Ticks = (seconds + EpochDifference) * TicksPerSecond;
    return true;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index; the 0 also makes a check of a day against the month's length fail
    // for days from 1 up.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// ---------------------------------------------------------------------------
// Date and time text

std::string TFormatSettings::LongTimeFormat() const {
    // The colons are fixed here, whatever TimeSeparator is. AppendLongTime follows the same order
    // of parts, so the two must be changed together.
    std::string result = HourLeadingZero ? "hh:mm:ss" : "h:mm:ss";
    if (TwelveHourClock) result = MarkerBeforeTime ? "AMPM " + result : result + " AMPM";
    return result;
}

TFormatSettings& FormatSettings() {
    // Built on first use and handed out by reference, so a change is seen by every later caller,
    // including those relying on the default argument.
    static TFormatSettings settings;
    return settings;
}

namespace {

enum class TDateOp : uint8_t {
    Day,
    Day2,
    DayShortName,
    DayLongName,
    Month,
    Month2,
    MonthShortName,
    MonthLongName,
    Year2,
    Year4,
    Separator,
    Literal,  // Text[Start, Start + Length) of the program
};

struct TDateStep {
    TDateOp Op;
    // Start and Length matter for Literal steps only. They are offsets, not pointers, because Text
    // may move in memory as it grows.
    uint32_t Start = 0;
    uint32_t Length = 0;
};

// A short date pattern taken apart once, so that writing a date is a walk
// over a few steps with no parsing.
struct TDateProgram {
    // The pattern the steps were made from; AppendShortDate compares it to tell whether they still
    // fit.
    std::string Pattern;
    std::string Text;
    std::vector<TDateStep> Steps;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Runs of one letter, in either case, become one step chosen by their length: "dd/MM/yyyy" gives
// Day2, Separator, Month2, Separator, Year4. Four or more d or m mean the long name, three or more
// y the four-digit year.
void Compile(const std::string& pattern, TDateProgram& program) {
    program.Pattern = pattern;
    program.Text.clear();
    program.Steps.clear();
    auto addLiteral = [&](const char* p, size_t len) {
        if (len == 0) return;
        // Text grows only in this lambda, so the previous literal ends where the new characters go
        // and can simply be lengthened.
        if (!program.Steps.empty() && program.Steps.back().Op == TDateOp::Literal) {
            program.Steps.back().Length += static_cast<uint32_t>(len);
        } else {
            // Start is the size of Text before the append below, so the append has to come after
            // this.
            program.Steps.push_back({TDateOp::Literal, static_cast<uint32_t>(program.Text.size()),
                                     static_cast<uint32_t>(len)});
        }
        program.Text.append(p, len);
    };
    const size_t n = pattern.size();
    size_t i = 0;
    while (i < n) {
        const char c = pattern[i];
        const char lc = Lower(c);
        if (lc == 'd' || lc == 'm' || lc == 'y') {
            size_t j = i + 1;
            while (j < n && Lower(pattern[j]) == lc) ++j;
            const size_t count = j - i;
            TDateOp op;
            if (lc == 'd')
                op = count == 1 ? TDateOp::Day
                     : count == 2 ? TDateOp::Day2
                     : count == 3 ? TDateOp::DayShortName
                                  : TDateOp::DayLongName;
            else if (lc == 'm')
                op = count == 1 ? TDateOp::Month
                     : count == 2 ? TDateOp::Month2
                     : count == 3 ? TDateOp::MonthShortName
                                  : TDateOp::MonthLongName;
            else
                op = count <= 2 ? TDateOp::Year2 : TDateOp::Year4;
            program.Steps.push_back({op});
            i = j;
        } else if (c == '/') {
            program.Steps.push_back({TDateOp::Separator});
            ++i;
        } else if (c == '\'' || c == '"') {
            // A quoted run ends at the next quote of the same kind, so the other kind can stand
            // inside it. Without a closing quote the rest of the pattern is literal.
            size_t j = i + 1;
            while (j < n && pattern[j] != c) ++j;
            addLiteral(pattern.data() + i + 1, j - i - 1);
            i = j < n ? j + 1 : j;
        } else {
            addLiteral(pattern.data() + i, 1);
            ++i;
        }
    }
}

void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void AppendNumber(std::string& out, int value, int minDigits) {
    // Digits are gathered last first and written out backwards: 7 with minDigits 2 fills '7', '0'
    // and gives "07". Ten digits fit a 32-bit value and the sign bypasses the buffer; minDigits
    // must not exceed 12.
    char buffer[12];
    int len = 0;
    // Negating as unsigned keeps the lowest int value from overflowing.
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        buffer[len++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (len < minDigits) buffer[len++] = '0';
    if (value < 0) out += '-';
    while (len > 0) out += buffer[--len];
}

int DayOfWeek(int year, int month, int day) {
    // 1970-01-01 was a Thursday; Sunday is 0.
    const int64_t days = DaysFromCivil(year, month, day);
    // Day 0 gives 4, Thursday. Day -5 gives -5 + 7 + 4 = 6, Saturday, because the division is
    // floored; the result stays within 0 to 6 and can index the name arrays.
    return static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);
}

}  // namespace

void AppendShortDate(std::string& out, int year, int month, int day, const TFormatSettings& settings) {
    // One compiled program per thread, so no lock is needed for it. Names and the separator are
    // read from settings on each call, and only a changed pattern needs compiling again.
    thread_local TDateProgram program;
    thread_local bool compiled = false;
    if (!compiled || program.Pattern != settings.ShortDateFormat) {
        Compile(settings.ShortDateFormat, program);
        compiled = true;
    }
    // A month out of range takes January's name to keep the index in bounds; the numeric steps
    // still print it as given.
    const int monthIndex = (month >= 1 && month <= 12) ? month - 1 : 0;
    for (const TDateStep& step : program.Steps) {
        switch (step.Op) {
        case TDateOp::Day: AppendNumber(out, day, 1); break;
        case TDateOp::Day2: AppendNumber(out, day, 2); break;
        case TDateOp::DayShortName: out += settings.ShortDayNames[static_cast<size_t>(DayOfWeek(year, month, day))]; break;
        case TDateOp::DayLongName: out += settings.LongDayNames[static_cast<size_t>(DayOfWeek(year, month, day))]; break;
        case TDateOp::Month: AppendNumber(out, month, 1); break;
        case TDateOp::Month2: AppendNumber(out, month, 2); break;
        case TDateOp::MonthShortName: out += settings.ShortMonthNames[static_cast<size_t>(monthIndex)]; break;
        case TDateOp::MonthLongName: out += settings.LongMonthNames[static_cast<size_t>(monthIndex)]; break;
        // The second modulo keeps negative years within 0 to 99: 2004 gives "04", -1 gives "99".
        case TDateOp::Year2: AppendTwoDigits(out, ((year % 100) + 100) % 100); break;
        case TDateOp::Year4: AppendNumber(out, year, 4); break;
        case TDateOp::Separator: out += settings.DateSeparator; break;
        case TDateOp::Literal: out.append(program.Text, step.Start, step.Length); break;
        }
    }
}

void AppendLongTime(std::string& out, int hour, int minute, int second, const TFormatSettings& settings) {
    // Chosen from the 24-hour value, before the hour is reduced below.
    const std::string& marker = hour < 12 ? settings.TimeAMString : settings.TimePMString;
    if (settings.TwelveHourClock && settings.MarkerBeforeTime) {
        out += marker;
        out += ' ';
    }
    int shownHour = hour;
    if (settings.TwelveHourClock) {
        // 0 and 12 both show as 12, and 13 shows as 1.
        shownHour = hour % 12;
        if (shownHour == 0) shownHour = 12;
    }
    AppendNumber(out, shownHour, settings.HourLeadingZero ? 2 : 1);
    out += settings.TimeSeparator;
    AppendTwoDigits(out, minute);
    out += settings.TimeSeparator;
    AppendTwoDigits(out, second);
    if (settings.TwelveHourClock && !settings.MarkerBeforeTime) {
        out += ' ';
        out += marker;
    }
}

// ---------------------------------------------------------------------------
// Locale patterns

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A separator candidate: one printable ASCII character (the blank too) that
// is no letter or digit and cannot be mistaken for pattern syntax.
bool IsSeparatorChar(char c) {
    // Bytes of multi-byte characters fail the range test whether char is signed or not, so no part
    // of one becomes the separator.
    return c >= ' ' && c < 0x7F && !IsAsciiAlnum(c) && c != '%' && c != '\'' && c != '"';
}

// One piece of a strftime format: a field (conversion letter with its flag)
// or a run of literal text.
struct TFmtPiece {
    bool IsField = false;
    char Flag = 0;        // '-', '_', '0', '^', '#' or 0
    char Conversion = 0;  // the letter after %, E and O modifiers dropped
    std::string Text;     // literal text
};

// Splits a strftime format, expanding the composite conversions that stand
// for date or time fields of their own.
void SplitFormat(const char* format, const char* ampmFormat, std::vector<TFmtPiece>& pieces, int depth = 0) {
    auto addText = [&](const std::string& text) {
        if (text.empty()) return;
        // Adjacent text is joined, also across expansions, so there is at most one text piece
        // between two fields. The searches by neighbouring index in the mapping functions rely on
        // this.
        if (!pieces.empty() && !pieces.back().IsField)
            pieces.back().Text += text;
        else
            pieces.push_back({false, 0, 0, text});
    };
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%') ++q;
            addText(std::string(p, q));
            p = q;
            continue;
        }
        ++p;
        char flag = 0;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') flag = *p++;
        while (*p >= '0' && *p <= '9') ++p;  // field width
        if (*p == 'E' || *p == 'O') ++p;
        const char conv = *p;
        // A format that ends inside a conversion stops here, before the pointer can pass the
        // terminator.
        if (!conv) break;
        ++p;
        const char* expansion = nullptr;
        switch (conv) {
        case '%': addText("%"); continue;
        case 'n': addText("\n"); continue;
        case 't': addText("\t"); continue;
        case 'D': expansion = "%m/%d/%y"; break;
        case 'F': expansion = "%Y-%m-%d"; break;
        case 'T': expansion = "%H:%M:%S"; break;
        case 'R': expansion = "%H:%M"; break;
        case 'r': expansion = (ampmFormat && *ampmFormat) ? ampmFormat : "%I:%M:%S %p"; break;
        default: break;
        }
        if (expansion) {
            // The depth limit ends the recursion when ampmFormat itself contains %r; a composite
            // met at depth 4 is dropped.
            if (depth < 4) SplitFormat(expansion, ampmFormat, pieces, depth + 1);
            continue;
        }
        pieces.push_back({true, flag, conv, std::string()});
    }
}

void AppendQuoted(std::string& out, const std::string& text) {
    if (text.empty()) return;
    // Compile knows no escape inside quotes, so text with an apostrophe is put in double quotes.
    // Quoting keeps letters such as the d in " de " from being read as fields.
    const char quote = text.find('\'') == std::string::npos ? '\'' : '"';
    out += quote;
    out += text;
    out += quote;
}

// D_FMT in Windows short date letters, with the date separator it uses.
void MapDateFormat(const char* dateFormat, TFormatSettings& settings) {
    std::vector<TFmtPiece> pieces;
    SplitFormat(dateFormat, nullptr, pieces);

    // The separator is the first suitable literal character between fields.
    char separator = 0;
    // Only text with a field on both sides counts, so leading and trailing text is passed over.
    // "%d.%m.%Y" gives '.', the pattern "dd/MM/yyyy" and '.' as DateSeparator, which
    // AppendShortDate writes for each '/'.
    for (size_t i = 1; i + 1 < pieces.size() && !separator; ++i) {
        if (pieces[i].IsField || !pieces[i - 1].IsField || !pieces[i + 1].IsField) continue;
        for (char c : pieces[i].Text) {
            if (IsSeparatorChar(c)) {
                separator = c;
                break;
            }
        }
    }

    std::string pattern;
    bool anyField = false;
    for (const TFmtPiece& piece : pieces) {
        if (!piece.IsField) {
            std::string run;
            for (char c : piece.Text) {
                // The rest of the text stays quoted around the separator: "%e. %B %Y" becomes d/'
                // 'MMMM' 'yyyy.
                if (separator && c == separator) {
                    AppendQuoted(pattern, run);
                    run.clear();
                    pattern += '/';
                } else {
                    run += c;
                }
            }
            AppendQuoted(pattern, run);
            continue;
        }
        // Pattern letters have no padding with blanks, so '_' is treated like '-'.
        const bool noPad = piece.Flag == '-' || piece.Flag == '_';
        switch (piece.Conversion) {
        case 'd': pattern += noPad ? "d" : "dd"; break;
        case 'e': pattern += piece.Flag == '0' ? "dd" : "d"; break;
        case 'm': pattern += noPad ? "M" : "MM"; break;
        case 'y': pattern += "yy"; break;
        case 'Y':
        case 'G': pattern += "yyyy"; break;
        case 'b':
        case 'h': pattern += "MMM"; break;
        case 'B': pattern += "MMMM"; break;
        case 'a': pattern += "ddd"; break;
        case 'A': pattern += "dddd"; break;
        // Moves on to the next piece without setting anyField, so a format made only of such
        // fields changes nothing in settings.
        default: continue;  // no Windows letter for it
        }
        anyField = true;
    }
    if (!anyField) return;
    settings.ShortDateFormat = pattern;
    if (separator) settings.DateSeparator = separator;
}

bool IsHourField(char conv) { return conv == 'H' || conv == 'I' || conv == 'k' || conv == 'l'; }

// T_FMT (with %r taken from T_FMT_AMPM) for the clock, the hour's leading
// zero, the time separator and the marker's place.
void MapTimeFormat(const char* timeFormat, const char* ampmFormat, TFormatSettings& settings) {
    if (!timeFormat || !*timeFormat) return;
    std::vector<TFmtPiece> pieces;
    SplitFormat(timeFormat, ampmFormat, pieces);

    // The size stands for "not found".
    size_t hourIndex = pieces.size();
    size_t markerIndex = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].IsField) continue;
        if (hourIndex == pieces.size() && IsHourField(pieces[i].Conversion)) hourIndex = i;
        if (markerIndex == pieces.size() && (pieces[i].Conversion == 'p' || pieces[i].Conversion == 'P'))
            markerIndex = i;
    }
    if (hourIndex == pieces.size()) return;  // nothing to learn about hours

    const TFmtPiece& hour = pieces[hourIndex];
    const bool twelveHour = hour.Conversion == 'I' || hour.Conversion == 'l';
    // Needs the marker texts already in settings: with either one empty the 24-hour clock is used,
    // since morning and evening would look alike.
    settings.TwelveHourClock = twelveHour && !settings.TimeAMString.empty() && !settings.TimePMString.empty();
    const bool noPad = hour.Flag == '-' || hour.Flag == '_';
    settings.HourLeadingZero = (hour.Conversion == 'H' || hour.Conversion == 'I') ? !noPad : hour.Flag == '0';
    // Without a marker field its index is the size, so this is false and the marker goes after the
    // time.
    settings.MarkerBeforeTime = markerIndex < hourIndex;

    // The separator: the literal between the hour and the minutes.
    if (hourIndex + 2 < pieces.size() && !pieces[hourIndex + 1].IsField && pieces[hourIndex + 2].IsField &&
        pieces[hourIndex + 2].Conversion == 'M') {
        const std::string& text = pieces[hourIndex + 1].Text;
        // Only the first character is taken: "%H.%M" gives '.', and an unsuitable one leaves
        // TimeSeparator as it was.
        if (!text.empty() && IsSeparatorChar(text[0]))
            settings.TimeSeparator = text[0];
    }
}

}  // namespace

void detail::MapLocaleDateFormat(const char* dateFormat, TFormatSettings& settings) {
    // dateFormat must not be null, unlike the time format, which may be null or empty and then
    // changes nothing.
    MapDateFormat(dateFormat, settings);
}

void detail::MapLocaleTimeFormat(const char* timeFormat, const char* ampmFormat, TFormatSettings& settings) {
    MapTimeFormat(timeFormat, ampmFormat, settings);
}

}  // namespace sys
