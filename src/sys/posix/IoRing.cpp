// io_uring's helpers that need no ring.
#include "sys/posix/IoRing.h"

#include <cstdlib>
#include <cstring>
#include <sys/sysmacros.h>

namespace sys::detail {

// Reads the environment switch for io_uring and turns a statx result into a stat. Unset, empty or
// "0" leaves io_uring on; any other text, even "no", turns it off.
bool IoUringTurnedOff() {
    const char* off = std::getenv("ZORVANE_NO_IO_URING");
    return off && *off && std::strcmp(off, "0") != 0;
}

// What stat gives, from what statx gave.
void StatFromStatx(const struct statx& x, struct stat& st) {
    // Clears the fields not copied below, so st_blocks, st_rdev and st_ctim read as zero.
    st = {};
    st.st_dev = ::makedev(x.stx_dev_major, x.stx_dev_minor);
    st.st_ino = x.stx_ino;
    st.st_mode = x.stx_mode;
    st.st_nlink = x.stx_nlink;
    st.st_uid = x.stx_uid;
    st.st_gid = x.stx_gid;
    st.st_size = static_cast<off_t>(x.stx_size);
    st.st_atim.tv_sec = x.stx_atime.tv_sec;
    st.st_atim.tv_nsec = x.stx_atime.tv_nsec;
    st.st_mtim.tv_sec = x.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = x.stx_mtime.tv_nsec;
}

}  // namespace sys::detail
