// A restore onto a volume that keeps coarser times than the list: a file
// whose time already is the saved one at the volume's step is left as it
// is, by the window's rules and the command line's, for both properties
// and the age alone, batched or not. The volume's file system is played
// through the statfs seam: ext4 here would keep every nanosecond.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <vector>

#include "RestoreFile.h"
#include "TestUtil.h"
#include "FileProps.h"
#include "sys/FileAttrCalls.h"
#include "sys/FileAttributes.h"
#include "sys/FileTimes.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"
#include "sys/TimePrecision.h"

namespace {

using testutil::TempDir;

// The file system the played statfs answers with.
uint64_t gPlayedType = 0;

struct TPlayedVolume {
    explicit TPlayedVolume(uint64_t type)
    {
        gPlayedType = type;
        sys::detail::TAttrCalls calls = sys::detail::DefaultAttrCalls();
        calls.Statfs = [](const char* path, struct ::statfs* info) {
            const int result = sys::detail::RealStatfs(path, info);
            if (result == 0) info->f_type = static_cast<decltype(info->f_type)>(gPlayedType);
            return result;
        };
        sys::detail::AttrCalls() = calls;
    }
    ~TPlayedVolume() { sys::detail::AttrCalls() = sys::detail::DefaultAttrCalls(); }
};

struct TScopedBatching {
    explicit TScopedBatching(bool on) { sys::detail::TimeSetterBatching() = on; }
    ~TScopedBatching() { sys::detail::TimeSetterBatching() = true; }
};

void SetTime(const std::string& path, const sys::TExactTime& time)
{
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time.Seconds;
    times[1].tv_nsec = time.Nanoseconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

sys::TExactTime TimeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

constexpr int64_t kT = 1'600'000'000;  // an even second

TEST(SameTimeRestore, AFileWhoseTimeIsTheSavedOneAtItsVolumesStepIsLeftAlone)
{
    struct {
        const char* Volume;
        uint64_t Type;
        sys::TExactTime File;   // the time the file holds, as that volume would keep it
        sys::TExactTime Saved;  // the list's time
        bool Same;
    } volumes[] = {
        {"NTFS (ntfs-3g)", 0x65735546, {kT, 123'456'700}, {kT, 123'456'789}, true},
        {"NTFS, a step later", 0x65735546, {kT, 123'456'700}, {kT, 123'456'800}, false},
        {"exFAT", 0x2011BAB0, {kT, 120'000'000}, {kT, 129'999'999}, true},
        {"FAT, an odd second", 0x4D44, {kT, 0}, {kT + 1, 500'000'000}, true},
        {"FAT, the next step", 0x4D44, {kT, 0}, {kT + 2, 0}, false},
        {"ext4", 0xEF53, {kT, 123'456'700}, {kT, 123'456'789}, false},
    };
    struct {
        const char* Name;
        TRestoreWhat What;
        TRestoreRules Rules;
        bool Batched;
    } ways[] = {
        {"window, both", TRestoreWhat::Both, TRestoreRules::Window, true},
        {"window, age, batched", TRestoreWhat::Age, TRestoreRules::Window, true},
        {"window, age, one by one", TRestoreWhat::Age, TRestoreRules::Window, false},
        {"command line, both", TRestoreWhat::Both, TRestoreRules::Owner, true},
    };
    for (const auto& v : volumes) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(v.Volume) + ", " + w.Name);
            TempDir dir;
            const std::string path = testutil::WriteFile(dir / "f.txt", "x");
            // Read-only saved: by the window's rules a time to set takes
            // read-only off and puts it back; one already the same is not set.
            SetAttr(path, 0x21);
            SetTime(path, v.File);
            std::vector<TRestoreEntry> entries(1);
            entries[0].Name = "f.txt";
            entries[0].SavedAttr = 0x21;
            entries[0].SavedAge = 1;
            entries[0].HasTime = true;
            entries[0].SavedTime = v.Saved;
            if (w.What == TRestoreWhat::Age) SetAttr(path, 0x20);  // the window's age step refuses read-only
            TPlayedVolume volume(v.Type);
            TScopedBatching batching(w.Batched);
            EXPECT_EQ(testutil::ErrorOf([&] { RestoreFiles(dir.Path(), entries, w.What, nullptr, nullptr, w.Rules); }),
                      "<no error>");
            const sys::TExactTime now = TimeOf(path);
            const sys::TExactTime expected = v.Same ? v.File : v.Saved;
            EXPECT_EQ(now.Seconds, expected.Seconds);
            EXPECT_EQ(now.Nanoseconds, expected.Nanoseconds);
            EXPECT_EQ(GetAttr(path), w.What == TRestoreWhat::Age ? 0x20u : 0x21u);
        }
    }
}

TEST(SameTimeRestore, TheVolumesStepIsAskedOfItsFileSystem)
{
    TempDir dir;
    const sys::TFolderHandle folder(dir.Path());
    for (const uint64_t type : {0x4D44ull, 0x2011BAB0ull, 0x5346544Eull, 0xEF53ull}) {
        TPlayedVolume volume(type);
        EXPECT_EQ(sys::VolumeTimeStep(folder), sys::TimeStepOfFsType(type)) << std::hex << type;
        EXPECT_EQ(sys::VolumeTimeStep(dir.Path()), sys::TimeStepOfFsType(type)) << std::hex << type;
    }
}

}  // namespace
