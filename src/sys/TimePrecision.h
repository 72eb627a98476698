// How finely a volume keeps last-write times, and when a saved time counts
// as a file's: the same at that step. A list saved on Linux carries
// nanoseconds; NTFS keeps 100 ns, exFAT 10 ms, FAT 2 s, so a time restored
// there reads back cut to that step, and only a comparison at the step
// lets such a file settle as the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/DateTime.h"

namespace sys {

class TFolderHandle;

// The steps of last-write times, in nanoseconds.
inline constexpr int64_t kTimeStepNanosecond = 1;       // ext4, XFS, Btrfs, tmpfs; what we do not know
inline constexpr int64_t kTimeStepFiletime = 100;       // NTFS, ReFS, SMB, ntfs-3g: Windows' FILETIME
inline constexpr int64_t kTimeStepExfat = 10'000'000;   // exFAT: 10 ms
inline constexpr int64_t kTimeStepFat = 2'000'000'000;  // FAT: 2 s, in local time

// The step of a Linux file system by the f_type statfs gives it (FUSE, as
// ntfs-3g mounts as fuseblk, counts as 100 ns); 1 ns for one we do not know.
int64_t TimeStepOfFsType(uint64_t type);
// The step of a Windows file system by the name GetVolumeInformation gives
// it ("NTFS", "ReFS", "exFAT", "FAT", "FAT32", ...; case does not count);
// 100 ns, the step of the system's own time, for one we do not know.
int64_t TimeStepOfFsName(std::string_view name);

// The step of the volume folder lies on, from one call to the system
// (fstatfs on the held folder on Linux, GetVolumeInformationByHandleW on
// Windows); callers ask once per folder, never per file. Where it cannot be
// told, the finest the system's time holds: 1 ns on Linux, 100 ns on
// Windows.
int64_t VolumeTimeStep(const TFolderHandle& folder);
int64_t VolumeTimeStep(const std::string& folder);

// How a saved time is held against a file's.
struct TTimeTolerance {
    int64_t Step = kTimeStepNanosecond;  // the file's volume's step, in nanoseconds
    int64_t Window = 0;                  // more that may lie between them (--modify-window), in nanoseconds
};

// The one rule of "the same time": both times floored to the step (FAT
// truncates on Linux, exFAT too; Windows rounds a FAT time up to the next
// even second, which a window of 2 s takes in), then no further apart than
// the window. Flooring is toward the past, also before 1970. FAT's 2 s are
// counted in local time; flooring in UTC gives the same as long as the
// offset is a whole number of minutes, as every offset in use is.
bool SameTimeAt(const TExactTime& saved, const TExactTime& file, const TTimeTolerance& tolerance);
// A time floored to a step: what a volume of that step keeps of it.
TExactTime FloorTime(const TExactTime& time, int64_t step);

// Seconds as --modify-window takes them ("2", "0.5", "0.000000100"): a
// whole number, optionally a point and up to nine decimals, no sign; false
// for anything else. Up to 1,000,000,000 seconds.
bool ParseSecondsText(std::string_view text, int64_t& nanoseconds);

}  // namespace sys
