// Open files on Linux: open-file-description locks in place of the share
// modes, in-place rewriting with the space reserved first.
#include "sys/FileHandle.h"

#include "sys/FileAttributes.h"
#include "sys/FileWriteCalls.h"
#include "sys/SysUtils.h"
#include "sys/posix/ShareLocks.h"
#include "sys/posix/WordStore.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sys {

using namespace detail;

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

TFileHandle::~TFileHandle() { Close(); }

void TFileHandle::Close() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

TFileHandle TFileHandle::OpenExclusiveWrite(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return TFileHandle();
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(EISDIR);
        return TFileHandle();
    }
    // Only a regular file is ever opened for writing: opening a device or
    // a FIFO can act on what is behind it.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EACCES);
        return TFileHandle();
    }
    // Read-only refuses writing here even for root, as it does on Windows;
    // a word that cannot be read refuses it too.
    uint32_t word = 0;
    if (!ReadWordOf(path.c_str(), PathHasDotName(path), st, word)) return TFileHandle();
    if (word & FILE_ATTRIBUTE_READONLY) {
        SetLastError(EACCES);
        return TFileHandle();
    }
    TFileHandle file(OpenLocked(path.c_str(), O_WRONLY | O_NOCTTY, F_WRLCK));
    // The entry may have been swapped for another kind since it was looked at.
    struct stat opened {};
    if (file.IsValid() && (::fstat(file.FFd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        file.Close();
        SetLastError(EACCES);
    }
    return file;
}

TFileHandle TFileHandle::OpenShareRead(const std::string& path) {
    const int fd = OpenLocked(path.c_str(), O_RDONLY, F_RDLCK);
    if (fd < 0) return TFileHandle();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(EISDIR);
        return TFileHandle();
    }
    return TFileHandle(fd);
}

bool WriteAll(int fd, std::string_view text, off_t offset) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = detail::WriteCalls().PWrite(fd, text.data() + done, text.size() - done,
                                                        offset + static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool SyncFile(int fd) {
    while (detail::WriteCalls().FSync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

namespace {

// Reads the whole file behind fd through a read-only open of its own: the
// handle that rewrites a file is open for writing only.
bool ReadBack(int fd, std::string& data) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return false;
    struct stat a {}, b {};
    bool ok = ::fstat(fd, &a) == 0 && ::fstat(reader, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    data.clear();
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::pread(reader, buffer, sizeof buffer, static_cast<off_t>(data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(reader);
    return ok;
}

bool IsReservationUnsupported(int error) { return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

}  // namespace

// The file stays whole on every failure that can be seen: the space the new
// text needs is reserved before a byte of the old one is overwritten (so a
// full disk or a quota stops it before it starts), the end is cut off only
// once the new text is written and flushed, and a write or flush that fails
// half-way puts the old text back from a copy taken first.
bool TFileHandle::Rewrite(std::string_view text) {
    if (FFd < 0) {
        SetLastError(EBADF);
        return false;
    }
    const detail::TWriteCalls& calls = detail::WriteCalls();
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EINVAL);
        return false;
    }
    const auto oldSize = static_cast<size_t>(st.st_size);
    std::string old;
    // Without read access there is no copy to fall back on; the
    // reservation still guards against a full disk.
    const bool haveCopy = ReadBack(FFd, old) && old.size() == oldSize;

    const auto fail = [&](int error) {
        if (haveCopy) {
            // Space for the old text is there already: it held it before.
            if (WriteAll(FFd, old)) (void)calls.FTruncate(FFd, static_cast<off_t>(oldSize));
            (void)SyncFile(FFd);
        }
        SetLastError(error);
        return false;
    };

    size_t written = 0;  // bytes of text already in place, from the front
    const size_t reserve = std::max(oldSize, text.size());
    if (reserve > 0 && calls.FAllocate(FFd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(reserve)) != 0) {
        const int error = errno;
        if (!IsReservationUnsupported(error)) {
            SetLastError(error);
            return false;  // nothing changed yet
        }
        // No reservation here: grow the file by the new text's tail first,
        // behind the old text, so running out of space shows before the
        // old text is touched.
        if (text.size() > oldSize) {
            if (!WriteAll(FFd, text.substr(oldSize), static_cast<off_t>(oldSize)) || !SyncFile(FFd)) {
                const int tailError = errno;
                (void)calls.FTruncate(FFd, static_cast<off_t>(oldSize));
                (void)SyncFile(FFd);
                SetLastError(tailError);
                return false;
            }
            written = text.size();
        }
    }
    const size_t front = written ? oldSize : text.size();
    if (!WriteAll(FFd, text.substr(0, front)) || !SyncFile(FFd)) return fail(errno);
    if (text.size() < oldSize) {
        if (calls.FTruncate(FFd, static_cast<off_t>(text.size())) != 0 || !SyncFile(FFd)) return fail(errno);
    }
    return true;
}

bool TFileHandle::ReadAll(std::string& data) {
    data.clear();
    if (FFd < 0) {
        SetLastError(EBADF);
        return false;
    }
    // Sized from the file's length plus one byte, so a file that does not
    // grow meanwhile is read without ever moving the buffer.
    struct stat st {};
    size_t capacity = 64 * 1024;
    if (::fstat(FFd, &st) == 0 && st.st_size > 0) capacity = static_cast<size_t>(st.st_size) + 1;
    data.reserve(capacity);
    AdviseLargePages(data.data(), capacity);
    data.resize(capacity);
    size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const ssize_t n = ::pread(FFd, data.data() + used, data.size() - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno);
            data.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    data.resize(used);
    return true;
}

}  // namespace sys
