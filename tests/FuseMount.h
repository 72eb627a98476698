// A FUSE mount (ntfs-3g on a small image, bindfs over a folder) made for one
// test and unmounted at its end, for the file systems that keep or drop
// changes in their own way.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

// Why FUSE mounts cannot be made here, or empty when they can.
inline std::string FuseUnavailable(const char* tool) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse on this machine";
    if (::geteuid() != 0) return "mounting needs root";
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return std::string(tool) + " is not installed (scripts/setup installs it)";
    return std::string();
}

class TFuseMount {
public:
    TFuseMount() = default;
    TFuseMount(const TFuseMount&) = delete;
    TFuseMount& operator=(const TFuseMount&) = delete;
    ~TFuseMount() { Unmount(); }

    // Mounts an empty NTFS volume of a few megabytes, made by mkntfs in the
    // folder work, on work/ntfs. Empty on success, else what failed.
    std::string MountNtfs(const std::string& work) {
        const std::string image = work + "/ntfs.img";
        FPoint = work + "/ntfs";
        ::mkdir(FPoint.c_str(), 0755);
        if (Run("truncate -s 8M '" + image + "' && mkntfs -F -q -Q '" + image + "' >/dev/null 2>&1") != 0)
            return "mkntfs failed";
        if (Run("ntfs-3g '" + image + "' '" + FPoint + "'") != 0) return "ntfs-3g could not mount the image";
        FMounted = true;
        return std::string();
    }

    // Mounts bindfs showing the folder source on work/bind.
    std::string MountBindfs(const std::string& source, const std::string& work) {
        FPoint = work + "/bind";
        ::mkdir(FPoint.c_str(), 0755);
        if (Run("bindfs '" + source + "' '" + FPoint + "'") != 0) return "bindfs could not mount the folder";
        FMounted = true;
        return std::string();
    }

    const std::string& Point() const { return FPoint; }

    void Unmount() {
        if (!FMounted) return;
        if (Run("umount '" + FPoint + "' 2>/dev/null") != 0) Run("umount -l '" + FPoint + "' 2>/dev/null");
        FMounted = false;
    }

private:
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    std::string FPoint;
    bool FMounted = false;
};

}  // namespace testutil
