// The one restore step of the window and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileProps.h"
#include "RestoreFile.h"
#include "ExactTime.h"
#include "TestUtil.h"
#include "sys/FileAttrCalls.h"
#include "sys/FileHandle.h"
#include "sys/FileTimes.h"

namespace {

// A restore's failure without the system's reason after it: the message
// these tests look at (the reasons have a test of their own).
std::string FirstPart(std::string error)
{
    const size_t end = error.find("\". ");
    if (end != std::string::npos && error.compare(0, 1, "\"") != 0) error.resize(end + 2);
    return error;
}

std::string ErrorOf(const std::function<void()>& call) { return FirstPart(testutil::ErrorOf(call)); }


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

TEST_F(RestoreFileTest, AFailingAgeStepPutsTheWordBackAsItWas)
{
    // Another open of ours holds the file, so the age step cannot open it.
    sys::TFileHandle holder = sys::TFileHandle::OpenShareRead(Path);
    ASSERT_TRUE(holder.IsValid());
    EXPECT_EQ(ErrorOf([&] { RestoreFile(Path, 0x23, SavedAge, TRestoreWhat::Both); }),
              "Cannot open \"" + Path + "\".");
    holder.Close();
    // Never left less protected, nor with a word of neither side.
    EXPECT_EQ(GetAttr(Path), 0x20u);
    EXPECT_EQ(testutil::GetMtime(Path), kNow);
}

TEST_F(RestoreFileTest, AgeOnlyOnAReadOnlyFileFailsAndChangesNothing)
{
    SetAttr(Path, 0x21);
    EXPECT_EQ(ErrorOf([&] { RestoreFile(Path, 0x20, SavedAge, TRestoreWhat::Age); }),
              "Cannot open \"" + Path + "\".");
    EXPECT_EQ(GetAttr(Path), 0x21u);
    EXPECT_EQ(testutil::GetMtime(Path), kNow);
}

uint32_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

struct TScopedCalls {
    explicit TScopedCalls(const sys::detail::TAttrCalls& calls) { sys::detail::AttrCalls() = calls; }
    ~TScopedCalls() { sys::detail::AttrCalls() = sys::detail::DefaultAttrCalls(); }
};

// The word's last step refused (as a full disk refuses a new extended
// attribute) once: whatever went on before is undone, the first failure
// stays.
int gSetXattrCalls = 0;
int gFailSetXattrAt = 0;
int FailingSetXattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    if (++gSetXattrCalls == gFailSetXattrAt) {
        errno = ENOSPC;
        return -1;
    }
    return ::setxattr(path, name, value, size, flags);
}

TEST_F(RestoreFileTest, AStepThatFailsPutsWordAndModeBackEitherRules)
{
    struct TFailCase {
        const char* Label;
        uint32_t Before;   // the file's word (read-only through its mode)
        uint32_t Saved;
        TRestoreRules Rules;
        int FailAt;        // the extended-attribute write that fails
    } cases[] = {
        // The window: read-only off for the age (1), the saved word (2).
        {"window, read-only now and saved", 0x21, 0x23, TRestoreRules::Window, 2},
        {"window, writable now, saved read-only", 0x20, 0x23, TRestoreRules::Window, 2},
        {"window, the first step", 0x21, 0x23, TRestoreRules::Window, 1},
        // The command line: the time first, then the word in one step.
        {"owner, read-only now", 0x21, 0x26, TRestoreRules::Owner, 1},
    };
    for (const TFailCase& c : cases) {
        SCOPED_TRACE(c.Label);
        ::removexattr(Path.c_str(), "user.DOSATTRIB");
        testutil::Chmod(Path, 0644);
        SetAttr(Path, c.Before);
        testutil::SetMtime(Path, kNow);
        const uint32_t mode = ModeOf(Path);
        sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
        calls.SetXattr = FailingSetXattr;
        gSetXattrCalls = 0;
        gFailSetXattrAt = c.FailAt;
        TRestoreEntry entry("f.txt", c.Saved, SavedAge);
        std::string error;
        {
            TScopedCalls scoped(calls);
            sys::TTimeSetter setter(Dir.Path());
            error = ErrorOf([&] { RestoreFile(Path, entry, TRestoreWhat::Both, setter, c.Rules); });
        }
        EXPECT_EQ(error, "Unable to set file attributes of \"" + Path + "\".");
        EXPECT_EQ(GetAttr(Path), c.Before);
        EXPECT_EQ(ModeOf(Path), mode);
    }
}

