// The exact time of the list file's fourth field: its text, its reading by
// the lookups, and its meeting with the DOS age.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "ExactTime.h"
#include "FileProps.h"
#include "ListFile.h"
#include "TestUtil.h"
#include "sys/Classes.h"
#include "sys/DateTime.h"

namespace {

// Parses each text and writes the result back, so reader and writer are held to one table. Its
// outer rows are the first second of year 0000 and the last nanosecond of year 9999.
TEST(ExactTime, TextRoundTripsAtTheEdgesOfTheForm) {
    struct TCase {
        const char* Text;
        // Seconds since 1970 UTC, rounded down, with Nanoseconds counting forward from there even
        // before 1970: half a second before the epoch is -1 and 500000000, not 0 and a negative
        // part.
        int64_t Seconds;
        uint32_t Nanoseconds;
    } cases[] = {
        {"1970-01-01T00:00:00.000000000Z", 0, 0},
        {"2021-03-04T05:06:07.123456789Z", 1614834367, 123456789},
        {"1969-12-31T23:59:59.500000000Z", -1, 500000000},
        {"1975-06-01T00:00:00.000000001Z", 170812800, 1},
        {"2000-02-29T12:00:00.000000000Z", 951825600, 0},
        {"2108-01-01T00:00:00.999999999Z", 4354819200, 999999999},
        {"0000-01-01T00:00:00.000000000Z", -62167219200, 0},
        {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TExactTime time;
        ASSERT_TRUE(ParseExactTime(c.Text, time));
        EXPECT_EQ(time, (TExactTime{c.Seconds, c.Nanoseconds}));
        EXPECT_EQ(ExactTimeText(time), c.Text);
    }
    // Outside the form's four-digit years there is no text.
    EXPECT_EQ(ExactTimeText({253402300800, 0}), "");
    // One second before 0000-01-01T00:00:00, the lowest row of the table above.
    EXPECT_EQ(ExactTimeText({-62167219201, 0}), "");
    // One more than the largest nanosecond part, 999999999; it gives no text and is not carried
    // into the seconds.
    EXPECT_EQ(ExactTimeText({0, 1000000000}), "");
}

// Most of the texts differ from a good one in a single respect: digits in the fraction, a
// separator, the closing Z, or a value out of range. 2021 and 1900 are no leap years, so their 29
// February is refused, and so are hour 24 and the leap second 23:59:60.
TEST(ExactTime, AnythingButTheExactFormIsRefused) {
    // Neither part is zero, so a parser that clears or half fills its result before failing is
    // caught by the comparison below.
    const TExactTime before{42, 7};
    for (const char* text :
         {"", "2021-03-04T05:06:07Z", "2021-03-04T05:06:07.12345678Z", "2021-03-04T05:06:07.1234567890Z",
          "2021-03-04T05:06:07.123456789z", "2021-03-04T05:06:07.123456789", "2021-03-04 05:06:07.123456789Z",
          "2021-03-04T05:06:07,123456789Z", "2021-13-04T05:06:07.123456789Z", "2021-00-04T05:06:07.123456789Z",
          "2021-02-29T05:06:07.123456789Z", "1900-02-29T05:06:07.123456789Z", "2021-04-31T05:06:07.123456789Z",
          "2021-03-00T05:06:07.123456789Z", "2021-03-04T24:00:00.000000000Z", "2021-03-04T05:60:07.123456789Z",
          "2016-12-31T23:59:60.000000000Z", "+021-03-04T05:06:07.123456789Z", "2021-03-04T05:06:07.12345678 Z",
          " 2021-03-04T05:06:07.123456789Z", "2021-03-04T05:06:07.-23456789Z", "1382295747"}) {
        SCOPED_TRACE(text);
        TExactTime time = before;
        EXPECT_FALSE(ParseExactTime(text, time));
        EXPECT_EQ(time, before);
    }
}

// TZ belongs to the whole process, so a test that changes it must use this fixture, or later tests
// would run in the zone it left behind.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied, since the pointer from getenv may no longer hold after setenv.
        FOld = tz ? tz : "";
        // Kept apart from FOld because a TZ that is unset and one that is set but empty both leave
        // FOld empty, yet must be restored differently.
        FHad = tz != nullptr;
    }
    void TearDown() override {
        if (FHad)
            ::setenv("TZ", FOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // tzset makes the C library take up the new TZ at once; setenv alone need not.
    static void Zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::string FOld;
    bool FHad = false;
};

TEST_F(LocalZone, ATimesTextIsItsAgesTextAndGoesOnOutsideTheAgesRange) {
    Zone("UTC");
    const TExactTime odd{1614834367, 999999999};  // 2021-03-04 05:06:07.999...
    int32_t age = 0;
    // The offset is in seconds east of UTC: 3600 turns 05:06:07.999999999 into 06:06:07 local
    // time. A DOS age counts in steps of two seconds and the odd second goes down, hence 6:06:06
    // below.
    ASSERT_TRUE(ExactTimeToAge(odd, 3600, age));
    std::string text;
    AppendTimeStr(text, odd, 3600);
    EXPECT_EQ(text, AgeToStr(age));
    EXPECT_EQ(text, "3/4/21 6:06:06 am");
    // Before 1980 and after 2107: no age, still a text.
    const TExactTime old{170812800, 0};
    EXPECT_FALSE(ExactTimeToAge(old, 0, age));
    text.clear();
    AppendTimeStr(text, old, 0);
    // The time is exactly midnight, and the text then holds the date alone.
    EXPECT_EQ(text, "6/1/75");
    const TExactTime late{4354819200, 0};
    // This is 2108-01-01T00:00:00, the first second past the range.
    EXPECT_FALSE(ExactTimeToAge(late, 0, age));
    // West of Greenwich, 1980-01-01 00:00 UTC is still 1979 locally.
    EXPECT_FALSE(ExactTimeToAge({315532800, 0}, -3600, age));
    // The same instant one hour east is 1980-01-01 01:00, so the range is judged on local time,
    // not on UTC.
    EXPECT_TRUE(ExactTimeToAge({315532800, 0}, 3600, age));
    EXPECT_EQ(AgeRangeMessage("/x/old.txt", old),
              "\"/x/old.txt\": last-write time 1975-06-01T00:00:00.000000000Z is outside 1980-2107, which a DOS "
              "age cannot hold.");
}

// One argument is one line of the list. Its position, counted from 0, is the number FailingLine
// and RecordLine give back.
sys::TStringList Lines(std::initializer_list<const char*> lines) {
    sys::TStringList list;
    for (const char* line : lines) list.Add(line);
    return list;
}

TEST(SavedListTime, AFourthFieldOfTheExactFormIsTheTimeAndOneThatIsNoTimeIsIgnored) {
    TSavedList list;
    list.Assign(Lines({"exact.txt,32,1382295747,2021-03-04T05:06:07.123456789Z",
                       "old.txt,33,0,1975-06-01T00:00:00.000000000Z",
                       "quoted.txt,32,5,\"2021-03-04T05:06:07.123456789Z\"",
                       "other.txt,32,1382295747,sha256:abc",
                       "five.txt,32,1382295747,2021-03-04T05:06:07.123456789Z,more",
                       "three.txt,32,1382295747",
                       "none.txt,32,0,",
                       "badage.txt,32,x,2021-03-04T05:06:07.123456789Z"}));
    struct TCase {
        const char* Name;
        int32_t Age;
        bool HasTime;
        // False for a name without a line and also for none.txt, whose age is 0 with no time.
        // old.txt has age 0 too, but its time makes it a record.
        bool HasRecord;
    } cases[] = {
        {"exact.txt", 1382295747, true, true},  {"old.txt", 0, true, true},
        {"quoted.txt", 5, true, true},          {"other.txt", 1382295747, false, true},
        {"five.txt", 1382295747, true, true},
        {"three.txt", 1382295747, false, true}, {"none.txt", 0, false, false},
        {"absent.txt", 0, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSavedList::TSaved saved = list.Saved(c.Name);
        EXPECT_EQ(saved.Age, c.Age);
        // Saved gathers in one call what SavedAge and SavedAttr give singly, so the three must not
        // drift apart.
        EXPECT_EQ(saved.Age, list.SavedAge(c.Name));
        EXPECT_EQ(saved.Attr, list.SavedAttr(c.Name));
        EXPECT_EQ(saved.HasTime, c.HasTime);
        EXPECT_EQ(saved.HasRecord(), c.HasRecord);
        EXPECT_EQ(list.FailingLine(c.Name), -1);
    }
    EXPECT_EQ(list.Saved("old.txt").Time, (TExactTime{170812800, 0}));
    // The age field is still checked as the lookups check it.
    EXPECT_EQ(testutil::ErrorOf([&] { list.Saved("badage.txt"); }), "'x' is not a valid integer value");
    // Counted from 0, this is the last of the eight lines.
    EXPECT_EQ(list.FailingLine("badage.txt"), 7);
    // A fourth field that begins as a time but is cut short is no other
    // field to ignore: the record is bad, never taken for its DOS age.
    list.Assign(Lines({"short.txt,32,1382295747,2021-03-04T05:06:07Z"}));
    // Contrast other.txt above: sha256:abc does not begin as a time and is passed over, while this
    // one does and fails the whole lookup.
    EXPECT_EQ(testutil::ErrorOf([&] { list.Saved("short.txt"); }), "'2021-03-04T05:06:07Z' is not a valid exact time");
    EXPECT_EQ(list.FailingLine("short.txt"), 0);
}

TEST(SavedListTime, TheFailingLineIsTheOneTheLookupStopsAt) {
    TSavedList list;
    list.Assign(Lines({"a.txt,32,5", "b.txt,32", "", "c.txt,32,5"}));
    EXPECT_EQ(list.FailingLine("a.txt"), -1);
    EXPECT_EQ(list.FailingLine("b.txt"), 1);
    EXPECT_EQ(list.FailingLine("c.txt"), 2);
    // With no record to stop at, the scan runs through the whole list and so meets the empty line.
    EXPECT_EQ(list.FailingLine("absent.txt"), 2);
}

TEST(RecordLine, TheTimeIsTheFourthFieldAndAnUnwritableTimeWritesNothing) {
    // Starts filled, to show that the record is added behind what is there.
    std::string out = "x";
    const TExactTime time{1614834367, 123456789};
    ASSERT_TRUE(AppendRecordLine(out, "report.txt", 32, 1382295747, &time));
    EXPECT_EQ(out, "xreport.txt,32,1382295747,2021-03-04T05:06:07.123456789Z\r\n");
    const TExactTime far{253402300800, 0};
    EXPECT_FALSE(AppendRecordLine(out, "far.txt", 32, 0, &far));
    // The time is good here; the line break in the name is what is refused, as it would split the
    // record in two.
    EXPECT_FALSE(AppendRecordLine(out, "a\nb", 32, 0, &time));
    // Both refusals left the buffer as it was, with no half-written record in it.
    EXPECT_EQ(out, "xreport.txt,32,1382295747,2021-03-04T05:06:07.123456789Z\r\n");
    out.clear();
    // Without a time the record ends after the age, with no trailing comma. The name is quoted
    // because its own comma would otherwise be read as a field boundary.
    ASSERT_TRUE(AppendRecordLine(out, "a,b.txt", 33, 7, nullptr));
    EXPECT_EQ(out, "\"a,b.txt\",33,7\r\n");
}

TEST(SavedListRecords, EachNameFindsTheRecordItsLookupUses) {
    TSavedList list;
    list.Assign(Lines({"a.txt,32,1", "A.TXT,33,1", "b.txt,32,1", "a.txt,34,1", "c.txt,32,1", "", "d.txt,32,1"}));
    // One record a spelling, each its first; the one behind the empty line unreachable.
    std::map<std::string, int> lineOf;
    // Gathered by name, so the test does not depend on the order in which records are numbered.
    for (size_t id = 0; id < list.RecordCount(); ++id)
        lineOf[list.RecordName(id)] = list.Reachable(id) ? list.RecordLine(id) : -1;
    EXPECT_EQ(lineOf, (std::map<std::string, int>{{"a.txt", 0}, {"A.TXT", 1}, {"b.txt", 2}, {"c.txt", 4}, {"d.txt", -1}}));
    // Gives -1 when RecordOf finds nothing, which a caller must check before using the id as an
    // index.
    const auto lineFound = [&](const std::string& name) {
        const int id = list.RecordOf(name);
        return id < 0 ? -1 : list.RecordLine(static_cast<size_t>(id));
    };
    EXPECT_EQ(lineFound("a.txt"), 0);
    EXPECT_EQ(lineFound("A.TXT"), 1);
    EXPECT_EQ(lineFound("A.txt"), 0);  // no record of its own: the name's first
    EXPECT_EQ(lineFound("B.TXT"), 2);
    EXPECT_EQ(lineFound("d.txt"), -1);
    EXPECT_EQ(lineFound("e.txt"), -1);
}

}  // namespace
