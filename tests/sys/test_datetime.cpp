// File times, DOS date/time words, UTC/local conversion and the date and
// time patterns.
#include "sys/DateTime.h"

#include "TestUtil.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <locale.h>
#include <optional>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Tells NamedLocale that the leak checker's interface can be called. GCC defines
// __SANITIZE_ADDRESS__ for such a build.
#define ZORVANE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Clang's way to the same answer. The inner test is nested because a preprocessor without
// __has_feature could not parse it in one joint condition.
#define ZORVANE_LSAN 1
#endif
#endif

namespace {

using namespace sys;

// One tick is 100 nanoseconds.
constexpr int64_t TicksPerSecond = 10'000'000;

// Ticks of a civil date and time, worked out by the C library's timegm.
FileTime Ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int64_t extraTicks = 0) {
    // Zeroed first, so that the fields not set below, tm_isdst among them, hold no leftover
    // values.
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 2004-06 is stored as 104 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
#ifdef _WIN32
    const time_t t = ::_mkgmtime(&tm);
#else
    const time_t t = ::timegm(&tm);
#endif
    // Whole seconds go through the Unix conversion and the fraction is added after it. With
    // TicksPerSecond - 1 on 23:59:59 the result is the last tick before midnight.
    FileTime ft = FileTimeFromUnix(t, 0);
    ft.Ticks += extraTicks;
    return ft;
}

// Year since 1980 in the top seven bits, month in the next four, day in the low five. 2004-06-15
// gives 0x3000 | 0xC0 | 0x0F = 0x30CF. Nothing is checked, which lets the tests build words with
// month 13 or day 0.
constexpr uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Hour in five bits, minute in six, and the second halved into five. 13:45:30 gives 0x6800 | 0x5A0
// | 15 = 0x6DAF; second 31 gives the same word. Hour 24 and minute 60 still fit their fields, so
// refused words can be built too.
constexpr uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST(FileTimeUnix, EpochAndFloor) {
    EXPECT_EQ(FileTimeFromUnix(0, 0).Ticks, 116444736000000000LL);
    // 999,999,999 ns are 9,999,999 whole ticks and the rest is dropped; with the full second that
    // makes 19,999,999.
    EXPECT_EQ(FileTimeFromUnix(1, 999'999'999).Ticks, 116444736000000000LL + 19'999'999);
    EXPECT_EQ(FileTimeToUnixSeconds(FileTime{116444736000000000LL}), 0);
    EXPECT_EQ(FileTimeToUnixSeconds(FileTime{116444736000000000LL + 9'999'999}), 0);
    // Rounding goes down, not towards zero: one tick before the epoch belongs to second -1. Plain
    // integer division would give 0.
    EXPECT_EQ(FileTimeToUnixSeconds(FileTime{116444736000000000LL - 1}), -1);
    EXPECT_EQ(FileTimeToUnixSeconds(FileTime{0}), -11644473600LL);
    EXPECT_EQ(FileTimeToUnixSeconds(FileTime{-1}), -11644473601LL);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2004));
    // 2100 and 1900 divide by 100 but not by 400, so they are common years, while 2000 is a leap
    // year.
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2003));
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2004, 2), 29);
    EXPECT_EQ(DaysInMonth(2003, 2), 28);
    EXPECT_EQ(DaysInMonth(2003, 4), 30);
    EXPECT_EQ(DaysInMonth(2003, 12), 31);
    // A month outside 1 to 12 has length 0, so a caller can compare a day with the result without
    // checking the month first.
    EXPECT_EQ(DaysInMonth(2003, 0), 0);
    EXPECT_EQ(DaysInMonth(2003, 13), 0);
}

// Local is taken as local time already, with no zone applied. Date and Time count only where Ok is
// true; the refused rows leave them 0.
struct TToDosCase {
    const char* Name;
    FileTime Local;
    bool Ok;
    uint16_t Date;
    uint16_t Time;
};

// The TEST of the same suite name further down does not use this fixture. The "Cases/" prefix
// keeps the two suites apart.
class FileTimeToDos : public testing::TestWithParam<TToDosCase> {};

TEST_P(FileTimeToDos, Converts) {
    const auto& c = GetParam();
    // A pattern that no row expects, so a word left unwritten by a successful call shows up as a
    // mismatch.
    uint16_t date = 0xAAAA, time = 0xAAAA;
    ASSERT_EQ(FileTimeToDosDateTime(c.Local, date, time), c.Ok);
    if (c.Ok) {
        EXPECT_EQ(date, c.Date);
        EXPECT_EQ(time, c.Time);
    }
}

