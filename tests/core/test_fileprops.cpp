// Reading, showing and applying attribute words and ages.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <vector>

#include "FileProps.h"
#include "FuseMount.h"
#include "TestUtil.h"
#include "sys/FileAttrCalls.h"
#include "sys/DateTime.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/SysUtils.h"

using testutil::TempDir;

using testutil::ErrorOf;

namespace {

// Packs the fields the way an age holds them: the date in the high 16 bits (7 bits of years since
// 1980, 4 of month, 5 of day), the time in the low 16. 2004-06-15 13:45:30 gives 0x30CF and
// 0x6DAF, so 0x30CF6DAF. Nothing is range-checked, which lets the tests pack 2100-02-29, a day
// that does not exist.
int32_t MakeAge(int year, int month, int day, int hour, int minute, int second) {
    // Seven bits of years reach 127, the year 2107. For 2044 the offset is 64, and 64 << 9 is
    // 0x8000, which becomes the sign bit once the date moves to the high half.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored halved, so 30 and 31 both become 15. Round trips therefore need even
    // seconds to compare equal.
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return static_cast<int32_t>((date << 16) | time);
}

// gtest builds a new fixture object for each test, so no files are carried over from one test to
// the next.
class FilePropsTest : public ::testing::Test {
protected:
    // The format settings outlive a test, so they go back to the defaults on both sides of it. The
    // expected texts below rely on the defaults, and one test assigns other patterns.
    void SetUp() override { sys::FormatSettings() = sys::TFormatSettings{}; }
    void TearDown() override { sys::FormatSettings() = sys::TFormatSettings{}; }
    // A fixed zone without daylight saving, five hours east of UTC.
    testutil::ScopedTimeZone FZone{"XST-5"};
    TempDir FDir;
};

}  // namespace

// 0x04 shows as S, 0x02 as H, 0x01 as R and 0x20 as A, each in its fixed place with a dash when
// clear. 0x21 is 0x20 + 0x01, hence "--RA". Other bits leave no trace, so 0x10 alone gives four
// dashes.
TEST(AttrToStr, ShowsFourBitsInOrderSHRA) {
    const struct {
        uint32_t attr;
        const char* code;
    } cases[] = {
        {0x20, "---A"}, {0x27, "SHRA"}, {0x21, "--RA"}, {0x01, "--R-"}, {0x02, "-H--"}, {0x04, "S---"},
        {0x80, "----"}, {0x10, "----"}, {0x800, "----"}, {0, "----"}, {0xFFFFFFFF, "SHRA"},
    };
    for (const auto& c : cases) EXPECT_EQ(AttrToStr(c.attr), c.code) << std::hex << c.attr;
}

// An age at exactly 00:00:00 prints its date alone; one step later, at two seconds, the time is
// back as 12:00:02 am. Noon reads 12 pm, and the year shows two digits, so 2107 ends in 07.
TEST_F(FilePropsTest, AgeToStrUsesPatternsAndMidnightRule) {
    const struct {
        int32_t age;
        const char* text;
    } cases[] = {
        {MakeAge(2004, 6, 15, 13, 45, 30), "6/15/04 1:45:30 pm"},
        {MakeAge(1980, 1, 1, 0, 0, 0), "1/1/80"},
        {MakeAge(1980, 1, 1, 0, 0, 2), "1/1/80 12:00:02 am"},
        {MakeAge(2000, 2, 29, 12, 0, 0), "2/29/00 12:00:00 pm"},
        {MakeAge(2107, 12, 31, 23, 59, 58), "12/31/07 11:59:58 pm"},
        // From 2044 on the age is negative and reads like any other.
        {MakeAge(2044, 3, 4, 5, 6, 8), "3/4/44 5:06:08 am"},
    };
    for (const auto& c : cases) EXPECT_EQ(AgeToStr(c.age), c.text);
    // Confirms that the 2044 row really exercises a negative age; otherwise it would be one more
    // positive case.
    EXPECT_LT(MakeAge(2044, 3, 4, 5, 6, 8), 0);

    sys::TFormatSettings german;
    german.ShortDateFormat = "dd.MM.yyyy";
    german.DateSeparator = '.';
    german.HourLeadingZero = true;
    german.TwelveHourClock = false;
    // Assigned after the loop, whose texts need the defaults. TearDown puts the defaults back even
    // if the check below fails.
    sys::FormatSettings() = german;
    EXPECT_EQ(AgeToStr(MakeAge(2004, 6, 15, 9, 5, 0)), "15.06.2004 09:05:00");
}

