// Restoring many files in one command: the same results, order and first
// failure as restoring them one by one, whether or not the next files are
// looked at, opened and read ahead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "FileProps.h"
#include "RestoreFile.h"
#include "TestUtil.h"
#include "sys/FileAttrCalls.h"
#include "sys/FileHandle.h"
#include "sys/FileTimes.h"
#include "sys/SysUtils.h"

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

// How a restore of many files is made.
enum class TWay {
    OneByOne,    // SetAge on each file, the reference
    Batched,     // RestoreFiles, the next files prepared ahead where io_uring is there
    NotBatched,  // RestoreFiles as where the kernel has no io_uring
};

const char* WayName(TWay way)
{
    switch (way) {
    case TWay::OneByOne: return "one by one";
    case TWay::Batched: return "batched";
    case TWay::NotBatched: return "not batched";
    }
    return "?";
}

struct TScopedBatching {
    explicit TScopedBatching(bool on) { sys::detail::TimeSetterBatching() = on; }
    ~TScopedBatching() { sys::detail::TimeSetterBatching() = true; }
};

struct TScopedCalls {
    explicit TScopedCalls(const sys::detail::TAttrCalls& calls) { sys::detail::AttrCalls() = calls; }
    ~TScopedCalls() { sys::detail::AttrCalls() = sys::detail::DefaultAttrCalls(); }
};

// Restores the ages of names in folder the given way; the first failure's
// message, or "<no error>".
std::string RestoreAges(TWay way, const std::string& folder, const std::vector<TRestoreEntry>& entries)
{
    if (way == TWay::OneByOne) {
        return ErrorOf([&] {
            for (const TRestoreEntry& e : entries)
                if (e.SavedAge != 0) SetAge(sys::JoinPath(folder, e.Name), e.SavedAge);
        });
    }
    TScopedBatching batching(way == TWay::Batched);
    return ErrorOf([&] { RestoreFiles(folder, entries, TRestoreWhat::Age, nullptr); });
}

bool PutWord(const std::string& path, const char* word)
{
    return ::setxattr(path.c_str(), "user.DOSATTRIB", word, std::strlen(word), 0) == 0;
}

struct RestoreFilesTest : ::testing::Test {
    testutil::ScopedTimeZone Tz{"UTC"};
    int32_t SavedAge = 0;

    void SetUp() override
    {
        TempDir probe;
        const std::string file = testutil::WriteFile(probe / "f", "");
        testutil::SetMtime(file, kSaved);
        SavedAge = GetAge(file);
    }
};

// One file between two plain ones: what becomes of the three.
struct TCase {
    const char* Label;
    // Makes the middle entry "m" in folder; false: cannot be made here (skipped).
    std::function<bool(const std::string& folder, const std::string& path)> Make;
    const char* Failure;  // "open", "set" or nullptr
    bool InvalidAge = false;
    bool Hold = false;  // another open of ours holds m meanwhile
};