// The range is 1980-01-01 to the end of 2107, the last year that seven bits hold (1980 + 127). The
// rows sit on both edges, one tick outside the lower one, and at the extremes of int64_t. Odd
// seconds are cut, not rounded, so 23:59:59 on the last day still fits as 23:59:58. The lambda at
// the end supplies the test names, which GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTimeToDos,
    testing::Values(
        TToDosCase{"First", Ticks(1980, 1, 1), true, 0x0021, 0},
        TToDosCase{"Last", Ticks(2107, 12, 31, 23, 59, 58), true, 0xFF9F, 0xBF7D},
        TToDosCase{"LastOddSecond", Ticks(2107, 12, 31, 23, 59, 59, TicksPerSecond - 1), true, 0xFF9F, 0xBF7D},
        TToDosCase{"Before1980", Ticks(1979, 12, 31, 23, 59, 59, TicksPerSecond - 1), false, 0, 0},
        TToDosCase{"After2107", Ticks(2108, 1, 1), false, 0, 0},
        TToDosCase{"Example", Ticks(2004, 6, 15, 13, 45, 30), true, 0x30CF, 0x6DAF},
        TToDosCase{"OddSecondTruncated", Ticks(2004, 6, 15, 13, 45, 31, 9'999'999), true, 0x30CF, 0x6DAF},
        TToDosCase{"From2044TopBit", Ticks(2044, 1, 1, 0, 0, 2), true, 0x8021, 1},
        TToDosCase{"LeapDay2000", Ticks(2000, 2, 29, 12), true, DosDate(2000, 2, 29), DosTime(12, 0, 0)},
        TToDosCase{"After2100NoLeapDay", Ticks(2100, 3, 1), true, DosDate(2100, 3, 1), 0},
        TToDosCase{"LastSecondOfDay", Ticks(1999, 12, 31, 23, 59, 59), true, DosDate(1999, 12, 31),
                   DosTime(23, 59, 58)},
        TToDosCase{"Epoch1970", Ticks(1970, 1, 1), false, 0, 0},
        TToDosCase{"Before1601", FileTime{-5 * TicksPerSecond}, false, 0, 0},
        TToDosCase{"Far", FileTime{INT64_MAX}, false, 0, 0},
        TToDosCase{"FarBack", FileTime{INT64_MIN}, false, 0, 0}),
    [](const auto& tp) { return std::string(tp.param.Name); });

TEST(FileTimeToDos, AgeFrom2044IsNegativeAsSigned) {
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(Ticks(2050, 7, 1, 10, 0, 0), date, time));
    // The date is widened to unsigned before the shift, as from 2044 its bit 15 lands in bit 31,
    // the sign bit of the result. For 2050 the year field is 70, which sets that bit, so code that
    // compares such ages as signed numbers sees them below the earlier ones.
    const auto age = static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
    EXPECT_LT(age, 0);
}

// The words are raw so that a row can hold combinations which no real date produces.
struct TFromDosCase {
    const char* Name;
    uint16_t Date;
    uint16_t Time;
    std::optional<FileTime> Expected;  // nullopt: refused
};

class DosToFileTime : public testing::TestWithParam<TFromDosCase> {};

TEST_P(DosToFileTime, Converts) {
    const auto& c = GetParam();
    // Any start value does that no row expects; a success that leaves it in place fails the
    // comparison of ticks.
    FileTime ft{12345};
    // Stops the test on a mismatch, so the optional is read only when it holds a value.
    ASSERT_EQ(DosDateTimeToFileTime(c.Date, c.Time, ft), c.Expected.has_value());
    if (c.Expected) {
        EXPECT_EQ(ft.Ticks, c.Expected->Ticks);
    }
}