// The bad ages cover each field: 0 has month and day 0, -1 has month 15, and 2100 is no leap year.
// In the rows packed by hand, a seconds field of 30 means 60 seconds, next to hour 24 and minute
// 60. The date half 24, 6, 15 is the valid 2004-06-15, so there the time alone is at fault.
TEST_F(FilePropsTest, AgeToStrRejectsInvalidDateBeforeTime) {
    const struct {
        int32_t age;
        const char* message;
    } cases[] = {
        {0, "Invalid argument to date encode"},
        {-1, "Invalid argument to date encode"},
        {MakeAge(2100, 2, 29, 0, 0, 0), "Invalid argument to date encode"},
        {MakeAge(2001, 4, 31, 0, 0, 0), "Invalid argument to date encode"},
        {static_cast<int32_t>((uint32_t{(24u << 9) | (13u << 5) | 1u} << 16)), "Invalid argument to date encode"},
        {static_cast<int32_t>((uint32_t{(24u << 9) | (6u << 5) | 15u} << 16) | 30u), "Invalid argument to time encode"},
        {static_cast<int32_t>((uint32_t{(24u << 9) | (6u << 5) | 15u} << 16) | (24u << 11)), "Invalid argument to time encode"},
        {static_cast<int32_t>((uint32_t{(24u << 9) | (6u << 5) | 15u} << 16) | (60u << 5)), "Invalid argument to time encode"},
        // Both wrong: the date is checked first.
        {static_cast<int32_t>((uint32_t{(24u << 9) | (6u << 5) | 0u} << 16) | 30u), "Invalid argument to date encode"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { AgeToStr(c.age); }), c.message) << std::hex << c.age;
}

TEST_F(FilePropsTest, GetAttrAndSetAttrReportThePath) {
    const std::string missing = FDir / "missing.txt";
    EXPECT_EQ(ErrorOf([&] { GetAttr(missing); }), "Unable to get file attributes of \"" + missing + "\".");
    EXPECT_EQ(ErrorOf([&] { GetAttrStr(missing); }), "Unable to get file attributes of \"" + missing + "\".");
    EXPECT_EQ(ErrorOf([&] { SetAttr(missing, 0x20); }), "Unable to set file attributes of \"" + missing + "\".");

    // A folder is not refused: its word has the directory bit.
    EXPECT_NE(GetAttr(FDir.Path()) & sys::FILE_ATTRIBUTE_DIRECTORY, 0u);

    // A file just written reads as 0x20, the archive bit, before any word has been set on it.
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    EXPECT_EQ(GetAttrStr(file), "---A");
    SetAttr(file, 0x21);
    EXPECT_EQ(GetAttr(file), 0x21u);
    EXPECT_EQ(GetAttrStr(file), "--RA");
    // Going back to 0x20 checks that the read-only bit can be cleared as well as set.
    SetAttr(file, 0x20);
    EXPECT_EQ(GetAttr(file), 0x20u);
}

TEST_F(FilePropsTest, GetAgeReadsLocalTimeInTwoSecondSteps) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    // 2004-06-15 08:45:31 UTC is 13:45:31 at five hours east; the odd
    // second drops to the two-second step.
    testutil::SetMtime(file, 1087289131);
    EXPECT_EQ(GetAge(file), MakeAge(2004, 6, 15, 13, 45, 30));
    EXPECT_EQ(GetAgeStr(file), "6/15/04 1:45:30 pm");
}

