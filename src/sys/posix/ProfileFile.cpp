// The settings file's reading and writing on Linux: opens that never wait
// on a FIFO, flock for the writers' lock and the readers' wait, the new file
// renamed over the old one with its mode, owner and user extended
// attributes, or where the folder takes no new file, a rewrite in place.
#include "sys/ProfileFile.h"

#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace sys::detail {

namespace {

[[noreturn]] void Refuse(const std::string& fileName) { RefuseProfileWrite(fileName); }

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFd& operator=(TFd&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Closes it now; false when the close reports an error.
    bool Close() {
        const int fd = FFd;
        FFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd = -1;
};

enum class TLockResult { Taken, Unsupported, TimedOut };

// flock with a limit on the wait: a lock held by a program that hangs must
// not hang this one. A file system without locks is not a failure.
TLockResult LockWithin(int fd, int operation, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return TLockResult::Taken;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return TLockResult::Unsupported;
        if (std::chrono::steady_clock::now() >= deadline) return TLockResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// How long a writer waits for another one, and a reader for a rewrite in place.
constexpr std::chrono::milliseconds WriteLockLimit{10000};
constexpr std::chrono::milliseconds ReadLockLimit{2000};

bool ReadFd(int fd, std::string& content) {
    content.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        content.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

enum class TOpenResult { Opened, Missing, Refused };

// Opens without blocking (a FIFO would wait for a writer) and accepts only
// a regular file.
TOpenResult OpenRegular(const std::string& path, int flags, TFd& fd, struct stat& st) {
    TFd opened(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.Valid()) return errno == ENOENT ? TOpenResult::Missing : TOpenResult::Refused;
    if (::fstat(opened.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TOpenResult::Refused;
    fd = std::move(opened);
    return TOpenResult::Opened;
}

// The whole file for lookups; empty when it is missing or cannot be read.
std::string ReadForLookup(const std::string& path) {
    TFd fd;
    struct stat st {};
    std::string content;
    if (OpenRegular(path, O_RDONLY, fd, st) != TOpenResult::Opened) return content;
    // A rewrite in place holds an exclusive lock on the file: wait for it,
    // within reason, so as not to read it half done.
    (void)LockWithin(fd.Get(), LOCK_SH, ReadLockLimit);
    if (!ReadFd(fd.Get(), content)) content.clear();
    return content;
}

// Serialises the writers of one settings file: "<name>.lock" beside it,
// or where that cannot be had, the folder itself.
TFd LockWriters(const std::string& folder, const std::string& base, const std::string& fileName) {
    const std::string lockPath = folder + "/" + base + ".lock";
    TFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) fd = TFd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd = TFd();
    if (!fd.Valid()) fd = TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid() && LockWithin(fd.Get(), LOCK_EX, WriteLockLimit) == TLockResult::TimedOut) Refuse(fileName);
    return fd;
}

std::atomic<unsigned> TempCounter{0};

std::string TempPrefix(const std::string& base) { return "." + base.substr(0, 64) + "."; }

// A temporary file of an earlier write that was killed before it could
// remove it: "<prefix><pid>.<n>.tmp" of a process that is gone.
bool IsLeftover(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const size_t dot = middle.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == middle.size() || dot > 9) return false;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dot && (middle[i] < '0' || middle[i] > '9')) return false;
    const long pid = std::stol(middle.substr(0, dot));
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveLeftovers(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = TempPrefix(base);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsLeftover(name, prefix)) (void)::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// The old file's user extended attributes (its stored attribute word among
// them) go onto the new one; one that cannot be copied is left behind.
void CopyUserAttributes(int from, int to) {
    std::string names(4096, '\0');
    const ssize_t length = ::flistxattr(from, names.data(), names.size());
    if (length <= 0) return;
    names.resize(static_cast<size_t>(length));
    std::string value(65536, '\0');
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t size = ::fgetxattr(from, name, value.data(), value.size());
        if (size >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
}

enum class TReplaceResult { Done, NoNewFile, Failed };

// A new file beside the target, complete and on disk, renamed over it.
TReplaceResult ReplaceByRename(const std::string& target, const std::string& folder, const std::string& base,
                               std::string_view text, const struct stat* existing, int existingFd) {
    std::string temp;
    TFd fd;
    for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
        temp = folder + "/" + TempPrefix(base) + std::to_string(::getpid()) + "." + std::to_string(TempCounter++) +
               ".tmp";
        fd = TFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.Valid() && errno != EEXIST) return TReplaceResult::NoNewFile;
    }
    if (!fd.Valid()) return TReplaceResult::NoNewFile;
    if (existing) {
        (void)::fchmod(fd.Get(), existing->st_mode & 07777);
        // Only root may hand the file back to its owner; a failure is fine.
        if (::geteuid() == 0) (void)!::fchown(fd.Get(), existing->st_uid, existing->st_gid);
        CopyUserAttributes(existingFd, fd.Get());
    }
    bool written = WriteAll(fd.Get(), text, 0) && ::fsync(fd.Get()) == 0;
    written = fd.Close() && written;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return TReplaceResult::Failed;
    }
    // Make the rename itself durable; a folder that cannot be synced is no error.
    const TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) (void)::fsync(dir.Get());
    return TReplaceResult::Done;
}

