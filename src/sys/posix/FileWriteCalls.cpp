// The real calls that put a file's new content on disk, and the table tests
// replace them through.
#include "sys/FileWriteCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace sys::detail {

TWriteCalls DefaultWriteCalls() {
    return TWriteCalls{
        [](int fd, const void* data, size_t size, off_t offset) { return ::pwrite(fd, data, size, offset); },
        [](int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); },
        [](int fd, off_t length) { return ::ftruncate(fd, length); },
        [](int fd) { return ::fsync(fd); },
    };
}

TWriteCalls& WriteCalls() {
    static TWriteCalls calls = DefaultWriteCalls();
    return calls;
}

}  // namespace sys::detail