// GetAge gives one message for three causes: a time before 1980, no entry, and a folder. GetAttr
// differs here, since it accepts a folder.
TEST_F(FilePropsTest, GetAgeFailsForFolderMissingAndOutOfRangeTimes) {
    const std::string old = testutil::WriteFile(FDir / "old.txt", "x");
    testutil::SetMtime(old, 86400 * 200);  // 1970
    const std::string missing = FDir / "missing.txt";
    for (const std::string& path : {old, missing, FDir.Path()}) {
        EXPECT_EQ(ErrorOf([&] { GetAge(path); }), "\"" + path + "\" doesn't exist.");
        EXPECT_EQ(ErrorOf([&] { GetAgeStr(path); }), "\"" + path + "\" doesn't exist.");
    }
}

// The ages are the edges of the format: 0x00210000 is the first day, 0x80210000 the first negative
// age, 0xFF9FBF7D the last step of 2107. Their seconds are even, so each must come back bit for
// bit.
TEST_F(FilePropsTest, SetAgeRoundTripsIncludingNegativeAges) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "content");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    for (int32_t age : {MakeAge(1980, 1, 1, 0, 0, 0), MakeAge(2004, 6, 15, 13, 45, 30), MakeAge(2044, 1, 1, 0, 0, 0),
                        MakeAge(2107, 12, 31, 23, 59, 58)}) {
        SetAge(file, age);
        EXPECT_EQ(GetAge(file), age);
    }
    // Last-write time only: content, attributes and access time stay.
    struct stat after {};
    // Taken before ReadFile below, because reading the content could itself move the access time
    // being compared.
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(testutil::ReadFile(file), "content");
    EXPECT_EQ(GetAttr(file), 0x20u);
}

TEST_F(FilePropsTest, SetAgeRefusesWhatItCannotOpenExclusively) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    // A known time unlike the age to be set, so a refused call that still wrote would show.
    testutil::SetMtime(file, 1087289131);
    const int32_t age = MakeAge(2010, 1, 2, 3, 4, 6);

    // Read-only refuses, also for root, and the time stays.
    SetAttr(file, 0x21);
    EXPECT_EQ(ErrorOf([&] { SetAge(file, age); }), "Cannot open \"" + file + "\".");
    EXPECT_EQ(testutil::GetMtime(file), 1087289131);
    // With the read-only bit cleared the same call goes through, which pins the refusal above on
    // that bit.
    SetAttr(file, 0x20);
    SetAge(file, age);
    EXPECT_EQ(GetAge(file), age);

    {
        // The block limits the life of this handle: while it is held a second exclusive open must
        // fail, and it is gone before the checks that follow.
        sys::TFileHandle held = sys::TFileHandle::OpenExclusiveWrite(file);
        ASSERT_TRUE(held.IsValid());
        EXPECT_EQ(ErrorOf([&] { SetAge(file, MakeAge(2011, 1, 1, 0, 0, 0)); }), "Cannot open \"" + file + "\".");
    }
    // Still the 2010 age, so the refused 2011 one left no mark.
    EXPECT_EQ(GetAge(file), age);

    const std::string missing = FDir / "missing";
    EXPECT_EQ(ErrorOf([&] { SetAge(missing, age); }), "Cannot open \"" + missing + "\".");
    EXPECT_EQ(ErrorOf([&] { SetAge(FDir.Path(), age); }), "Cannot open \"" + FDir.Path() + "\".");
}

// The file opens here, so the message is about setting the age, not about opening. The conversion
// fails before a time is written, and the old one stays.
TEST_F(FilePropsTest, SetAgeRejectsAgesWithoutADateAndKeepsTheTime) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    testutil::SetMtime(file, 1087289131);
    for (int32_t age : {0, -1, MakeAge(2100, 2, 29, 0, 0, 0)}) {
        EXPECT_EQ(ErrorOf([&] { SetAge(file, age); }), "Cannot set file age of \"" + file + "\".");
        EXPECT_EQ(testutil::GetMtime(file), 1087289131);
    }
    // The handle was closed: an exclusive open succeeds at once.
    EXPECT_TRUE(sys::TFileHandle::OpenExclusiveWrite(file).IsValid());
}

// ---------------------------------------------------------------------------
// Failures the file system hides: an unreadable stored word, a change that
// is accepted and dropped, entries that are not files.