// Rewrites the open file in place without losing it on a failure that can
// be seen: the space is reserved and the part beyond the old end written
// first (a full disk fails there, with the old content untouched), then the
// old part is overwritten and the file cut to length. Should that fail, the
// old content is put back.
bool RewriteInPlace(int fd, const std::string& old, const std::string& text) {
    const off_t oldSize = static_cast<off_t>(old.size());
    const off_t newSize = static_cast<off_t>(text.size());
    const auto restore = [&] {
        (void)WriteAll(fd, old, 0);
        (void)::ftruncate(fd, oldSize);
        (void)::fsync(fd);
        return false;
    };
    if (newSize > oldSize) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
        if (!WriteAll(fd, std::string_view(text).substr(old.size()), oldSize) || ::fsync(fd) != 0) {
            (void)::ftruncate(fd, oldSize);
            (void)::fsync(fd);
            return false;
        }
    }
    const size_t head = std::min(old.size(), text.size());
    if (!WriteAll(fd, std::string_view(text).substr(0, head), 0)) return restore();
    if (newSize < oldSize && ::ftruncate(fd, newSize) != 0) return restore();
    if (::fsync(fd) != 0) return restore();
    return true;
}

}  // namespace

std::string ReadProfileFile(const std::string& fileName) { return ReadForLookup(fileName); }

void WriteProfileEdits(const std::string& fileName, const std::vector<TIniFile::TEdit>& edits) {
    bool refused = false;


    const std::string target = ResolveLinks(fileName);
    const std::string folder = ExtractFileDir(target);
    const std::string base = ExtractFileName(target);
    const TFd writers = LockWriters(folder, base, fileName);
    RemoveLeftovers(folder, base);

    TFd fd;
    struct stat st {};
    const TOpenResult opened = OpenRegular(target, O_RDONLY, fd, st);
    if (opened == TOpenResult::Refused) Refuse(fileName);
    const bool exists = opened == TOpenResult::Opened;
    std::string old;
    if (exists) {
        if (!ReadFd(fd.Get(), old)) Refuse(fileName);
        // Read-only is refused for root too, as the list file is.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
            Refuse(fileName);
    }

    std::string text = old;
    if (!EditProfileText(text, edits, refused)) Refuse(fileName);
    if (text == old && (exists || text.empty())) {
        // Nothing changes, but the write must still be one the file would take.
        if (!exists && ::access(folder.c_str(), W_OK | X_OK) != 0) Refuse(fileName);
        if (refused) Refuse(fileName);
        return;
    }

    switch (ReplaceByRename(target, folder, base, text, exists ? &st : nullptr, fd.Get())) {
    case TReplaceResult::Done: break;
    case TReplaceResult::Failed: Refuse(fileName);
    case TReplaceResult::NoNewFile: {
        // The folder takes no new file: rewrite the file itself, if it may be
        // written, under its own lock and from its content as it is now.
        if (!exists) Refuse(fileName);
        TFd rw;
        struct stat now {};
        if (OpenRegular(target, O_RDWR, rw, now) != TOpenResult::Opened || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino)
            Refuse(fileName);
        if (LockWithin(rw.Get(), LOCK_EX, WriteLockLimit) == TLockResult::TimedOut) Refuse(fileName);
        std::string current;
        if (!ReadFd(rw.Get(), current)) Refuse(fileName);
        if (current != old) {
            text = current;
            if (!EditProfileText(text, edits, refused)) Refuse(fileName);
        }
        if (text != current && !RewriteInPlace(rw.Get(), current, text)) Refuse(fileName);
        break;
    }
    }
    if (refused) Refuse(fileName);
}

}  // namespace sys::detail