// Each field is checked against the calendar, not just its bit width: zero words have month 0 and
// day 0, and all bits set mean month 15. The seconds field counts in twos, so 29 is 58 seconds and
// is accepted, while 30 would be 60 and is refused. February 29 passes in 2000 but not in 2100 or
// 2003.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosToFileTime,
    testing::Values(
        TFromDosCase{"First", 0x0021, 0, Ticks(1980, 1, 1)},
        TFromDosCase{"Example", 0x30CF, 0x6DAF, Ticks(2004, 6, 15, 13, 45, 30)},
        TFromDosCase{"Last", 0xFF9F, 0xBF7D, Ticks(2107, 12, 31, 23, 59, 58)},
        TFromDosCase{"TopBit", 0x8021, 1, Ticks(2044, 1, 1, 0, 0, 2)},
        TFromDosCase{"Zero", 0, 0, std::nullopt},
        TFromDosCase{"AllBits", 0xFFFF, 0xFFFF, std::nullopt},
        TFromDosCase{"Month13", DosDate(2000, 13, 1), 0, std::nullopt},
        TFromDosCase{"Day0", DosDate(2000, 1, 0), 0, std::nullopt},
        TFromDosCase{"April31", DosDate(2001, 4, 31), 0, std::nullopt},
        TFromDosCase{"LeapDay2000", DosDate(2000, 2, 29), 0, Ticks(2000, 2, 29)},
        TFromDosCase{"LeapDay2100", DosDate(2100, 2, 29), 0, std::nullopt},
        TFromDosCase{"LeapDay2003", DosDate(2003, 2, 29), 0, std::nullopt},
        TFromDosCase{"Hour24", DosDate(2000, 1, 1), DosTime(24, 0, 0), std::nullopt},
        TFromDosCase{"Minute60", DosDate(2000, 1, 1), DosTime(0, 60, 0), std::nullopt},
        TFromDosCase{"SecondField29", DosDate(2000, 1, 1), 29, Ticks(2000, 1, 1, 0, 0, 58)},
        TFromDosCase{"SecondField30", DosDate(2000, 1, 1), 30, std::nullopt}),
    [](const auto& tp) { return std::string(tp.param.Name); });

TEST(DosToFileTime, RoundTripsEveryMonthStart) {
    for (int year : {1980, 1999, 2000, 2038, 2044, 2100, 2107}) {
        for (int month = 1; month <= 12; ++month) {
            // DaysInMonth picks the last day of the month, so February is tried with 28 and with
            // 29 days.
            const uint16_t date = DosDate(year, month, DaysInMonth(year, month));
            // The latest time of day that a DOS word can hold; an odd second would not survive the
            // round trip.
            const uint16_t time = DosTime(23, 59, 58);
            FileTime ft;
            ASSERT_TRUE(DosDateTimeToFileTime(date, time, ft)) << year << "-" << month;
            uint16_t d2 = 0, t2 = 0;
            ASSERT_TRUE(FileTimeToDosDateTime(ft, d2, t2));
            EXPECT_EQ(d2, date);
            EXPECT_EQ(t2, time);
        }
    }
}

// The zone is set through TZ here; on Windows the system's conversions keep
// the machine's own zone whatever TZ says, so these are Linux's alone.
#ifndef _WIN32
TEST(LocalTime, FixedOffsets) {
    // POSIX zone strings count hours west of Greenwich, hence the reversed signs: "XST-5" lies
    // five hours ahead of UTC, and "XST+3:30" lies 12,600 seconds behind it.
    struct {
        const char* Tz;
        int64_t Offset;
    } cases[] = {{"UTC0", 0}, {"XST-5", 5 * 3600}, {"XST+3:30", -(3 * 3600 + 1800)}};
    for (const auto& c : cases) {
        testutil::ScopedTimeZone tz(c.Tz);
        EXPECT_EQ(CurrentUtcOffsetSeconds(), c.Offset) << c.Tz;
        const FileTime utc = Ticks(2004, 6, 15, 13, 45, 30);
        FileTime local, back;
        ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
        // Local time is the UTC tick count plus the offset. Five hours are 18,000 seconds, or
        // 180,000,000,000 ticks.
        EXPECT_EQ(local.Ticks - utc.Ticks, c.Offset * TicksPerSecond) << c.Tz;
        ASSERT_TRUE(LocalFileTimeToFileTime(local, back));
        EXPECT_EQ(back.Ticks, utc.Ticks) << c.Tz;
    }
}

TEST(LocalTime, DosWordsFollowTheZone) {
    testutil::ScopedTimeZone tz("XST-5");
    FileTime local;
    // 20:00 UTC plus five hours is 01:00 on the next day, so the date word has to move along with
    // the time word.
    ASSERT_TRUE(FileTimeToLocalFileTime(Ticks(2004, 6, 15, 20, 0, 0), local));
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(local, date, time));
    EXPECT_EQ(date, DosDate(2004, 6, 16));
    EXPECT_EQ(time, DosTime(1, 0, 0));
    // 1979-12-31 20:00 UTC is already 1980 five hours east.
    ASSERT_TRUE(FileTimeToLocalFileTime(Ticks(1979, 12, 31, 20, 0, 0), local));
    // The 1980 limit applies to the local time handed in. Converted to DOS words before the shift
    // to local time, this moment would be refused.
    ASSERT_TRUE(FileTimeToDosDateTime(local, date, time));
    EXPECT_EQ(date, DosDate(1980, 1, 1));
}

