/*
 * Compares and cuts file times at a volume's step, and finds that step from a file system's type
 * number or name. Seconds and nanoseconds are joined into one signed 128-bit count, so that
 * flooring and subtracting are plain integer work. Comparison and cutting share the same flooring,
 * so a time already cut to a step still matches its source at that step.
 */
#include "sys/TimePrecision.h"

namespace sys {

namespace {

// Wide enough for any time in nanoseconds (year 9999 does not fit 64 bits).
__extension__ typedef __int128 TNanoseconds;

constexpr int64_t kPerSecond = 1'000'000'000;

TNanoseconds NanosecondsOf(const TExactTime& time) {
    // The cast comes before the multiplication, so the product is formed in 128 bits and cannot
    // overflow for any 64-bit seconds.
    return static_cast<TNanoseconds>(time.Seconds) * kPerSecond + time.Nanoseconds;
}

TNanoseconds Floor(TNanoseconds ns, int64_t step) {
    TNanoseconds rest = ns % step;
    // C++ remainders take the sign of the dividend. For -1 at step 100 the rest is -1, raised to
    // 99, and the result is -100 rather than 0.
    if (rest < 0) rest += step;
    return ns - rest;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

int64_t TimeStepOfFsType(uint64_t type) {
    switch (type) {
    case 0x5346544E:  // ntfs, ntfs3
    case 0x65735546:  // FUSE: ntfs-3g (fuseblk) among them
    case 0x517B:      // smbfs
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb3
        return kTimeStepFiletime;
    case 0x2011BAB0:  // exfat
        return kTimeStepExfat;
    case 0x4D44:  // msdos, vfat
        return kTimeStepFat;
    default:  // ext2/3/4 0xEF53, xfs, btrfs, tmpfs and the others
        return kTimeStepNanosecond;
    }
}

int64_t TimeStepOfFsName(std::string_view name) {
    if (SameName(name, "exFAT")) return kTimeStepExfat;
    for (const char* fat : {"FAT", "FAT12", "FAT16", "FAT32", "vfat", "msdos"})
        if (SameName(name, fat)) return kTimeStepFat;
    return kTimeStepFiletime;  // NTFS, ReFS, and what the system's time holds at best
}

bool SameTimeAt(const TExactTime& saved, const TExactTime& file, const TTimeTolerance& tolerance) {
    // A step of zero would divide by zero in Floor, so anything below 1 counts as 1 ns.
    const int64_t step = tolerance.Step < 1 ? 1 : tolerance.Step;
    TNanoseconds apart = Floor(NanosecondsOf(saved), step) - Floor(NanosecondsOf(file), step);
    if (apart < 0) apart = -apart;
    return apart <= (tolerance.Window < 0 ? 0 : tolerance.Window);
}

TExactTime FloorTime(const TExactTime& time, int64_t step) {
    if (step <= 1) return time;
    const TNanoseconds floored = Floor(NanosecondsOf(time), step);
    TNanoseconds seconds = floored / kPerSecond;
    TNanoseconds rest = floored % kPerSecond;
    // Nanoseconds is unsigned, so a time before 1970 borrows a second: -100 ns becomes -1 s and
    // 999,999,900 ns.
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    return TExactTime{static_cast<int64_t>(seconds), static_cast<uint32_t>(rest)};
}

bool ParseSecondsText(std::string_view text, int64_t& nanoseconds) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Ten digits are enough for the largest value allowed and keep the sum below far from
    // overflowing.
    if (whole.empty() || whole.size() > 10 || part.size() > 9) return false;
    if (point != std::string_view::npos && part.empty()) return false;
    int64_t seconds = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return false;
        seconds = seconds * 10 + (c - '0');
    }
    int64_t fraction = 0;
    for (size_t i = 0; i < 9; ++i) {
        // Missing decimals count as zeros, so "0.5" gives 500,000,000.
        const char c = i < part.size() ? part[i] : '0';
        if (c < '0' || c > '9') return false;
        fraction = fraction * 10 + (c - '0');
    }
    // At this limit the result is 10^18, which still fits a signed 64-bit value.
    if (seconds > 1'000'000'000 || (seconds == 1'000'000'000 && fraction != 0)) return false;
    nanoseconds = seconds * kPerSecond + fraction;
    return true;
}

}  // namespace sys
