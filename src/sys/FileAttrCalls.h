// The system calls behind the attribute word, replaceable so that tests can
// make one step of SetFileAttributes fail or play a file system without
// user extended attributes. The program itself never changes them.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace sys::detail {

struct TAttrCalls {
    ssize_t (*GetXattr)(const char* path, const char* name, void* value, size_t size);
    int (*SetXattr)(const char* path, const char* name, const void* value, size_t size, int flags);
    int (*RemoveXattr)(const char* path, const char* name);
    int (*Chmod)(const char* path, mode_t mode);
};

// The calls in use; assign to replace them.
TAttrCalls& AttrCalls();
// The real calls.
TAttrCalls DefaultAttrCalls();

}  // namespace sys::detail