std::vector<TCase> Cases()
{
    const auto file = [](const std::string&, const std::string& path) {
        testutil::WriteFile(path, "x");
        return true;
    };
    return {
        {"a plain file", file, nullptr},
        {"a missing file", [](const std::string&, const std::string&) { return true; }, "open"},
        {"a folder", [](const std::string&, const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; },
         "open"},
        {"a FIFO", [](const std::string&, const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; },
         "open"},
        {"a device node of our own",
         [](const std::string&, const std::string& path) {
             return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "open"},
        {"read-only by its mode (also for root)",
         [](const std::string&, const std::string& path) {
             testutil::WriteFile(path, "x");
             testutil::Chmod(path, 0444);
             return true;
         },
         "open"},
        {"read-only by its stored word, write bits set",
         [](const std::string&, const std::string& path) {
             testutil::WriteFile(path, "x");
             return PutWord(path, "0x21");
         },
         "open"},
        {"a stored word without read-only",
         [](const std::string&, const std::string& path) {
             testutil::WriteFile(path, "x");
             return PutWord(path, "0x2006");
         },
         nullptr},
        {"a dot-name file", file, nullptr},
        {"held by another open of ours", file, "open", false, true},
        {"an age that is no time", file, "set", true},
        {"read-only and an age that is no time: the open fails first",
         [](const std::string&, const std::string& path) {
             testutil::WriteFile(path, "x");
             testutil::Chmod(path, 0444);
             return true;
         },
         "open", true},
        {"held and an age that is no time: the open fails first", file, "open", true, true},
        {"a missing file and an age that is no time", [](const std::string&, const std::string&) { return true; },
         "open", true},
        // A link is never followed: what it leads to stays as it was.
        {"a link to a plain file",
         [](const std::string& folder, const std::string& path) {
             testutil::WriteFile(folder + "/target", "x");
             testutil::SetMtime(folder + "/target", kNow);
             return ::symlink("target", path.c_str()) == 0;
         },
         "link"},
        {"a second name of the first file (a hard link)",
         [](const std::string& folder, const std::string& path) { return ::link((folder + "/a").c_str(), path.c_str()) == 0; },
         nullptr},
        {"a dangling link",
         [](const std::string&, const std::string& path) { return ::symlink("nowhere", path.c_str()) == 0; }, "link"},
    };
}

TEST_F(RestoreFilesTest, AgeOnlyGivesTheOneByOneResultsAndFirstFailureEveryWay)
{
    for (const TCase& c : Cases()) {
        for (TWay way : {TWay::OneByOne, TWay::Batched, TWay::NotBatched}) {
            // SetAge takes a path and goes where it leads; a restore never
            // follows a link.
            if (way == TWay::OneByOne && c.Failure && std::string(c.Failure) == "link") continue;
            SCOPED_TRACE(std::string(c.Label) + ", " + WayName(way));
            TempDir dir;
            const std::string a = testutil::WriteFile(dir / "a", "x");
            const std::string z = testutil::WriteFile(dir / "z", "x");
            const std::string middle = std::string(c.Label) == "a dot-name file" ? ".m" : "m";
            const std::string m = dir / middle;
            if (!c.Make(dir.Path(), m)) {
                std::printf("  (%s: cannot be made here, left out)\n", c.Label);
                break;
            }
            for (const std::string& p : {a, z}) testutil::SetMtime(p, kNow);
            struct stat mBefore {};
            const bool mExists = ::stat(m.c_str(), &mBefore) == 0 && S_ISREG(mBefore.st_mode);
            if (mExists) testutil::SetMtime(m, kNow);
            sys::TFileHandle holder;
            if (c.Hold) {
                holder = sys::TFileHandle::OpenShareRead(m);
                ASSERT_TRUE(holder.IsValid());
            }

            const std::vector<TRestoreEntry> entries = {
                {"a", 0x20, SavedAge}, {middle, 0x20, c.InvalidAge ? -1 : SavedAge}, {"z", 0x20, SavedAge}};
            const std::string error = RestoreAges(way, dir.Path(), entries);

            EXPECT_EQ(testutil::GetMtime(a), kSaved);
            if (!c.Failure) {
                EXPECT_EQ(error, "<no error>");
                if (mExists) {
                    EXPECT_EQ(testutil::GetMtime(m), kSaved);
                }
                EXPECT_EQ(testutil::GetMtime(z), kSaved);
            } else {
                const std::string failure = c.Failure;
                const std::string want = failure == "open"   ? "Cannot open \"" + m + "\"."
                                         : failure == "link" ? "\"" + m + "\" is a symbolic link: not followed."
                                                             : "Cannot set file age of \"" + m + "\".";
                EXPECT_EQ(error, want);
                if (mExists) {
                    EXPECT_EQ(testutil::GetMtime(m), kNow);
                }
                // The files after the failure are untouched.
                EXPECT_EQ(testutil::GetMtime(z), kNow);
            }
            // Nothing is left open or locked: every file can be held at once.
            for (const std::string& p : {a, z}) EXPECT_TRUE(sys::TFileHandle::OpenExclusiveWrite(p).IsValid()) << p;
            if (!c.Hold && mExists && !c.Failure) {
                EXPECT_TRUE(sys::TFileHandle::OpenExclusiveWrite(m).IsValid());
            }
        }
    }
}

TEST_F(RestoreFilesTest, AWordThatCannotBeReadRefusesTheOpenEveryWay)
{
    // Root reads every word, so the failure is played; a replaced read is
    // always made in its turn, never ahead.
    sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
    calls.FGetXattr = [](int, const char*, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    TScopedCalls scoped(calls);
    for (TWay way : {TWay::OneByOne, TWay::Batched, TWay::NotBatched}) {
        SCOPED_TRACE(WayName(way));
        TempDir dir;
        const std::string a = testutil::WriteFile(dir / "a", "x");
        testutil::SetMtime(a, kNow);
        EXPECT_EQ(RestoreAges(way, dir.Path(), {{"a", 0x20, SavedAge}}), "Cannot open \"" + a + "\".");
        EXPECT_EQ(testutil::GetMtime(a), kNow);
    }
}

TEST_F(RestoreFilesTest, ADroppedTimeFailsWhereTheFileSystemMayDropItEveryWay)
{
    // Files on FUSE (and file systems we do not know) are read back; a
    // change dropped there is the age step's failure.
    sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
    calls.Futimens = [](int, const struct timespec*) { return 0; };
    calls.Statfs = [](const char*, struct statfs* info) {
        *info = {};
        info->f_type = 0x65735546;
        return 0;
    };
    TScopedCalls scoped(calls);
    for (TWay way : {TWay::OneByOne, TWay::Batched, TWay::NotBatched}) {
        SCOPED_TRACE(WayName(way));
        TempDir dir;
        const std::string a = testutil::WriteFile(dir / "a", "x");
        testutil::SetMtime(a, kNow);
        EXPECT_EQ(RestoreAges(way, dir.Path(), {{"a", 0x20, SavedAge}}), "Cannot set file age of \"" + a + "\".");
        EXPECT_EQ(testutil::GetMtime(a), kNow);
    }
}

TEST_F(RestoreFilesTest, ManyFilesInSeveralBatchesWithSkippedEntries)
{
    // More files than one batch holds, every third without a record, one
    // read-only file late in the second batch.
    TempDir dir;
    std::vector<TRestoreEntry> entries;
    const int count = 600;
    const int readOnly = 499;  // has a record (every third from 2 has none)
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i);
        testutil::WriteFile(dir / name, "");
        testutil::SetMtime(dir / name, kNow);
        if (i == readOnly) testutil::Chmod(dir / name, 0444);
        entries.push_back({name, 0x20, i % 3 == 2 ? 0 : SavedAge});
    }
    for (TWay way : {TWay::Batched, TWay::NotBatched}) {
        SCOPED_TRACE(WayName(way));
        for (int i = 0; i < count; ++i) testutil::SetMtime(dir / ("f" + std::to_string(i)), kNow);
        EXPECT_EQ(RestoreAges(way, dir.Path(), entries), "Cannot open \"" + dir / ("f" + std::to_string(readOnly)) + "\".");
        for (int i = 0; i < count; ++i) {
            const bool restored = i < readOnly && i % 3 != 2;
            ASSERT_EQ(testutil::GetMtime(dir / ("f" + std::to_string(i))), restored ? kSaved : kNow) << i;
        }
    }
}