// Standard time UTC+5, daylight-saving time UTC+6 in the first half of
// the year. Whatever the date converted, the offset in force today is used.
TEST(LocalTime, UsesTheOffsetInForceNowNotTheOneOnTheDate) {
    // J1/0 starts daylight saving at midnight on January 1. J182/0 ends it on July 1, since the J
    // form never counts February 29.
    testutil::ScopedTimeZone tz("XST-5XDT-6,J1/0,J182/0");
    const time_t now = ::time(nullptr);
    struct tm tmNow {};
    ASSERT_NE(::localtime_r(&now, &tmNow), nullptr);
    // The C library says which half of the year today falls in, so the test holds on whatever day
    // it runs.
    const bool dstNow = tmNow.tm_isdst > 0;
    const int64_t offsetNow = dstNow ? 6 * 3600 : 5 * 3600;
    EXPECT_EQ(CurrentUtcOffsetSeconds(), offsetNow);

    // A date in the other half of the year, whose own offset differs.
    const FileTime utc = dstNow ? Ticks(2010, 10, 15, 12) : Ticks(2010, 3, 15, 12);
    FileTime local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
    EXPECT_EQ(local.Ticks - utc.Ticks, offsetNow * TicksPerSecond);
    ASSERT_TRUE(LocalFileTimeToFileTime(local, back));
    // The way back is exact because both directions apply the same current offset, even though it
    // is not the one of that date.
    EXPECT_EQ(back.Ticks, utc.Ticks);
}

// The offset at a moment is the one in force then, whatever today's is:
// daylight saving on the moment's date, the zone's rules of its year, and
// past 2038 and before 1970 alike.
TEST(LocalTime, TheOffsetAtAMomentIsTheOneInForceThen) {
    // The seconds are 64 bits wide because some rows lie past 2,147,483,647, the end of a signed
    // 32-bit count, and others before 1970. The rows with city names need the system's zone
    // database; the XST rows carry their rules in the string.
    struct {
        const char* Tz;
        int64_t Seconds;
        int64_t Offset;
    } cases[] = {
        {"XST-5XDT-6,J1/0,J182/0", 1268654400, 6 * 3600},   // 2010-03-15: the daylight-saving half
        {"XST-5XDT-6,J1/0,J182/0", 1287144000, 5 * 3600},   // 2010-10-15
        {"XST-5XDT-6,J1/0,J182/0", 2224713600 - 86400 * 30, 6 * 3600},  // 2040-06-01
        {"Europe/Berlin", 1610712000, 3600},               // 2021-01-15
        {"Europe/Berlin", 1625140800, 7200},               // 2021-07-01
        {"Europe/Berlin", -14182940, 3600},                // 1969-07-20: no daylight saving then
        {"Europe/Berlin", 2224713600, 7200},               // 2040-07-01
        {"America/New_York", -14182940, -4 * 3600},        // 1969-07-20
        {"America/New_York", 4417977600, -5 * 3600},       // 2110-01-01
    };
    for (const auto& c : cases) {
        testutil::ScopedTimeZone tz(c.Tz);
        EXPECT_EQ(UtcOffsetAt(c.Seconds), c.Offset) << c.Tz << " " << c.Seconds;
    }
}

#endif  // _WIN32

// ---------------------------------------------------------------------------
// Patterns

using TSettingsEdit = std::function<void(TFormatSettings&)>;

// An Edit of nullptr becomes an empty std::function, which the test skips, so the row runs on the
// default settings.
struct TDateCase {
    const char* Name;
    TSettingsEdit Edit;
    int Year, Month, Day;
    const char* Expected;
};

class ShortDate : public testing::TestWithParam<TDateCase> {};

TEST_P(ShortDate, Writes) {
    const auto& c = GetParam();
    // Fresh settings for each row, so one row's edit cannot reach the next.
    TFormatSettings settings;
    if (c.Edit) c.Edit(settings);
    // Text already in the string has to survive, since the function appends and does not assign.
    std::string out = "<";
    AppendShortDate(out, c.Year, c.Month, c.Day, settings);
    EXPECT_EQ(out, std::string("<") + c.Expected);
}

// The lambda keeps only the pointer to the pattern and copies the text when it runs, so the
// argument has to live that long. String literals do.
TSettingsEdit Pattern(const char* pattern, char separator = '/') {
    return [=](TFormatSettings& s) {
        s.ShortDateFormat = pattern;
        s.DateSeparator = separator;
    };
}

