// Safe replacement on Linux: a hidden temporary file beside the target,
// locked while written, flushed, renamed over the target, the folder
// synced; leftovers of killed writers found by name, process and lock.
#include "sys/FileReplacement.h"

#include "sys/FileHandle.h"
#include "sys/SysUtils.h"
#include "sys/posix/ShareLocks.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

using namespace detail;

namespace {

// Whether a link may be followed when a file is written through it: it is
// the caller's own, or root's in a folder of root's, which no one else can
// have put there. A link that the owner of its folder or anyone else made
// would let them choose where the caller's file goes.
bool FollowedWhenWriting(const std::string& link, const struct stat& st) {
    if (st.st_uid == ::geteuid()) return true;
    struct stat folder {};
    return st.st_uid == 0 && ::stat(ExtractFileDir(link).c_str(), &folder) == 0 && folder.st_uid == 0;
}

// Follows the links at path one by one; with ownOnly, false at the first
// that FollowedWhenWriting refuses.
bool FollowLinks(const std::string& path, bool ownOnly, std::string& current) {
    current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (ownOnly && !FollowedWhenWriting(current, st)) return false;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t len = ::readlink(current.c_str(), target.data(), target.size());
        if (len < 0) break;
        target.resize(static_cast<size_t>(len));
        if (!target.empty() && target[0] == '/')
            current = target;
        else
            current = ExtractFileDir(current) + "/" + target;
    }
    return true;
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
    std::string target;
    FollowLinks(path, false, target);
    return target;
}

bool ResolveOwnLinks(const std::string& path, std::string& target) {
    if (FollowLinks(path, true, target)) return true;
    target.clear();
    return false;
}

namespace {

// Removes the temporary files that writers of target killed before they
// finished left behind: our own name pattern for this target, a regular
// file, its writer process gone and no writer (on any machine sharing the
// folder) still holding the lock every writer takes on it.
void RemoveLeftovers(int folder, const std::string& stem) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    const int dirFd = ::dirfd(dir);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TempOwner(entry->d_name, stem);
        if (owner == 0 || owner == self) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        const int fd = ::openat(dirFd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool idle = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || IsLockUnsupported(errno));
        if (idle) (void)::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

int detail::NotReplaceable(const std::string& target) {
    struct stat existing {};
    // A device, FIFO or socket is never replaced by a file.
    if (::stat(target.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) return 0;
    return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
}

bool TFileReplacement::Begin(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    Abandon();
    FTarget = target;
    FFolder = ExtractFileDir(target);
    // Everything below happens in this folder, whatever its path names
    // by the time the new file is renamed.
    FFolderFd = ::open(FFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolderFd < 0) {
        SetLastError(errno);
        return false;
    }
    const std::string stem = TempStem(ExtractFileName(target));
    RemoveLeftovers(FFolderFd, stem);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Hidden, unique, and recognisable as ours should we be killed.
        FTemp = stem + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::openat(FFolderFd, FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            FTemp.clear();
            Abandon();
            SetLastError(error);
            return false;
        }
    }
    if (fd < 0) {
        FTemp.clear();
        Abandon();
        SetLastError(EEXIST);
        return false;
    }
    // Held while the file is written: a writer elsewhere finding it leaves it be.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_OFD_SETLK, &lock);
    FFd = fd;
    FWritten = 0;
    FError = 0;
    FFinished = false;
    FPending.clear();
    return true;
}

namespace {

// Text is written in pieces of this size, each sent on to the disk at once.
constexpr size_t kWritePiece = 1 << 20;

}  // namespace

void TFileReplacement::WritePending() {
    if (FPending.empty()) return;
    if (FFd >= 0 && FError == 0) {
        if (WriteAll(FFd, FPending, FWritten)) {
            // Only a hint: writeback starts now rather than at the flush.
            (void)::sync_file_range(FFd, FWritten, static_cast<off_t>(FPending.size()), SYNC_FILE_RANGE_WRITE);
            FWritten += static_cast<off_t>(FPending.size());
        } else {
            FError = errno;
        }
    }
    FPending.clear();
}

void TFileReplacement::Append(std::string_view text) {
    if (FFd < 0 || FError != 0) return;
    if (FPending.empty() && text.size() >= kWritePiece) {
        // Large enough to go as it is, without a copy.
        if (WriteAll(FFd, text, FWritten)) {
            (void)::sync_file_range(FFd, FWritten, static_cast<off_t>(text.size()), SYNC_FILE_RANGE_WRITE);
            FWritten += static_cast<off_t>(text.size());
        } else {
            FError = errno;
        }
        return;
    }
    FPending += text;
    if (FPending.size() >= kWritePiece) WritePending();
}

TReplaceFailure TFileReplacement::Finish() {
    if (FFd < 0) {
        SetLastError(EBADF);
        return TReplaceFailure::Write;
    }
    struct stat existing {};
    if (::fstatat(FFolderFd, ExtractFileName(FTarget).c_str(), &existing, 0) == 0) {
        // A device, FIFO or socket is never replaced by a file.
        if (!S_ISREG(existing.st_mode)) {
            Abandon();
            SetLastError(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
            return TReplaceFailure::Create;
        }
        (void)::fchmod(FFd, existing.st_mode & 07777);
        // Only root may hand the file back to its owner; a failure is fine.
        if (::geteuid() == 0) (void)!::fchown(FFd, existing.st_uid, existing.st_gid);
    }
    WritePending();
    bool written = FError == 0 && SyncFile(FFd);
    const int writeError = FError != 0 ? FError : errno;
    written = (::close(FFd) == 0) && written;
    FFd = -1;
    if (!written) {
        Abandon();
        SetLastError(writeError);
        return TReplaceFailure::Write;
    }
    FFinished = true;
    return TReplaceFailure::None;
}

TReplaceFailure TFileReplacement::Replace() {
    if (!FFinished) {
        Abandon();
        SetLastError(EBADF);
        return TReplaceFailure::Rename;
    }
    if (::renameat(FFolderFd, FTemp.c_str(), FFolderFd, ExtractFileName(FTarget).c_str()) != 0) {
        const int error = errno;
        Abandon();
        SetLastError(error);
        return TReplaceFailure::Rename;
    }
    FTemp.clear();
    // Make the rename itself durable; a folder that cannot be synced is no error.
    const int dir = ::openat(FFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    Abandon();
    return TReplaceFailure::None;
}

void TFileReplacement::Abandon() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlinkat(FFolderFd, FTemp.c_str(), 0);
        FTemp.clear();
    }
    if (FFolderFd >= 0) {
        ::close(FFolderFd);
        FFolderFd = -1;
    }
    FPending.clear();
    FPending.shrink_to_fit();
    FFinished = false;
}

}  // namespace sys
