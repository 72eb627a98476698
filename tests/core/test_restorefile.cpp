// The one restore step of the window and the command line.
#include <gtest/gtest.h>

#include <string>

#include "FileProps.h"
#include "RestoreFile.h"
#include "TestUtil.h"
#include "sys/FileHandle.h"

namespace {

using testutil::TempDir;

constexpr int64_t kSaved = 1087307130;  // 2004-06-15 13:45:30 UTC
constexpr int64_t kNow = 1262401446;    // 2010-01-02 03:04:06 UTC

struct RestoreFileTest : ::testing::Test {
    testutil::ScopedTimeZone Tz{"UTC"};
    TempDir Dir;
    std::string Path = testutil::WriteFile(Dir / "f.txt", "x");
    int32_t SavedAge = 0;

    void SetUp() override
    {
        testutil::SetMtime(Path, kSaved);
        SavedAge = GetAge(Path);
        testutil::SetMtime(Path, kNow);
    }
};

struct TCase {
    const char* Label;
    uint32_t CurrentWord;
    uint32_t SavedWord;
    TRestoreWhat What;
    uint32_t WordAfter;
    bool AgeRestored;
};

TEST_F(RestoreFileTest, AppliesTheChosenPropertiesAReadOnlySavedWordLast)
{
    const TCase cases[] = {
        {"both, saved read-only", 0x20, 0x21, TRestoreWhat::Both, 0x21, true},
        {"both, now read-only, saved writable", 0x21, 0x22, TRestoreWhat::Both, 0x22, true},
        {"attributes only", 0x20, 0x27, TRestoreWhat::Attrs, 0x27, false},
        {"age only", 0x22, 0x21, TRestoreWhat::Age, 0x22, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetAttr(Path, 0x20);
        testutil::SetMtime(Path, kNow);
        SetAttr(Path, c.CurrentWord);
        RestoreFile(Path, c.SavedWord, SavedAge, c.What);
        EXPECT_EQ(GetAttr(Path), c.WordAfter);
        EXPECT_EQ(testutil::GetMtime(Path), c.AgeRestored ? kSaved : kNow);
        SetAttr(Path, 0x20);
    }
}

TEST_F(RestoreFileTest, AFailingAgeStepStillLeavesTheSavedReadOnlyWordOn)
{
    // Another open of ours holds the file, so the age step cannot open it.
    sys::TFileHandle holder = sys::TFileHandle::OpenShareRead(Path);
    ASSERT_TRUE(holder.IsValid());
    EXPECT_EQ(testutil::ErrorOf([&] { RestoreFile(Path, 0x23, SavedAge, TRestoreWhat::Both); }),
              "Cannot open \"" + Path + "\".");
    holder.Close();
    EXPECT_EQ(GetAttr(Path), 0x23u);
    EXPECT_EQ(testutil::GetMtime(Path), kNow);
}

TEST_F(RestoreFileTest, AgeOnlyOnAReadOnlyFileFailsAndChangesNothing)
{
    SetAttr(Path, 0x21);
    EXPECT_EQ(testutil::ErrorOf([&] { RestoreFile(Path, 0x20, SavedAge, TRestoreWhat::Age); }),
              "Cannot open \"" + Path + "\".");
    EXPECT_EQ(GetAttr(Path), 0x21u);
    EXPECT_EQ(testutil::GetMtime(Path), kNow);
}

}  // namespace