// Letters count in runs and in either case. One or two d or M give a number, three the short name,
// four or more the long one; one or two y give two year digits, three or more give four. A slash
// stands for DateSeparator, whereas dots and dashes are copied as they are. Either kind of quote
// protects its contents, including the other kind, and a quote left open runs to the end of the
// pattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortDate,
    testing::Values(
        TDateCase{"Defaults", nullptr, 2004, 6, 15, "6/15/04"},
        TDateCase{"DefaultsFirstDay", nullptr, 1980, 1, 1, "1/1/80"},
        TDateCase{"DefaultsYear2000", nullptr, 2000, 12, 31, "12/31/00"},
        TDateCase{"DottedLiteral", Pattern("dd.MM.yyyy"), 2004, 6, 5, "05.06.2004"},
        TDateCase{"SlashIsSeparator", Pattern("dd/MM/yyyy", '.'), 2004, 6, 5, "05.06.2004"},
        TDateCase{"Iso", Pattern("yyyy-MM-dd"), 2107, 1, 9, "2107-01-09"},
        TDateCase{"LongMonth", Pattern("d MMMM yyyy"), 2004, 6, 15, "15 June 2004"},
        TDateCase{"ShortDayName", Pattern("ddd dd/MM/yy"), 2004, 6, 15, "Tue 15/06/04"},
        TDateCase{"LongDayName", Pattern("dddd, MMM d"), 1980, 1, 1, "Tuesday, Jan 1"},
        TDateCase{"FiveDsStillLongName", Pattern("ddddd"), 2024, 2, 29, "Thursday"},
        TDateCase{"SundayFirst", Pattern("ddd"), 2004, 6, 13, "Sun"},
        TDateCase{"Saturday", Pattern("dddd"), 2107, 12, 31, "Saturday"},
        TDateCase{"CaseInsensitive", Pattern("DD/mm/YY"), 2004, 6, 15, "15/06/04"},
        TDateCase{"OneY", Pattern("y"), 2004, 1, 1, "04"},
        TDateCase{"ThreeY", Pattern("yyy"), 2004, 1, 1, "2004"},
        TDateCase{"FiveY", Pattern("yyyyy"), 2004, 1, 1, "2004"},
        TDateCase{"SingleQuoted", Pattern("'day' d 'of' MMM"), 2004, 6, 15, "day 15 of Jun"},
        TDateCase{"DoubleQuoted", Pattern("\"dd/mm\" d"), 2004, 6, 15, "dd/mm 15"},
        TDateCase{"QuoteInsideOtherQuote", Pattern("\"it's\" d"), 2004, 6, 15, "it's 15"},
        TDateCase{"UnterminatedQuote", Pattern("d 'abc"), 2004, 6, 15, "15 abc"},
        TDateCase{"OtherCharactersCopied", Pattern("d-m_y, #!"), 2004, 6, 15, "15-6_04, #!"},
        TDateCase{"Utf8Literal", Pattern("yyyy\xE5\xB9\xB4M\xE6\x9C\x88"), 2004, 6, 15,
                  "2004\xE5\xB9\xB4" "6\xE6\x9C\x88"},
        TDateCase{"EmptyPattern", Pattern(""), 2004, 6, 15, ""},
        TDateCase{"OwnNames",
                  [](TFormatSettings& s) {
                      s.ShortDateFormat = "dddd d. MMMM yyyy";
                      // Month names are indexed from 0, so 5 is June, while the month passed as an
                      // argument counts from 1.
                      s.LongMonthNames[5] = "Juni";
                      // Day names start with Sunday at 0, so 2 is Tuesday, the weekday of
                      // 2004-06-15.
                      s.LongDayNames[2] = "Dienstag";
                  },
                  2004, 6, 15, "Dienstag 15. Juni 2004"}),
    [](const auto& tp) { return std::string(tp.param.Name); });

TEST(ShortDate, SwitchingPatternsIsNotConfusedByTheCache) {
    TFormatSettings a, b;
    b.ShortDateFormat = "yyyy-MM-dd";
    // Going back and forth makes each pattern follow the other, so a result kept from the previous
    // call would be caught in either direction.
    for (int i = 0; i < 3; ++i) {
        std::string out;
        AppendShortDate(out, 2004, 6, 15, a);
        EXPECT_EQ(out, "6/15/04");
        // The function appends, so without this the second date would follow the first.
        out.clear();
        AppendShortDate(out, 2004, 6, 15, b);
        EXPECT_EQ(out, "2004-06-15");
    }
    // A pattern changed in place is picked up too.
    b.ShortDateFormat = "d.M.yyyy";
    std::string out;
    AppendShortDate(out, 2004, 6, 15, b);
    EXPECT_EQ(out, "15.6.2004");
}

