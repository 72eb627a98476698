// The real calls behind the attribute word and the last-write time, and the
// table tests replace them through.
#include "sys/FileAttrCalls.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

namespace sys::detail {

TAttrCalls DefaultAttrCalls() {
    // The entries are matched to the table's fields by position, so their order must follow the
    // declaration of TAttrCalls.
    return TAttrCalls{
        RealGetXattr,
        [](const char* path, const char* name, const void* value, size_t size, int flags) {
            return ::setxattr(path, name, value, size, flags);
        },
        [](const char* path, const char* name) { return ::removexattr(path, name); },
        [](const char* path, mode_t mode) { return ::chmod(path, mode); },
        [](int fd, const struct timespec times[2]) { return ::futimens(fd, times); },
        RealFGetXattr,
        RealStatfs,
    };
}

// With size 0 the system only reports the value's length; a failure gives -1 with errno set.
ssize_t RealGetXattr(const char* path, const char* name, void* value, size_t size) {
    return ::getxattr(path, name, value, size);
}

ssize_t RealFGetXattr(int fd, const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); }

int RealStatfs(const char* path, struct ::statfs* info) { return ::statfs(path, info); }

// The table is filled on the first call and handed out by reference, so a replaced entry serves
// all later callers until it is put back.
TAttrCalls& AttrCalls() {
    static TAttrCalls calls = DefaultAttrCalls();
    return calls;
}

}  // namespace sys::detail