TEST_F(RestoreFilesTest, AFileSwappedWhileTheBatchBeforeIsSetNeverLeadsElsewhere)
{
    // The next batch is made ready while one is set: whichever entry its
    // name holds when that happens (the file looked at and opened ahead,
    // or what was swapped in, looked at afresh in its turn), a link is
    // never followed to what it leads to, and the files after it are
    // restored all the same unless the link itself ends the restore.
    const std::vector<std::string> swaps = {"link", "other file"};
    for (const std::string& swap : swaps) {
        SCOPED_TRACE(swap);
        TempDir dir;
        TempDir elsewhere;
        const std::string target = testutil::WriteFile(elsewhere / "target", "");
        testutil::SetMtime(target, kNow);
        std::vector<TRestoreEntry> entries;
        const int count = 700;
        const std::string swapped = "f600";  // in the third batch
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i);
            testutil::WriteFile(dir / name, "");
            testutil::SetMtime(dir / name, kNow);
            entries.push_back({name, 0x20, SavedAge});
        }
        std::string error = "<no error>";
        const std::string other = testutil::WriteFile(dir / "other", "");
        testutil::SetMtime(other, kNow);
        try {
            RestoreFiles(dir.Path(), entries, TRestoreWhat::Age, [&](size_t i) {
                if (i == 300) {  // the second batch
                    if (swap == "link") {
                        EXPECT_EQ(::unlink((dir / swapped).c_str()), 0);
                        EXPECT_EQ(::symlink(target.c_str(), (dir / swapped).c_str()), 0);
                    } else {
                        EXPECT_EQ(::rename(other.c_str(), (dir / swapped).c_str()), 0);
                    }
                }
                return true;
            });
        } catch (const sys::EError& e) {
            error = e.Message();
        }
        EXPECT_EQ(testutil::GetMtime(target), kNow) << "never through the link";
        if (swap == "link" && error != "<no error>") {
            EXPECT_EQ(error, "\"" + dir / swapped + "\" is a symbolic link: not followed.");
            for (int i = 601; i < count; ++i) ASSERT_EQ(testutil::GetMtime(dir / ("f" + std::to_string(i))), kNow) << i;
        } else {
            EXPECT_EQ(error, "<no error>");
            for (int i = 601; i < count; ++i) ASSERT_EQ(testutil::GetMtime(dir / ("f" + std::to_string(i))), kSaved) << i;
        }
        for (int i = 0; i < 600; ++i) ASSERT_EQ(testutil::GetMtime(dir / ("f" + std::to_string(i))), kSaved) << i;
    }
}