// Hour is on the 24-hour clock from 0 to 23 in each row, whichever clock the settings then write.
struct TTimeCase {
    const char* Name;
    TSettingsEdit Edit;
    int Hour, Minute, Second;
    const char* Expected;
};

class LongTime : public testing::TestWithParam<TTimeCase> {};

TEST_P(LongTime, Writes) {
    const auto& c = GetParam();
    TFormatSettings settings;
    if (c.Edit) c.Edit(settings);
    // As with dates, a leading character shows that the time is added to the text and does not
    // replace it.
    std::string out = "<";
    AppendLongTime(out, c.Hour, c.Minute, c.Second, settings);
    EXPECT_EQ(out, std::string("<") + c.Expected);
}

// These shared edits change only the fields they name; the others keep their defaults.
const TSettingsEdit TwentyFourZero = [](TFormatSettings& s) {
    s.TwelveHourClock = false;
    s.HourLeadingZero = true;
};
const TSettingsEdit TwentyFour = [](TFormatSettings& s) { s.TwelveHourClock = false; };
const TSettingsEdit MarkerBefore = [](TFormatSettings& s) { s.MarkerBeforeTime = true; };

// On the 12-hour clock hours 0 and 12 are both written as 12 and only the marker tells them apart;
// 13 becomes 1. HourLeadingZero affects the hour alone, as minutes and seconds have two digits in
// each row. The marker is parted from the time by a space on whichever side it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongTime,
    testing::Values(TTimeCase{"Defaults", nullptr, 13, 45, 30, "1:45:30 pm"},
                    TTimeCase{"Midnight12Hour", nullptr, 0, 0, 0, "12:00:00 am"},
                    TTimeCase{"Noon12Hour", nullptr, 12, 0, 0, "12:00:00 pm"},
                    TTimeCase{"BeforeNoon", nullptr, 11, 59, 58, "11:59:58 am"},
                    TTimeCase{"LateEvening", nullptr, 23, 5, 9, "11:05:09 pm"},
                    TTimeCase{"TwelveHourLeadingZero",
                              [](TFormatSettings& s) { s.HourLeadingZero = true; }, 1, 2, 3, "01:02:03 am"},
                    TTimeCase{"TwentyFourLeadingZero", TwentyFourZero, 9, 5, 7, "09:05:07"},
                    TTimeCase{"TwentyFourMidnight", TwentyFourZero, 0, 0, 2, "00:00:02"},
                    TTimeCase{"TwentyFourLate", TwentyFourZero, 23, 59, 58, "23:59:58"},
                    TTimeCase{"TwentyFourNoZero", TwentyFour, 9, 5, 7, "9:05:07"},
                    TTimeCase{"TwentyFourNoZeroMidnight", TwentyFour, 0, 0, 0, "0:00:00"},
                    TTimeCase{"MarkerBefore", MarkerBefore, 13, 45, 30, "pm 1:45:30"},
                    TTimeCase{"MarkerBeforeMidnight", MarkerBefore, 0, 10, 0, "am 12:10:00"},
                    TTimeCase{"OwnMarkersAndSeparator",
                              [](TFormatSettings& s) {
                                  s.TimeAMString = "AM";
                                  s.TimePMString = "PM";
                                  // The separator goes in at both places, between hour and minute
                                  // and between minute and second.
                                  s.TimeSeparator = '.';
                                  s.MarkerBeforeTime = true;
                              },
                              14, 0, 0, "PM 2.00.00"},
                    TTimeCase{"MarkerIgnoredWithout12Hour",
                              [](TFormatSettings& s) {
                                  // Without the 12-hour clock no marker is written, so its
                                  // position has no effect.
                                  s.TwelveHourClock = false;
                                  s.MarkerBeforeTime = true;
                              },
                              14, 0, 0, "14:00:00"}),
    [](const auto& tp) { return std::string(tp.param.Name); });

TEST(LongTimeFormat, BuiltFromTheItems) {
    // The pattern is derived from three flags: Zero picks "hh" over "h", Twelve adds "AMPM", and
    // Before moves it to the front. The last row has Before without Twelve and gets no marker.
    struct {
        bool Zero, Twelve, Before;
        const char* Expected;
    } cases[] = {
        {false, true, false, "h:mm:ss AMPM"}, {true, true, false, "hh:mm:ss AMPM"},
        {false, true, true, "AMPM h:mm:ss"},  {true, false, false, "hh:mm:ss"},
        {false, false, true, "h:mm:ss"},
    };
    for (const auto& c : cases) {
        TFormatSettings s;
        s.HourLeadingZero = c.Zero;
        s.TwelveHourClock = c.Twelve;
        s.MarkerBeforeTime = c.Before;
        EXPECT_EQ(s.LongTimeFormat(), c.Expected);
    }
}

