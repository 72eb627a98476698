// The step of a volume's times on Linux: its file system's type, from one
// statfs of the held folder (through /proc/self/fd, which is the folder
// itself, never a path that may have changed).
#include "sys/TimePrecision.h"

#include <cstdio>
#include <sys/statfs.h>

#include "sys/FileAttrCalls.h"
#include "sys/FolderScan.h"

namespace sys {

int64_t VolumeTimeStep(const TFolderHandle& folder) {
    if (!folder.IsValid() || folder.Fd() < 0) return VolumeTimeStep(folder.Path());
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder.Fd());
    struct ::statfs info {};
    if (detail::AttrCalls().Statfs(path, &info) != 0) return kTimeStepNanosecond;
    return TimeStepOfFsType(static_cast<uint32_t>(info.f_type));
}

int64_t VolumeTimeStep(const std::string& folder) {
    struct ::statfs info {};
    if (detail::AttrCalls().Statfs(folder.empty() ? "/" : folder.c_str(), &info) != 0) return kTimeStepNanosecond;
    return TimeStepOfFsType(static_cast<uint32_t>(info.f_type));
}

}  // namespace sys
