// When a saved time is the file's: the step each file system keeps times
// in, and the one rule that compares at that step (both floored to it) and
// within a window the user may add.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sys/TimePrecision.h"

namespace {

using sys::TExactTime;

// The steps come from the header and are in nanoseconds, while the times in the tables are
// literals. A changed step there therefore shows up as failing rows here.
constexpr int64_t kNs = sys::kTimeStepNanosecond;
constexpr int64_t k100ns = sys::kTimeStepFiletime;
constexpr int64_t k10ms = sys::kTimeStepExfat;
constexpr int64_t k2s = sys::kTimeStepFat;

// Linux tells the file system by a number, Windows by a name. What is not recognised falls back to
// a default: 1 ns for a number (nfs, overlay), 100 ns for a name (CDFS), which is one FILETIME
// tick.
TEST(TimePrecision, EachFileSystemHasItsStep)
{
    struct {
        uint64_t Type;
        const char* What;
        int64_t Step;
    } linuxTypes[] = {
        {0xEF53, "ext4", kNs},          {0x58465342, "xfs", kNs},    {0x9123683E, "btrfs", kNs},
        {0x01021994, "tmpfs", kNs},     {0x5346544E, "ntfs3", k100ns}, {0x65735546, "fuseblk (ntfs-3g)", k100ns},
        {0xFF534D42, "cifs", k100ns},   {0xFE534D42, "smb3", k100ns}, {0x517B, "smbfs", k100ns},
        {0x2011BAB0, "exfat", k10ms},   {0x4D44, "vfat", k2s},       {0x6969, "nfs (unknown)", kNs},
        {0x794C7630, "overlay (unknown)", kNs},
    };
    for (const auto& t : linuxTypes) EXPECT_EQ(sys::TimeStepOfFsType(t.Type), t.Step) << t.What;

    struct {
        const char* Name;
        int64_t Step;
    } windowsNames[] = {
        {"NTFS", k100ns}, {"ReFS", k100ns}, {"exFAT", k10ms}, {"EXFAT", k10ms}, {"FAT", k2s},
        {"FAT32", k2s},   {"fat16", k2s},   {"FAT12", k2s},   {"CDFS", k100ns}, {"", k100ns},
    };
    // Upper and lower case are the same here: "exFAT" and "EXFAT" both give 10 ms, and "fat16"
    // gives 2 s.
    for (const auto& t : windowsNames) EXPECT_EQ(sys::TimeStepOfFsName(t.Name), t.Step) << t.Name;
}

// With a window of 0 both times are floored to the step and must then be equal. At 100 ns,
// 123'456'799 and 123'456'700 both floor to 123'456'700 and match, while 123'456'800 and
// 123'456'799 are 1 ns apart but lie in different steps. Distance alone does not decide.
TEST(TimePrecision, TimesAreTheSameWhenEqualAtTheStep)
{
    // Steps of 2 s start on even seconds, so t and t + 1 share a step and t + 2 begins the next
    // one.
    constexpr int64_t t = 1'600'000'000;  // an even second
    // Nanoseconds count forward from Seconds before 1970 as well: {-2, 500'000'000} is -1.5 s, not
    // -2.5 s.
    struct {
        TExactTime Saved;
        TExactTime File;
        int64_t Step;
        bool Same;
        const char* Why;
    } cases[] = {
        {{t, 123'456'789}, {t, 123'456'789}, kNs, true, "equal"},
        {{t, 123'456'789}, {t, 123'456'788}, kNs, false, "1 ns apart at 1 ns"},
        {{t, 123'456'789}, {t, 123'456'700}, k100ns, true, "the nanoseconds NTFS drops"},
        {{t, 123'456'799}, {t, 123'456'700}, k100ns, true, "up to the next step"},
        {{t, 123'456'800}, {t, 123'456'799}, k100ns, false, "1 ns apart across a step"},
        {{t, 123'456'789}, {t, 123'456'600}, k100ns, false, "one step apart"},
        {{t, 129'999'999}, {t, 120'000'000}, k10ms, true, "exFAT's 10 ms"},
        {{t, 130'000'000}, {t, 120'000'000}, k10ms, false, "the next 10 ms"},
        {{t + 1, 999'999'999}, {t, 0}, k2s, true, "FAT truncates an odd second"},
        {{t + 1, 500'000'000}, {t + 1, 0}, k2s, true, "both in one 2 s step"},
        {{t + 2, 0}, {t + 1, 999'999'999}, k2s, false, "across an even second"},
        {{t + 1, 0}, {t + 2, 0}, k2s, false, "a time FAT rounded up is a step later"},
        // Before 1970: floored toward the past, not toward 0.
        {{-2, 500'000'000}, {-2, 0}, k2s, true, "-1.5 s and -2 s"},
        {{-1, 500'000'000}, {0, 0}, k2s, false, "-0.5 s lies in the step before 0"},
        {{-1, 999'999'999}, {-1, 999'999'900}, k100ns, true, "-1 ns and -100 ns"},
        {{-1, 999'999'999}, {0, 0}, k100ns, false, "-1 ns and 0"},
        {{-1, 999'999'999}, {0, 0}, kNs, false, "-1 ns and 0 at 1 ns"},
        // The far ends of the list's form: no overflow.
        {{-62'167'219'200, 0}, {253'402'300'799, 999'999'999}, k2s, false, "year 0 and year 9999"},
        {{253'402'300'799, 999'999'999}, {253'402'300'798, 0}, k2s, true, "the last 2 s of 9999"},
    };
    // The row from year 0 to year 9999 spans about 3.2e11 s, or 3.2e20 ns, which is far more than
    // the 9.2e18 an int64_t holds. A plain difference in nanoseconds would overflow there.
    for (const auto& c : cases) {
        EXPECT_EQ(sys::SameTimeAt(c.Saved, c.File, {c.Step, 0}), c.Same) << c.Why;
        // The order of the two times must not matter, so a rule that tests the difference on one
        // side only would fail here.
        EXPECT_EQ(sys::SameTimeAt(c.File, c.Saved, {c.Step, 0}), c.Same) << c.Why << ", the other way round";
    }
}

// Both times are floored first, and then their distance may be up to the window, the limit
// included. {t + 2, 1} is 1 ns too far from {t, 0} at a 1 ns step, but at 100 ns it floors to {t +
// 2, 0}, exactly 2 s away. In the FAT row t + 1 floors to t, so the distance grows from 1 s to 2 s
// and still fits.
TEST(TimePrecision, AWindowWidensTheRule)
{
    constexpr int64_t t = 1'600'000'000;
    // Half a second in nanoseconds, used both as a part of a time and as a window.
    constexpr int64_t half = 500'000'000;
    struct {
        TExactTime Saved;
        TExactTime File;
        int64_t Step;
        int64_t Window;
        bool Same;
        const char* Why;
    } cases[] = {
        {{t, 0}, {t + 2, 0}, kNs, 2'000'000'000, true, "2 s apart, window 2 s"},
        {{t, 0}, {t + 2, 1}, kNs, 2'000'000'000, false, "1 ns beyond the window"},
        {{t, 0}, {t + 2, 1}, k100ns, 2'000'000'000, true, "within it at 100 ns"},
        {{t, 0}, {t, half}, kNs, half, true, "0.5 s apart, window 0.5 s"},
        {{t, 0}, {t, half + 1}, kNs, half, false, "beyond 0.5 s"},
        {{t + 1, 0}, {t + 2, 0}, k2s, 2'000'000'000, true, "FAT rounded up, window 2 s"},
        {{-1, 0}, {1, 0}, kNs, 2'000'000'000, true, "across 1970"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::SameTimeAt(c.Saved, c.File, {c.Step, c.Window}), c.Same) << c.Why;
        EXPECT_EQ(sys::SameTimeAt(c.File, c.Saved, {c.Step, c.Window}), c.Same) << c.Why << ", the other way round";
    }
}

// The result keeps Nanoseconds from 0 up, and Seconds goes down where needed: -0.5 s, written {-1,
// 500'000'000}, becomes {-2, 0} at 2 s. Integer division in C++ rounds toward 0 and would turn -3
// s into -2 s instead of the -4 s wanted here.
TEST(TimePrecision, FloorTimeIsWhatTheVolumeKeeps)
{
    struct {
        TExactTime Time;
        int64_t Step;
        TExactTime Kept;
    } cases[] = {
        {{10, 123'456'789}, kNs, {10, 123'456'789}},  {{10, 123'456'789}, k100ns, {10, 123'456'700}},
        {{10, 123'456'789}, k10ms, {10, 120'000'000}}, {{11, 123'456'789}, k2s, {10, 0}},
        {{-1, 999'999'999}, k100ns, {-1, 999'999'900}}, {{-1, 500'000'000}, k2s, {-2, 0}},
        {{-3, 0}, k2s, {-4, 0}},
    };
    for (const auto& c : cases) {
        const TExactTime kept = sys::FloorTime(c.Time, c.Step);
        // The two fields are compared one by one, so a failure shows which of them is off.
        EXPECT_EQ(kept.Seconds, c.Kept.Seconds) << c.Time.Seconds << "." << c.Time.Nanoseconds << " at " << c.Step;
        EXPECT_EQ(kept.Nanoseconds, c.Kept.Nanoseconds) << c.Time.Seconds << "." << c.Time.Nanoseconds << " at " << c.Step;
    }
}

// The form is digits, then perhaps a point with more digits after it; a sign, a blank, an exponent
// or a comma is refused. Nine decimals are read, down to 1 ns, and a tenth is refused rather than
// dropped. The largest value, 1000000000 s, is 1e18 ns and fits an int64_t; even a fraction above
// it is refused.
TEST(TimePrecision, TheWindowIsReadAsSeconds)
{
    struct {
        const char* Text;
        bool Valid;
        int64_t Nanoseconds;
    } cases[] = {
        {"2", true, 2'000'000'000},        {"0.5", true, 500'000'000}, {"0", true, 0},
        {"1.25", true, 1'250'000'000},     {"0.000000001", true, 1},   {"1000000000", true, 1'000'000'000'000'000'000},
        {"1000000000.1", false, 0},        {"1000000001", false, 0},   {"0.0000000001", false, 0},
        {"", false, 0},                    {".5", false, 0},           {"1.", false, 0},
        {"-1", false, 0},                  {"+1", false, 0},           {"1e3", false, 0},
        {"1,5", false, 0},                 {" 1", false, 0},           {"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that no row expects as a result: after a refused text it must still be there,
        // so the parser may not touch its output unless it succeeds.
        int64_t ns = -7;
        EXPECT_EQ(sys::ParseSecondsText(c.Text, ns), c.Valid) << '"' << c.Text << '"';
        EXPECT_EQ(ns, c.Valid ? c.Nanoseconds : -7) << '"' << c.Text << '"';
    }
}

}  // namespace