// ---------------------------------------------------------------------------
// Locale settings

void ExpectDefaults(const TFormatSettings& s) {
    // Compared with a newly built object instead of literals, so a changed default needs no edit
    // here. EXPECT is used throughout so that one run reports each field that differs.
    const TFormatSettings d;
    EXPECT_EQ(s.ShortDateFormat, d.ShortDateFormat);
    EXPECT_EQ(s.DateSeparator, d.DateSeparator);
    EXPECT_EQ(s.TimeSeparator, d.TimeSeparator);
    EXPECT_EQ(s.HourLeadingZero, d.HourLeadingZero);
    EXPECT_EQ(s.TwelveHourClock, d.TwelveHourClock);
    EXPECT_EQ(s.MarkerBeforeTime, d.MarkerBeforeTime);
    EXPECT_EQ(s.TimeAMString, d.TimeAMString);
    EXPECT_EQ(s.TimePMString, d.TimePMString);
    EXPECT_EQ(s.ShortMonthNames, d.ShortMonthNames);
    EXPECT_EQ(s.LongMonthNames, d.LongMonthNames);
    EXPECT_EQ(s.ShortDayNames, d.ShortDayNames);
    EXPECT_EQ(s.LongDayNames, d.LongDayNames);
}

TEST(FormatSettingsFromLocale, CAndUnknownLocalesGiveTheDefaults) {
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        // The comparisons fail inside ExpectDefaults, whose lines do not tell which locale was
        // being tried; the trace adds its name.
        SCOPED_TRACE(name);
        ExpectDefaults(FormatSettingsFromLocale(name));
    }
}

// The C library's named locales and LC_TIME: Linux's alone (on Windows the
// regional items come from the system's locale data).
#ifndef _WIN32
bool LocaleAvailable(const char* name) {
    // Loads the LC_TIME part alone into a separate object, so the locale of the process stays as
    // it is. A null result means that the locale cannot be loaded.
    locale_t l = ::newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    ::freelocale(l);
    return true;
}

// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
    // A null value asks for the variable to be removed.
    ScopedEnv(const char* name, const char* value) : FName(name) {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv or unsetenv.
        if (const char* old = std::getenv(name)) FOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty FOld means the variable did not exist, so it is removed again. One that existed but
    // was empty is set back to empty.
    ~ScopedEnv() {
        if (FOld)
            ::setenv(FName.c_str(), FOld->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    // Copying is ruled out because two objects would both restore the variable, the later one
    // perhaps over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

TEST(LoadLocaleFormatSettings, CLocaleKeepsDefaultsAndLeavesLcTimeAlone) {
    // A null second argument only asks for the current name. It is copied because later setlocale
    // calls may overwrite the returned string.
    const std::string before = ::setlocale(LC_TIME, nullptr);
    // Spoils the shared settings first, so the check below passes only if loading really resets
    // them.
    FormatSettings().ShortDateFormat = "changed";
    {
        // LC_ALL outranks LC_TIME and LANG, so the result does not depend on the machine's own
        // environment.
        ScopedEnv all("LC_ALL", "C");
        LoadLocaleFormatSettings();
    }
    ExpectDefaults(FormatSettings());
    EXPECT_EQ(before, ::setlocale(LC_TIME, nullptr));
    // FormatSettings() is shared by the whole process; restoring it keeps this test from affecting
    // later ones.
    FormatSettings() = TFormatSettings();
}

// A UTF-8 locale made loadable for the test: the installed one, or else one
// compiled from the system's locale sources into a scratch folder that
// LOCPATH names while the test runs. Without either the test is skipped.
class NamedLocale : public testing::Test {
protected:
    // Returns true once Name can be loaded. It has to be called before the locale is used, as it
    // sets Name and, if needed, LOCPATH.
    bool Provide(const std::string& base) {
        Name = base + ".UTF-8";
        if (LocaleAvailable(Name.c_str())) return true;
        // Static, so the tests share one folder and a locale compiled by one test is found there
        // by the next.
        static testutil::TempDir compiled;
        const std::string target = compiled / Name;
        if (::access(target.c_str(), F_OK) != 0) {
            const std::string command = "localedef -i " + base + " -f UTF-8 " + target + " >/dev/null 2>&1";
            // Only a failure to start the command counts here. The exit status is ignored because
            // localedef can report warnings and still write the locale; the last line of this
            // function decides.
            if (std::system(command.c_str()) == -1) return false;
        }
        // Has to come before the next LocaleAvailable call, since that is where newlocale reads
        // LOCPATH and makes the allocation in question.
        FPause.emplace();
        // Kept in a member and not a local, so that LOCPATH still holds when the test body loads
        // the locale.
        FLocPath.emplace("LOCPATH", compiled.Path().c_str());
        return LocaleAvailable(Name.c_str());
    }
    std::string Name;

private:
    // glibc's newlocale keeps its copy of LOCPATH for good; the leak check
    // would blame the tests for it.
    struct TLeakCheckPause {
#ifdef ZORVANE_LSAN
        // Allocations made by this thread between the two calls are left out of the leak report.
        // Each disable needs its enable, which the destructor guarantees.
        TLeakCheckPause() { __lsan_disable(); }
        ~TLeakCheckPause() { __lsan_enable(); }
#endif
    };
    // Both stay empty when the locale is installed, so the environment and the leak check are then
    // untouched. Members are destroyed in reverse order: the leak check resumes first, then
    // LOCPATH is restored.
    std::optional<ScopedEnv> FLocPath;
    std::optional<TLeakCheckPause> FPause;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// body. The argument must be a string literal, as it is joined to the message at compile time.
#define PROVIDE_LOCALE(base) \
    if (!Provide(base)) GTEST_SKIP() << "locale " base ".UTF-8 is neither installed nor can be compiled here"

TEST_F(NamedLocale, UnitedStates) {
    PROVIDE_LOCALE("en_US");
    const TFormatSettings s = FormatSettingsFromLocale(Name.c_str());
    EXPECT_EQ(s.ShortDateFormat, "MM/dd/yyyy");
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_TRUE(s.TwelveHourClock);
    EXPECT_TRUE(s.HourLeadingZero);
    EXPECT_FALSE(s.MarkerBeforeTime);
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.TimeAMString, "AM");
    EXPECT_EQ(s.TimePMString, "PM");
    EXPECT_EQ(s.LongTimeFormat(), "hh:mm:ss AMPM");
    std::string out;
    AppendShortDate(out, 2004, 6, 5, s);
    out += ' ';
    AppendLongTime(out, 13, 45, 30, s);
    // Hour 13 becomes 1 on the 12-hour clock and the locale's leading zero makes it 01.
    EXPECT_EQ(out, "06/05/2004 01:45:30 PM");
}

TEST_F(NamedLocale, Germany) {
    PROVIDE_LOCALE("de_DE");
    const TFormatSettings s = FormatSettingsFromLocale(Name.c_str());
    // The pattern holds slashes though German dates use dots: a slash only marks where
    // DateSeparator goes, and the full date below shows both combined.
    EXPECT_EQ(s.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_FALSE(s.TwelveHourClock);
    EXPECT_TRUE(s.HourLeadingZero);
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.LongMonthNames[2], "M\xC3\xA4rz");
    EXPECT_EQ(s.ShortDayNames[0], "So");
    EXPECT_EQ(s.LongDayNames[0], "Sonntag");
    std::string out;
    AppendShortDate(out, 2004, 6, 5, s);
    out += ' ';
    AppendLongTime(out, 9, 5, 7, s);
    EXPECT_EQ(out, "05.06.2004 09:05:07");
}

TEST_F(NamedLocale, BritainHasMarkersButA24HourClock) {
    PROVIDE_LOCALE("en_GB");
    const TFormatSettings s = FormatSettingsFromLocale(Name.c_str());
    // Two year digits here, unlike the four of the American and German patterns.
    EXPECT_EQ(s.ShortDateFormat, "dd/MM/yy");
    EXPECT_FALSE(s.TwelveHourClock);
    EXPECT_TRUE(s.HourLeadingZero);
}

TEST_F(NamedLocale, LoadReadsTheEnvironmentsLocaleAndLeavesLcTimeAlone) {
    PROVIDE_LOCALE("de_DE");
    const std::string before = ::setlocale(LC_TIME, nullptr);
    {
        // Removed for the scope, because a set LC_ALL would override the LC_TIME given on the next
        // line.
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv time("LC_TIME", Name.c_str());
        LoadLocaleFormatSettings();
    }
    // Checked after the variables are back to their old values: the loaded settings stay until
    // something replaces them.
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(FormatSettings().DateSeparator, '.');
    EXPECT_EQ(before, ::setlocale(LC_TIME, nullptr));
    // Puts the defaults back, so that tests reading the shared settings later do not get the
    // German ones.
    FormatSettings() = TFormatSettings();
}

#endif  // _WIN32

}  // namespace