// A file that had no stored word when saved and has one now: a restore by
// either rules, read-only off for the age and on again included, leaves it
// with none where the saved word is what it reads as without one; a
// read-only word stays stored, as Samba reads read-only from it alone.
TEST_F(RestoreFileTest, AWordTheFileReadsAsWithoutAStoredOneIsPutBackByRemovingIt)
{
    const struct {
        const char* Label;
        uint32_t Now;
        uint32_t Saved;
        TRestoreRules Rules;
        TRestoreWhat What;
    } cases[] = {
        {"window, archive", 0x22, 0x20, TRestoreRules::Window, TRestoreWhat::Both},
        {"window, read-only off for the age and on again", 0x23, 0x21, TRestoreRules::Window, TRestoreWhat::Both},
        {"window, attributes only", 0x27, 0x21, TRestoreRules::Window, TRestoreWhat::Attrs},
        {"owner, read-only", 0x22, 0x21, TRestoreRules::Owner, TRestoreWhat::Both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        testutil::Chmod(Path, 0644);
        ASSERT_EQ(::setxattr(Path.c_str(), "user.DOSATTRIB", "0x0", 3, 0), 0) << "no user xattrs here";
        SetAttr(Path, c.Now);
        testutil::SetMtime(Path, kNow);
        TRestoreEntry entry("f.txt", c.Saved, SavedAge);
        sys::TTimeSetter setter(Dir.Path());
        RestoreFile(Path, entry, c.What, setter, c.Rules);
        char value[64] = {};
        const ssize_t stored = ::getxattr(Path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
        if (c.Saved & 0x01u)  // read-only
            EXPECT_STREQ(value, "0x21");
        else
            EXPECT_LT(stored, 0);
        EXPECT_EQ(GetAttr(Path), c.Saved);
        EXPECT_EQ(testutil::GetMtime(Path), c.What == TRestoreWhat::Attrs ? kNow : kSaved);
    }
}

TEST_F(RestoreFileTest, TheOwnersRulesSetTheTimeOfAReadOnlyFileAndLeaveItsWord)
{
    SetAttr(Path, 0x21);
    sys::TTimeSetter setter(Dir.Path());
    TRestoreEntry entry("f.txt", 0x20, SavedAge);
    RestoreFile(Path, entry, TRestoreWhat::Age, setter, TRestoreRules::Owner);
    EXPECT_EQ(GetAttr(Path), 0x21u);
    EXPECT_EQ(testutil::GetMtime(Path), kSaved);
    // Both, the saved word read-only: time and word each once.
    testutil::SetMtime(Path, kNow);
    SetAttr(Path, 0x20);
    entry.SavedAttr = 0x23;
    RestoreFile(Path, entry, TRestoreWhat::Both, setter, TRestoreRules::Owner);
    EXPECT_EQ(GetAttr(Path), 0x23u);
    EXPECT_EQ(testutil::GetMtime(Path), kSaved);
}

// A small ext4 volume, full, whose inodes hold no extended attribute of
// their own: a word that needs a block of its own cannot be stored.
class TFullExt4 {
public:
    explicit TFullExt4(const std::string& folder) : FImage(folder + "/disk.img"), FMount(folder + "/disk")
    {
        ::mkdir(FMount.c_str(), 0755);
        const std::string make = "truncate -s 2M '" + FImage + "' && mkfs.ext4 -q -F -I 128 -b 1024 -N 64 '" +
                                 FImage + "' >/dev/null 2>&1 && mount -o loop '" + FImage + "' '" + FMount +
                                 "' 2>/dev/null";
        FMounted = std::system(make.c_str()) == 0;
    }
    ~TFullExt4()
    {
        if (FMounted) std::system(("umount '" + FMount + "' 2>/dev/null").c_str());
    }
    bool Mounted() const { return FMounted; }
    const std::string& Path() const { return FMount; }
    void Fill() const
    {
        std::system(("dd if=/dev/zero of='" + FMount + "/filler' bs=1k 2>/dev/null; sync").c_str());
    }

private:
    std::string FImage;
    std::string FMount;
    bool FMounted = false;
};

TEST_F(RestoreFileTest, OnAFullDiskAFailedRestoreNeverLeavesAReadOnlyFileWritable)
{
    if (!testutil::IsRoot()) GTEST_SKIP() << "mounting a volume needs root";
    TFullExt4 disk(Dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "no loop mount of ext4 here";
    // Read-only by its mode, its stored word one that other files share
    // (ext4 keeps equal attributes in one block): a new word needs a block.
    // (A word the defaults give needs none: it is removed, not stored.)
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = testutil::WriteFile(disk.Path() + "/" + name, "x");
        ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
        testutil::Chmod(path, 0444);
        testutil::SetMtime(path, kNow);
        paths.push_back(path);
    }
    disk.Fill();
    const std::string& b = paths[1];
    ASSERT_EQ(GetAttr(b), 0x23u);
    // The window's rules: read-only comes off for the age (the mode alone),
    // the age goes on, and the saved word finds no room.
    EXPECT_EQ(ErrorOf([&] { RestoreFile(b, 0x23, SavedAge, TRestoreWhat::Both); }),
              "Unable to set file attributes of \"" + b + "\".");
    EXPECT_EQ(testutil::GetMtime(b), kSaved) << "the failure came at the last step";
    EXPECT_EQ(ModeOf(b), 0444u) << "write permission taken away again";
    EXPECT_EQ(GetAttr(b), 0x23u);
    // The command line's rules: the same.
    sys::TTimeSetter setter(disk.Path());
    TRestoreEntry entry("b", 0x27, SavedAge);
    EXPECT_EQ(ErrorOf([&] { RestoreFile(b, entry, TRestoreWhat::Both, setter, TRestoreRules::Owner); }),
              "Unable to set file attributes of \"" + b + "\".");
    EXPECT_EQ(ModeOf(b), 0444u);
    EXPECT_EQ(GetAttr(b), 0x23u);
}

// A link planted where a file was: nothing is changed through it, the
// word, mode and time of what it leads to stay as they were, whatever is
// restored and by whichever rules.
TEST_F(RestoreFileTest, ALinkInPlaceOfAFileIsNeverFollowed)
{
    TempDir outside;
    const std::string victim = testutil::WriteFile(outside / "victim", "v");
    testutil::Chmod(victim, 0444);
    testutil::SetMtime(victim, kNow);
    for (TRestoreWhat what : {TRestoreWhat::Both, TRestoreWhat::Attrs, TRestoreWhat::Age}) {
        for (TRestoreRules rules : {TRestoreRules::Window, TRestoreRules::Owner}) {
            for (const bool batched : {true, false}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(what)) + "/" + std::to_string(static_cast<int>(rules)) +
                             (batched ? " batched" : " one by one"));
                sys::detail::TimeSetterBatching() = batched;
                const std::string link = Dir / "y";
                ::unlink(link.c_str());
                ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
                std::vector<TRestoreEntry> entries = {{"y", 0x20, SavedAge}};
                const std::string error =
                    ErrorOf([&] { RestoreFiles(Dir.Path(), entries, what, nullptr, nullptr, rules); });
                sys::detail::TimeSetterBatching() = true;
                EXPECT_EQ(error, "\"" + link + "\" is a symbolic link: not followed.");
                EXPECT_EQ(ModeOf(victim), 0444u);
                EXPECT_EQ(testutil::GetMtime(victim), kNow);
                char value[64];
                EXPECT_LT(::getxattr(victim.c_str(), "user.DOSATTRIB", value, sizeof value), 0);
            }
        }
    }
}

