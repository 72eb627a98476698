// The system calls behind the attribute word and the last-write time,
// replaceable so that tests can make one step fail, play a file system
// without user extended attributes or one that drops a change. The program
// itself never changes them.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <time.h>

struct statfs;

namespace sys::detail {

ssize_t RealGetXattr(const char* path, const char* name, void* value, size_t size);
ssize_t RealFGetXattr(int fd, const char* name, void* value, size_t size);
int RealStatfs(const char* path, struct ::statfs* info);

struct TAttrCalls {
    ssize_t (*GetXattr)(const char* path, const char* name, void* value, size_t size);
    int (*SetXattr)(const char* path, const char* name, const void* value, size_t size, int flags);
    int (*RemoveXattr)(const char* path, const char* name);
    int (*Chmod)(const char* path, mode_t mode);
    int (*Futimens)(int fd, const struct timespec times[2]);
    // Reads of the word through an open file, and what file system a path
    // is on (whether a change there can be dropped).
    ssize_t (*FGetXattr)(int fd, const char* name, void* value, size_t size) = RealFGetXattr;
    int (*Statfs)(const char* path, struct ::statfs* info) = RealStatfs;
};

// The calls in use; assign to replace them.
TAttrCalls& AttrCalls();
// The real calls.
TAttrCalls DefaultAttrCalls();

}  // namespace sys::detail
