/*
 * Classifies what a path or an open handle leads to, tells whether two paths reach one file, and
 * tests whether a folder can be opened for listing.
 */
#include "sys/EntryKind.h"

#include "sys/FileHandle.h"
#include "sys/SysUtils.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace sys {

namespace {

TEntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return TEntryKind::Regular;
    if (S_ISDIR(mode)) return TEntryKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return TEntryKind::Device;
    if (S_ISFIFO(mode)) return TEntryKind::Fifo;
    if (S_ISSOCK(mode)) return TEntryKind::Socket;
    return TEntryKind::Other;
}

}  // namespace

TEntryKind EntryKind(const std::string& path) {
    struct stat st {};
    // Every stat failure gives Missing, a refused search permission included; the saved errno
    // tells them apart.
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return TEntryKind::Missing;
    }
    return KindOf(st.st_mode);
}

// Unlike the path form, this leaves the last error code alone.
TEntryKind EntryKind(const TFileHandle& file) {
    struct stat st {};
    if (!file.IsValid() || ::fstat(file.Fd(), &st) != 0) return TEntryKind::Missing;
    return KindOf(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Inode numbers are unique only within one device, so both must match; a path that cannot be
    // examined equals nothing, not even itself.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool FolderListable(const std::string& path, int& error) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error = errno;
        return false;
    }
    ::closedir(dir);
    return true;
}

}  // namespace sys