// ext4 with 128-byte inodes keeps 32-bit times and clamps any other
// silently: a time it did not keep is a failure naming what the file holds.
TEST_F(RestoreFileTest, ATimeTheFileSystemCannotHoldIsAFailureNamingTheTimeItHolds)
{
    if (!testutil::IsRoot()) GTEST_SKIP() << "mounting a volume needs root";
    TFullExt4 disk(Dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "no loop mount of ext4 here";
    struct TTimeCase {
        const char* Label;
        int64_t Seconds;
        bool Kept;
    };
    const TTimeCase cases[] = {
        {"2030, within 32 bits", 1893456000, true},
        {"2050", 2524608000, false},
        {"1800", -5364662400, false},
        {"9999", 253402214400, false},
    };
    for (const TTimeCase& c : cases) {
        for (TRestoreRules rules : {TRestoreRules::Window, TRestoreRules::Owner}) {
            SCOPED_TRACE(std::string(c.Label) + (rules == TRestoreRules::Owner ? ", owner" : ", window"));
            const std::string path = testutil::WriteFile(disk.Path() + "/t", "x");
            testutil::SetMtime(path, kNow);
            TRestoreEntry entry("t", 0x20, 0);
            entry.HasTime = true;
            entry.SavedTime = {c.Seconds, 5};
            const std::string error = testutil::ErrorOf(
                [&] { RestoreFiles(disk.Path(), {entry}, TRestoreWhat::Age, nullptr, nullptr, rules); });
            if (c.Kept) {
                EXPECT_EQ(error, "<no error>");
                continue;
            }
            EXPECT_EQ(error.rfind("Cannot set file age of \"" + path + "\". The file system cannot hold " +
                                      ExactTimeText(entry.SavedTime) + "; the file holds ",
                                  0),
                      0u)
                << error;
        }
    }
}

// A failed step says why, after the message that names the file.
TEST_F(RestoreFileTest, AFailureGivesTheSystemsReason)
{
    testutil::Chmod(Path, 0444);
    EXPECT_EQ(testutil::ErrorOf([&] { RestoreFile(Path, 0x21, SavedAge, TRestoreWhat::Age); }),
              "Cannot open \"" + Path + "\". Permission denied");
    const std::string gone = Dir / "gone";
    EXPECT_EQ(testutil::ErrorOf([&] {
                  RestoreFiles(Dir.Path(), {{"gone", 0x20, SavedAge}}, TRestoreWhat::Age, nullptr, nullptr,
                               TRestoreRules::Owner);
              }),
              "Cannot set file age of \"" + gone + "\". No such file or directory");
}

}  // namespace