namespace {

// Replaces the calls behind the word and the time for one test.
struct TScopedCalls {
    // Assigns the whole table, so callers start from a copy of DefaultAttrCalls and change single
    // entries; the rest keep working as usual.
    explicit TScopedCalls(const sys::detail::TAttrCalls& calls) { sys::detail::AttrCalls() = calls; }
    // Runs on an early return from a failed ASSERT too. It restores the defaults rather than the
    // table found at construction, so two of these must not be nested.
    ~TScopedCalls() { sys::detail::AttrCalls() = sys::detail::DefaultAttrCalls(); }
};

}  // namespace

TEST_F(FilePropsTest, UnreadableStoredWordFailsGetAttr) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
    calls.GetXattr = [](const char*, const char*, void*, size_t) -> ssize_t {
        // EIO says that the read failed, which is different from ENODATA, a file without the
        // attribute. GetAttr must report it and not make up a word.
        errno = EIO;
        return -1;
    };
    TScopedCalls scoped(calls);
    EXPECT_EQ(ErrorOf([&] { GetAttr(file); }), "Unable to get file attributes of \"" + file + "\".");
    EXPECT_EQ(ErrorOf([&] { GetAttrStr(file); }), "Unable to get file attributes of \"" + file + "\".");
}

TEST_F(FilePropsTest, DroppedChangesFailWithThePartsMessages) {
    const std::string file = testutil::WriteFile(FDir / "a.txt", "x");
    testutil::SetMtime(file, 1087289131);
    sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
    // Both fakes return 0 and change nothing, so the return value cannot reveal the loss. SetAttr
    // and SetAge have to notice it by looking at the file again.
    calls.Chmod = [](const char*, mode_t) { return 0; };
    calls.Futimens = [](int, const struct timespec*) { return 0; };
    // A FUSE file system: only there (and on those we do not know) is a
    // time read back.
    calls.Statfs = [](const char*, struct statfs* info) {
        *info = {};
        info->f_type = 0x65735546;
        return 0;
    };
    TScopedCalls scoped(calls);
    EXPECT_EQ(ErrorOf([&] { SetAttr(file, 0x21); }), "Unable to set file attributes of \"" + file + "\".");
    EXPECT_EQ(ErrorOf([&] { SetAge(file, MakeAge(2010, 1, 2, 3, 4, 6)); }),
              "Cannot set file age of \"" + file + "\".");
    // Confirms that the time was in fact dropped, so the error raised by SetAge was a true one.
    EXPECT_EQ(testutil::GetMtime(file), 1087289131);
}

TEST_F(FilePropsTest, SetAgeOnABindfsMount) {
    const std::string why = testutil::FuseUnavailable("bindfs");
    // An empty string means that mounting is possible; otherwise the text gives the reason and the
    // test is skipped, not failed.
    if (!why.empty()) GTEST_SKIP() << "no bindfs mount: " << why;
    const std::string source = FDir / "src";
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    testutil::TFuseMount mount;
    ASSERT_EQ(mount.MountBindfs(source, FDir.Path()), "");
    const std::string file = testutil::WriteFile(mount.Point() + "/a.txt", "x");
    const int32_t age = MakeAge(2004, 6, 15, 13, 45, 30);
    SetAge(file, age);
    EXPECT_EQ(GetAge(file), age);
    // Reads the same file through the source folder: the age must have reached the underlying file
    // and not just the mounted view.
    EXPECT_EQ(GetAge(source + "/a.txt"), age);
}

TEST_F(FilePropsTest, SetAgeOpensNothingButARegularFile) {
    const std::string fifo = FDir / "fifo";
    // A plain open of a FIFO for writing waits for a reader, and there is none here, so a SetAge
    // that tried it could hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::vector<std::string> paths = {fifo};
    // A device node of our own, never the machine's /dev/null.
    const std::string device = FDir / "null";
    // Making a device node takes privileges. Without them the FIFO alone is checked and the test
    // still counts.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) paths.push_back(device);
    for (const std::string& path : paths)
        EXPECT_EQ(ErrorOf([&] { SetAge(path, MakeAge(2004, 6, 15, 13, 45, 30)); }), "Cannot open \"" + path + "\".");
}
