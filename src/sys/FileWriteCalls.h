// The system calls that put a file's new content on disk, replaceable so
// that tests can make a write, a reservation or a flush fail the way a full
// disk or a failing device does. The program itself never changes them.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace sys::detail {

struct TWriteCalls {
    ssize_t (*PWrite)(int fd, const void* data, size_t size, off_t offset);
    int (*FAllocate)(int fd, int mode, off_t offset, off_t length);
    int (*FTruncate)(int fd, off_t length);
    int (*FSync)(int fd);
};

// The calls in use; assign to replace them.
TWriteCalls& WriteCalls();
// The real calls.
TWriteCalls DefaultWriteCalls();

}  // namespace sys::detail
