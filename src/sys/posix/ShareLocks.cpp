// Share modes as open-file-description locks.
#include "sys/posix/ShareLocks.h"

#include "sys/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sys::detail {

// Opens a file and takes a lock on the whole of it without waiting for other holders. When the
// lock fails, the two errno tests decide: no lock support keeps the descriptor, a conflict becomes
// ERROR_SHARING_VIOLATION.
bool IsLockConflict(int error) { return error == EAGAIN || error == EACCES; }

bool IsLockUnsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

int OpenLocked(const char* path, int flags, short lockType) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was for the open alone; it must not stay on for later reads and writes.
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved at once, since close may change errno.
        const int error = errno;
        if (!IsLockUnsupported(error)) {
            ::close(fd);
            SetLastError(IsLockConflict(error) ? ERROR_SHARING_VIOLATION : error);
            return -1;
        }
    }
    return fd;
}

}  // namespace sys::detail