TEST_F(RestoreFilesTest, FewerHandlesThanABatchStillRestoresEveryFile)
{
    // Opens made ahead that run out of handles are made in their turn, once
    // our own handles made ahead are let go.
    TempDir dir;
    std::vector<TRestoreEntry> entries;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i);
        testutil::WriteFile(dir / name, "");
        testutil::SetMtime(dir / name, kNow);
        entries.push_back({name, 0x20, SavedAge});
    }
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit few = before;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const std::string error = RestoreAges(TWay::Batched, dir.Path(), entries);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(error, "<no error>");
    for (const TRestoreEntry& e : entries) ASSERT_EQ(testutil::GetMtime(dir / e.Name), kSaved) << e.Name;
}

TEST_F(RestoreFilesTest, StoppingBeforeAFileLeavesItAndTheRestUntouched)
{
    for (TWay way : {TWay::Batched, TWay::NotBatched}) {
        for (TRestoreWhat what : {TRestoreWhat::Age, TRestoreWhat::Both}) {
            SCOPED_TRACE(WayName(way));
            TScopedBatching batching(way == TWay::Batched);
            TempDir dir;
            std::vector<TRestoreEntry> entries;
            for (const char* name : {"a", "b", "c", "d"}) {
                testutil::WriteFile(dir / name, "");
                testutil::SetMtime(dir / name, kNow);
                entries.push_back({name, 0x20, SavedAge});
            }
            std::vector<size_t> asked;
            const size_t done = RestoreFiles(dir.Path(), entries, what, [&](size_t i) {
                asked.push_back(i);
                return i < 2;
            });
            EXPECT_EQ(done, 2u);
            EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2}));
            EXPECT_EQ(testutil::GetMtime(dir / "b"), kSaved);
            EXPECT_EQ(testutil::GetMtime(dir / "c"), kNow);
            EXPECT_EQ(testutil::GetMtime(dir / "d"), kNow);
            // What was opened ahead is closed again.
            for (const char* name : {"a", "b", "c", "d"})
                EXPECT_TRUE(sys::TFileHandle::OpenExclusiveWrite(dir / name).IsValid()) << name;
        }
    }
}

TEST_F(RestoreFilesTest, GoingOnAfterFailuresReportsEachInOrder)
{
    for (TWay way : {TWay::Batched, TWay::NotBatched}) {
        SCOPED_TRACE(WayName(way));
        TScopedBatching batching(way == TWay::Batched);
        TempDir dir;
        std::vector<TRestoreEntry> entries;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            testutil::WriteFile(dir / name, "");
            testutil::SetMtime(dir / name, kNow);
            entries.push_back({name, 0x20, SavedAge});
        }
        testutil::Chmod(dir / "b", 0444);
        entries[2].SavedAge = 0;  // no record
        entries[3].SavedAge = -1;
        std::vector<std::string> told;
        const size_t done = RestoreFiles(dir.Path(), entries, TRestoreWhat::Age, nullptr,
                                         [&](size_t i, const std::string* failure) {
                                             told.push_back(std::to_string(i) + (failure ? " " + FirstPart(*failure) : ""));
                                             return true;
                                         });
        EXPECT_EQ(done, 5u);
        EXPECT_EQ(told, (std::vector<std::string>{"0", "1 Cannot open \"" + dir / "b" + "\".",
                                                  "3 Cannot set file age of \"" + dir / "d" + "\".", "4"}));
        EXPECT_EQ(testutil::GetMtime(dir / "e"), kSaved);
    }
}

TEST_F(RestoreFilesTest, TheBothChoiceStillPutsAReadOnlyWordOnLast)
{
    TempDir dir;
    testutil::WriteFile(dir / "a", "");
    testutil::SetMtime(dir / "a", kNow);
    RestoreFiles(dir.Path(), {{"a", 0x21, SavedAge}}, TRestoreWhat::Both, nullptr);
    EXPECT_EQ(GetAttr(dir / "a"), 0x21u);
    EXPECT_EQ(testutil::GetMtime(dir / "a"), kSaved);
}

TEST_F(RestoreFilesTest, SaysWhetherTheFilesArePreparedAhead)
{
    TempDir dir;
    testutil::WriteFile(dir / "a", "");
    sys::TTimeSetter setter(dir.Path());
    setter.Prepare({"a"});
    if (!setter.Batched())
        GTEST_SKIP() << "io_uring is not available here (kernel, io_uring_disabled or a seccomp filter); the "
                        "one-by-one way was tested above";
    EXPECT_EQ(setter.SetPrepared(0, dir / "a", nullptr), sys::TSetTimeResult::CannotSet);
    setter.Release();
    TScopedBatching off(false);
    sys::TTimeSetter plain(dir.Path());
    plain.Prepare({"a"});
    EXPECT_FALSE(plain.Batched());
}

}  // namespace
