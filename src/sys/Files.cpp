// Attribute words, last-write times, share-mode opens and the directory
// search on POSIX. The attribute word lives in the user.DOSATTRIB extended
// attribute, in the forms Samba and Wine read (on an NTFS volume mounted
// with ntfs-3g, in the real NTFS attribute word); read-only also comes from
// the file's mode, directory from its type.
#include "sys/Files.h"

#include "sys/FileAttrCalls.h"
#include "sys/FileWriteCalls.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <liburing.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sys {

namespace detail {

TAttrCalls DefaultAttrCalls() {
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

ssize_t RealGetXattr(const char* path, const char* name, void* value, size_t size) {
    return ::getxattr(path, name, value, size);
}

ssize_t RealFGetXattr(int fd, const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); }

int RealStatfs(const char* path, struct ::statfs* info) { return ::statfs(path, info); }

TAttrCalls& AttrCalls() {
    static TAttrCalls calls = DefaultAttrCalls();
    return calls;
}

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

}  // namespace detail

namespace {

constexpr const char* DosAttribName = "user.DOSATTRIB";
// ntfs-3g's view of the real NTFS attribute word: 32 bits in the byte
// order of the machine.
constexpr const char* NtfsAttribName = "system.ntfs_attrib";
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Samba's binary form: a NUL byte, the version as 16 bits at byte 2, then
// (versions 4 and 5) the valid-field flags at byte 8 and the word at byte
// 12, all little-endian; what follows (the creation time among it) is
// Samba's own.
constexpr size_t BlobFlagsAt = 8;
constexpr size_t BlobWordAt = 12;
constexpr size_t BlobMinSize = 16;
constexpr uint32_t BlobWordValid = 0x1;

// The first read of the stored word: enough for every form but a long
// Samba blob.
constexpr size_t kDosReadSize = 64;

bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A read that finds no stored word, as against one that cannot tell.
bool IsNothingStored(int error) { return error == ENODATA || IsUnsupported(error); }

// The process's umask, read once without changing it where /proc allows.
mode_t ProcessUmask() {
    static mode_t mask = [] {
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (std::fgets(line, sizeof line, f)) {
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    found = true;
                    break;
                }
            }
            std::fclose(f);
            if (found) return static_cast<mode_t>(value & 0777);
        }
        const mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
    return mask;
}

// True when the last component of the path (trailing delimiters aside) is
// a dot-name; "." and ".." name folders, not hidden entries.
bool IsDotName(const char* name, size_t len) {
    if (len == 0 || name[0] != '.') return false;
    if (len == 1 || (len == 2 && name[1] == '.')) return false;
    return true;
}

bool PathHasDotName(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    return IsDotName(path.data() + start, end - start);
}

uint32_t DefaultWord(bool isDirectory, bool dotName) {
    return (isDirectory ? 0u : FILE_ATTRIBUTE_ARCHIVE) | (dotName ? FILE_ATTRIBUTE_HIDDEN : 0u);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t ReadLE(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void WriteLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Samba's binary form in a version that holds the word where we know it.
bool IsSambaBlob(const char* data, size_t size) {
    if (size < BlobMinSize || data[0] != '\0') return false;
    const uint32_t version = ReadLE(reinterpret_cast<const unsigned char*>(data) + 2, 2);
    return version == 4 || version == 5;
}

// The stored word in the text form ("0x" and hex digits, up to the first
// NUL: Samba's versions 1 to 3 follow it with binary data) or in Samba's
// binary form (versions 4 and 5).
bool ParseStoredWord(const char* data, size_t size, uint32_t& word) {
    if (size == 0) return false;
    if (data[0] == '\0') {
        if (!IsSambaBlob(data, size)) return false;
        word = ReadLE(reinterpret_cast<const unsigned char*>(data) + BlobWordAt, 4);
        return true;
    }
    if (const void* nul = std::memchr(data, '\0', size)) size = static_cast<size_t>(static_cast<const char*>(nul) - data);
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X') || size - 2 > 8) return false;
    uint32_t value = 0;
    for (size_t i = 2; i < size; ++i) {
        const int d = HexDigit(data[i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    word = value;
    return true;
}

// A read of an extended attribute made ahead (in a batch): what the same
// call, with a buffer of Size bytes, gave.
struct TXattrAnswer {
    const char* Name = nullptr;
    size_t Size = 0;
    ssize_t Result = -1;  // as the call returns it, errno in Error
    int Error = 0;
    const void* Data = nullptr;
    mutable bool Used = false;
};

// Where an entry's extended attributes are read: a path, a name in a
// folder open as dirFd, or an open file. Answers made ahead are taken once
// each, in place of the same call.
struct TPlace {
    TPlace(const char* path) : Name(path) {}  // NOLINT: a path is a place
    TPlace(int dirFd, const char* name) : Name(name), DirFd(dirFd) {}
    static TPlace OfFile(int fd) {
        TPlace place("");
        place.Fd = fd;
        return place;
    }
    const char* Name;
    int DirFd = -1;
    int Fd = -1;
    // Set where the file system is known to hold no NTFS word.
    bool NoNtfs = false;
    const TXattrAnswer* Answers = nullptr;
    size_t AnswerCount = 0;
};

// getxattrat (Linux 6.13) reads relative to a folder in one call; older
// kernels go through the folder's /proc/self/fd link.
ssize_t GetXattrAt(const TPlace& at, const char* name, void* value, size_t size) {
    for (size_t i = 0; i < at.AnswerCount; ++i) {
        const TXattrAnswer& a = at.Answers[i];
        if (a.Used || a.Size != size || std::strcmp(a.Name, name) != 0) continue;
        a.Used = true;
        if (a.Result < 0) {
            errno = a.Error;
            return -1;
        }
        if (value && a.Result > 0) std::memcpy(value, a.Data, static_cast<size_t>(a.Result));
        return a.Result;
    }
    if (at.Fd >= 0) return detail::AttrCalls().FGetXattr(at.Fd, name, value, size);
    if (at.DirFd < 0) return detail::AttrCalls().GetXattr(at.Name, name, value, size);
#ifdef __x86_64__
    // Asked from the listing's two threads.
    static std::atomic<bool> noGetxattrat{false};
    if (!noGetxattrat.load(std::memory_order_relaxed)) {
        struct {
            uint64_t Value;
            uint32_t Size;
            uint32_t Flags;
        } args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        constexpr long SysGetxattrat = 464;
        const long n = ::syscall(SysGetxattrat, at.DirFd, at.Name, 0, name, &args, sizeof args);
        if (n >= 0 || errno != ENOSYS) return static_cast<ssize_t>(n);
        noGetxattrat.store(true, std::memory_order_relaxed);
    }
#endif
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", at.DirFd, at.Name);
    return detail::AttrCalls().GetXattr(path, name, value, size);
}

// Raw value of the stored word: 1 present, 0 absent, -1 error (errno set;
// "not supported" included).
int ReadRawXattr(const TPlace& at, std::string& value) {
    char buffer[256];
    ssize_t n = GetXattrAt(at, DosAttribName, buffer, sizeof buffer);
    if (n >= 0) {
        value.assign(buffer, static_cast<size_t>(n));
        return 1;
    }
    while (errno == ERANGE) {
        n = GetXattrAt(at, DosAttribName, nullptr, 0);
        if (n < 0) break;
        value.resize(static_cast<size_t>(n) + 1);
        n = GetXattrAt(at, DosAttribName, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return 1;
        }
    }
    if (errno == ENODATA) return 0;
    return -1;
}

// The stored word: 1 read, 0 nothing stored (none, not supported, or not a
// form we know), -1 when it cannot be read (errno set).
int ReadStoredWord(const TPlace& at, uint32_t& word) {
    char buffer[kDosReadSize];
    const ssize_t n = GetXattrAt(at, DosAttribName, buffer, sizeof buffer);
    if (n >= 0) return ParseStoredWord(buffer, static_cast<size_t>(n), word) ? 1 : 0;
    if (errno != ERANGE) return IsNothingStored(errno) ? 0 : -1;
    std::string value;
    const int state = ReadRawXattr(at, value);
    if (state < 0) return IsNothingStored(errno) ? 0 : -1;
    return state == 1 && ParseStoredWord(value.data(), value.size(), word) ? 1 : 0;
}

// ntfs-3g is a FUSE file system, and FUSE mounts have anonymous device
// numbers (major 0), as tmpfs, NFS and btrfs do; disks with a device of
// their own are never asked.
bool MayHoldNtfsWord(const struct stat& st) { return ::major(st.st_dev) == 0; }

// The real NTFS word: 1 read, 0 not offered here, -1 when it cannot be read
// (errno set).
int ReadNtfsWord(const TPlace& at, const struct stat& st, uint32_t& word) {
    if (at.NoNtfs || !MayHoldNtfsWord(st)) return 0;
    uint32_t value = 0;
    const ssize_t n = GetXattrAt(at, NtfsAttribName, &value, sizeof value);
    if (n == static_cast<ssize_t>(sizeof value)) {
        word = value;
        return 1;
    }
    // Other file systems answer for a name they do not know in their own
    // way; only a failure to read what is there counts.
    if (n >= 0 || errno == ERANGE || errno == EPERM || errno == ENOSYS || errno == EINVAL || IsNothingStored(errno))
        return 0;
    return -1;
}

// Directory from the type, read-only from the stored word or the absence
// of every write bit, normal alone.
uint32_t NormalizeWord(uint32_t word, mode_t mode) {
    word &= ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    if (S_ISDIR(mode)) word |= FILE_ATTRIBUTE_DIRECTORY;
    if ((mode & WriteBits) == 0) word |= FILE_ATTRIBUTE_READONLY;
    return word == 0 ? FILE_ATTRIBUTE_NORMAL : word;
}

// The NTFS word as it is, with directory from the type and normal alone.
uint32_t NormalizeNtfsWord(uint32_t word, mode_t mode) {
    word &= ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    if (S_ISDIR(mode)) word |= FILE_ATTRIBUTE_DIRECTORY;
    return word == 0 ? FILE_ATTRIBUTE_NORMAL : word;
}

// The word of an entry whose status is known. A name beginning with "."
// reads as hidden whatever is stored, as Wine and Samba show it; an NTFS
// word is shown as NTFS holds it. False with the last error set when a
// stored word cannot be read.
bool ReadWordOf(const TPlace& at, bool dotName, const struct stat& st, uint32_t& word) {
    uint32_t value = 0;
    const int ntfs = ReadNtfsWord(at, st, value);
    if (ntfs < 0) {
        SetLastError(errno);
        return false;
    }
    if (ntfs > 0) {
        word = NormalizeNtfsWord(value, st.st_mode);
        return true;
    }
    const int state = ReadStoredWord(at, value);
    if (state < 0) {
        SetLastError(errno);
        return false;
    }
    if (state == 0) value = DefaultWord(S_ISDIR(st.st_mode), false);
    if (dotName) value |= FILE_ATTRIBUTE_HIDDEN;
    word = NormalizeWord(value, st.st_mode);
    return true;
}

// For the directory search: the word, or the defaults when a stored word
// cannot be read (reading the file's word on its own then reports that).
uint32_t WordOf(const char* path, bool dotName, const struct stat& st) {
    uint32_t word = 0;
    if (!ReadWordOf(path, dotName, st, word)) word = NormalizeWord(DefaultWord(S_ISDIR(st.st_mode), dotName), st.st_mode);
    return word;
}

// errno of a failed lock that means another open holds the file.
bool IsLockConflict(int error) { return error == EAGAIN || error == EACCES; }

// A file system without lock support: the open goes ahead unlocked.
bool IsLockUnsupported(int error) { return error == ENOLCK || error == EINVAL || IsUnsupported(error); }

uint32_t ReadAttributes(const std::string& path, bool dotName) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    uint32_t word = 0;
    if (!ReadWordOf(path.c_str(), dotName, st, word)) return INVALID_FILE_ATTRIBUTES;
    return word;
}

// Sets the real NTFS word through ntfs-3g, then reads it back: ntfs-3g
// keeps only the bits NTFS allows. Nothing else is stored.
bool SetNtfsWord(const char* path, const struct stat& st, uint32_t attributes, uint32_t oldWord) {
    const auto& calls = detail::AttrCalls();
    uint32_t value = (attributes & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL)) | (oldWord & FILE_ATTRIBUTE_DIRECTORY);
    if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
    if (calls.SetXattr(path, NtfsAttribName, &value, sizeof value, 0) != 0) {
        SetLastError(errno);
        return false;
    }
    uint32_t now = 0;
    if (ReadNtfsWord(path, st, now) <= 0 || NormalizeNtfsWord(now, st.st_mode) != NormalizeNtfsWord(value, st.st_mode)) {
        calls.SetXattr(path, NtfsAttribName, &oldWord, sizeof oldWord, 0);
        SetLastError(EOPNOTSUPP);
        return false;
    }
    return true;
}

}  // namespace

uint32_t GetFileAttributes(const std::string& path) { return ReadAttributes(path, PathHasDotName(path)); }

uint32_t GetStoredFileAttributes(const std::string& path) { return ReadAttributes(path, false); }

uint32_t AttributeWordAt(int dirFd, const char* name, const struct stat& st, int& error) {
    uint32_t word = 0;
    if (!ReadWordOf(TPlace(dirFd, name), IsDotName(name, std::strlen(name)), st, word)) {
        error = GetLastError();
        return INVALID_FILE_ATTRIBUTES;
    }
    error = 0;
    return word;
}

std::string ReplaceRefusal(uint32_t attributes) {
    const char* marks[3];
    int count = 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) marks[count++] = "read-only";
    if (attributes & FILE_ATTRIBUTE_HIDDEN) marks[count++] = "hidden";
    if (attributes & FILE_ATTRIBUTE_SYSTEM) marks[count++] = "system";
    if (count == 0) return std::string();
    std::string text = "Access is denied: the file is marked ";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " and " : ", ";
        text += marks[i];
    }
    return text;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    const auto& calls = detail::AttrCalls();
    const char* p = path.c_str();
    struct stat st {};
    if (::stat(p, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    // Only files and folders carry a word; a device, FIFO or socket is
    // never changed.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(EACCES);
        return false;
    }
    {
        uint32_t ntfsWord = 0;
        const int ntfs = ReadNtfsWord(p, st, ntfsWord);
        if (ntfs < 0) {
            SetLastError(errno);
            return false;
        }
        if (ntfs > 0) return SetNtfsWord(p, st, attributes, ntfsWord);
    }

    const bool isDir = S_ISDIR(st.st_mode);
    const bool dotName = PathHasDotName(path);
    const uint32_t stored = attributes & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    const bool wantReadOnly = (stored & FILE_ATTRIBUTE_READONLY) != 0;
    const mode_t originalMode = st.st_mode & 07777;
    const bool wasReadOnly = (originalMode & WriteBits) == 0;

    // The old value, to put back if a later step fails. A file we may not
    // read hides it; then go on only where the one step after the write,
    // removing write permission, cannot be refused: on our own file.
    std::string oldValue;
    const int oldState = ReadRawXattr(p, oldValue);
    bool unsupported = false;
    if (oldState < 0) {
        const int error = errno;
        if (IsUnsupported(error)) {
            unsupported = true;
        } else if (error != EACCES || (wantReadOnly && st.st_uid != ::geteuid())) {
            SetLastError(error);
            return false;
        }
    }
    // Without a stored word only what the defaults and the mode give can be
    // set: the word read back must be the one asked for.
    const uint32_t expressible = DefaultWord(isDir, dotName);
    if (unsupported && (stored & ~FILE_ATTRIBUTE_READONLY) != expressible) {
        SetLastError(EOPNOTSUPP);
        return false;
    }

    mode_t currentMode = originalMode;
    bool modeChanged = false;
    bool xattrChanged = false;
    auto fail = [&](int error) {
        if (xattrChanged) {
            if (oldState == 1)
                calls.SetXattr(p, DosAttribName, oldValue.data(), oldValue.size(), 0);
            else if (oldState == 0)
                calls.RemoveXattr(p, DosAttribName);
        }
        if (modeChanged) calls.Chmod(p, originalMode);
        SetLastError(error);
        return false;
    };

    // (a) An owner cannot write the extended attribute of a file without
    // write permission; clearing read-only needs the write bits anyway.
    if (wasReadOnly && ((!unsupported && ::geteuid() != 0) || !wantReadOnly)) {
        mode_t writable = originalMode | (((originalMode & 0444) >> 1) & ~ProcessUmask());
        if ((writable & WriteBits) == 0) writable |= S_IWUSR;
        if (calls.Chmod(p, writable) != 0) return fail(errno);
        currentMode = writable;
        modeChanged = true;
    }

    // (b) The word itself. Samba's binary form keeps everything but the
    // word (the creation time among it); elsewhere the text form.
    if (!unsupported) {
        std::string value;
        if (oldState == 1 && IsSambaBlob(oldValue.data(), oldValue.size())) {
            value = oldValue;
            WriteLE32(value.data() + BlobWordAt, stored);
            const auto* flags = reinterpret_cast<const unsigned char*>(value.data()) + BlobFlagsAt;
            WriteLE32(value.data() + BlobFlagsAt, ReadLE(flags, 4) | BlobWordValid);
        } else {
            char text[16];
            const int len = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(stored));
            value.assign(text, static_cast<size_t>(len));
        }
        if (calls.SetXattr(p, DosAttribName, value.data(), value.size(), 0) != 0) {
            const int error = errno;
            if (!IsUnsupported(error)) return fail(error);
            // Found out only now: the same rule as above.
            unsupported = true;
            if ((stored & ~FILE_ATTRIBUTE_READONLY) != expressible) return fail(EOPNOTSUPP);
        } else {
            xattrChanged = true;
        }
    }

    // (c) Read-only as the absence of write permission.
    if (wantReadOnly && (currentMode & WriteBits) != 0) {
        if (calls.Chmod(p, currentMode & ~WriteBits) != 0) return fail(errno);
        modeChanged = true;
    }

    // (d) Read back: a file system may accept a change and drop it.
    struct stat after {};
    if (::stat(p, &after) != 0) return fail(errno);
    if (((after.st_mode & WriteBits) == 0) != wantReadOnly) return fail(EOPNOTSUPP);
    if (!unsupported) {
        // An owner without read permission cannot read the word back; the
        // write itself was accepted.
        uint32_t now = 0;
        const int state = ReadStoredWord(p, now);
        if (state < 0 && errno != EACCES) return fail(errno);
        if (state == 0 || (state == 1 && now != stored)) return fail(EOPNOTSUPP);
    }
    return true;
}

bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return false;
    }
    time = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// ---------------------------------------------------------------------------
// TFileHandle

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

namespace {

// Opens without blocking on a FIFO, then takes the lock standing in for the
// share mode. -1 with the last error set on failure.
int OpenLocked(const char* path, int flags, short lockType) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (!IsLockUnsupported(error)) {
            ::close(fd);
            SetLastError(IsLockConflict(error) ? ERROR_SHARING_VIOLATION : error);
            return -1;
        }
    }
    return fd;
}

}  // namespace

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

bool TFileHandle::SetLastWriteTime(const FileTime& time) {
    if (FFd < 0) {
        SetLastError(EBADF);
        return false;
    }
    constexpr int64_t TicksPerSecond = 10'000'000;
    int64_t seconds = time.Ticks / TicksPerSecond;
    int64_t remainder = time.Ticks % TicksPerSecond;
    if (remainder < 0) {
        --seconds;
        remainder += TicksPerSecond;
    }
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    // Both times, the access time as it was: some FUSE file systems drop a
    // change that leaves the access time out.
    struct timespec times[2] {};
    times[0] = st.st_atim;
    times[1].tv_sec = static_cast<time_t>(seconds - 11'644'473'600);
    times[1].tv_nsec = static_cast<long>(remainder * 100);
    if (detail::AttrCalls().Futimens(FFd, times) != 0) {
        SetLastError(errno);
        return false;
    }
    // Read back: a file system may accept the change and drop it. Within two
    // seconds counts as taken, the coarsest step a file system keeps (FAT).
    if (::fstat(FFd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    const int64_t wanted = static_cast<int64_t>(times[1].tv_sec) * 1'000'000'000 + times[1].tv_nsec;
    const int64_t got = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (got <= wanted - 2'000'000'000 || got >= wanted + 2'000'000'000) {
        SetLastError(EOPNOTSUPP);
        return false;
    }
    return true;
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

namespace {

bool SyncFile(int fd) {
    while (detail::WriteCalls().FSync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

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

// ---------------------------------------------------------------------------
// Mask matching

namespace {

enum class TMaskKind : uint8_t { Literal, Star, DosStar, DosQm, DosDot };

struct TMaskToken {
    TMaskKind Kind;
    char Ch;  // a literal, A to Z folded to lower case
};

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A mask in the form the name-in-expression match works on: the wildcards
// that behave the DOS way are told apart from the plain ones up front.
class TMaskMatcher {
public:
    void Compile(const std::string& mask) {
        FTokens.clear();
        if (mask == "*.*") {
            FTokens.push_back({TMaskKind::Star, 0});
        } else {
            const size_t n = mask.size();
            for (size_t i = 0; i < n; ++i) {
                const char c = mask[i];
                const char next = i + 1 < n ? mask[i + 1] : '\0';
                if (c == '?')
                    FTokens.push_back({TMaskKind::DosQm, 0});
                else if (c == '.' && (i + 1 == n || next == '?' || next == '*'))
                    FTokens.push_back({TMaskKind::DosDot, 0});
                else if (c == '*' && next == '.')
                    FTokens.push_back({TMaskKind::DosStar, 0});
                else if (c == '*')
                    FTokens.push_back({TMaskKind::Star, 0});
                else
                    FTokens.push_back({TMaskKind::Literal, FoldCase(c)});
            }
        }
        FMatchAll = !FTokens.empty();
        for (const TMaskToken& t : FTokens) FMatchAll = FMatchAll && t.Kind == TMaskKind::Star;
        FCurrent.assign(FTokens.size() + 1, 0);
        FNext.assign(FTokens.size() + 1, 0);
    }

    // A walk over the name with the set of mask positions reached so far,
    // so no pattern can make the match take more than name × mask steps.
    bool Matches(const char* name, size_t len) {
        if (FMatchAll) return true;
        const size_t m = FTokens.size();
        size_t lastDot = len;  // none
        for (size_t i = len; i > 0; --i) {
            if (name[i - 1] == '.') {
                lastDot = i - 1;
                break;
            }
        }
        std::fill(FCurrent.begin(), FCurrent.end(), 0);
        FCurrent[0] = 1;
        Close(FCurrent, name, len, 0);
        for (size_t i = 0; i < len; ++i) {
            const char c = name[i];
            const char folded = FoldCase(c);
            std::fill(FNext.begin(), FNext.end(), 0);
            bool any = false;
            for (size_t k = 0; k < m; ++k) {
                if (!FCurrent[k]) continue;
                const TMaskToken& t = FTokens[k];
                switch (t.Kind) {
                case TMaskKind::Star: FNext[k] = 1; any = true; break;
                case TMaskKind::DosStar:
                    if (lastDot == len || i < lastDot) {
                        FNext[k] = 1;
                        any = true;
                    }
                    break;
                case TMaskKind::DosQm:
                    if (c != '.') {
                        FNext[k + 1] = 1;
                        any = true;
                    }
                    break;
                case TMaskKind::DosDot:
                    if (c == '.') {
                        FNext[k + 1] = 1;
                        any = true;
                    }
                    break;
                case TMaskKind::Literal:
                    if (folded == t.Ch) {
                        FNext[k + 1] = 1;
                        any = true;
                    }
                    break;
                }
            }
            if (!any) return false;
            Close(FNext, name, len, i + 1);
            FCurrent.swap(FNext);
        }
        return FCurrent[m] != 0;
    }

private:
    // Adds the positions reachable without consuming a character at pos.
    void Close(std::vector<uint8_t>& set, const char* name, size_t len, size_t pos) const {
        const size_t m = FTokens.size();
        const bool atEnd = pos == len;
        const bool atDot = !atEnd && name[pos] == '.';
        for (size_t k = 0; k < m; ++k) {
            if (!set[k]) continue;
            switch (FTokens[k].Kind) {
            case TMaskKind::Star:
            case TMaskKind::DosStar: set[k + 1] = 1; break;
            case TMaskKind::DosQm:
                if (atEnd || atDot) set[k + 1] = 1;
                break;
            case TMaskKind::DosDot:
                if (atEnd) set[k + 1] = 1;
                break;
            case TMaskKind::Literal: break;
            }
        }
    }

    std::vector<TMaskToken> FTokens;
    std::vector<uint8_t> FCurrent, FNext;
    bool FMatchAll = false;
};

}  // namespace

std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t len = ::readlink(current.c_str(), target.data(), target.size());
        if (len < 0) break;
        target.resize(static_cast<size_t>(len));
        if (!target.empty() && target[0] == '/')
            current = target;
        else
            current = ExtractFileDir(current) + "/" + target;
    }
    return current;
}

namespace {

// The start of the name of a temporary file for target: a dot, the target's
// name and a dot; a long name is cut and followed by a hash of the whole
// name, so the names stay short and still belong to one target only.
std::string TempStem(const std::string& base) {
    constexpr size_t kKept = 64;
    if (base.size() <= kKept) return "." + base + ".";
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (unsigned char c : base) hash = (hash ^ c) * 1099511628211u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "." + base.substr(0, kKept - 16) + "~" + hex + ".";
}

// The writer's process id when name is one of our temporary files for the
// target with this stem ("<stem><pid>.<n>.tmp"), else 0.
pid_t TempOwner(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) return 0;
    name.remove_prefix(stem.size());
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 && text[0] != '0' &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return 0;
    const std::string_view pid = name.substr(0, dot);
    const std::string_view rest = name.substr(dot + 1);
    constexpr std::string_view kTail = ".tmp";
    if (rest.size() <= kTail.size() || rest.substr(rest.size() - kTail.size()) != kTail) return 0;
    const std::string_view counter = rest.substr(0, rest.size() - kTail.size());
    if (!digits(pid) || !(counter == "0" || digits(counter))) return 0;
    const unsigned long long value = std::stoull(std::string(pid));
    return value > 0 && value <= static_cast<unsigned long long>(INT_MAX) ? static_cast<pid_t>(value) : 0;
}

// Removes the temporary files that writers of target killed before they
// finished left behind: our own name pattern for this target, a regular
// file, its writer process gone and no writer (on any machine sharing the
// folder) still holding the lock every writer takes on it.
void RemoveLeftovers(const std::string& folder, const std::string& stem) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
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

TReplaceFailure ReplaceFile(const std::string& target, std::string_view text) {
    struct stat existing {};
    // A device, FIFO or socket is never replaced by a file.
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        SetLastError(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
        return TReplaceFailure::Create;
    }
    TFileReplacement replacement;
    if (!replacement.Begin(target)) return TReplaceFailure::Create;
    replacement.Append(text);
    if (const TReplaceFailure failure = replacement.Finish(); failure != TReplaceFailure::None) return failure;
    return replacement.Replace();
}

bool TFileReplacement::Begin(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    Abandon();
    FTarget = target;
    FFolder = ExtractFileDir(target);
    const std::string stem = TempStem(ExtractFileName(target));
    RemoveLeftovers(FFolder, stem);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Hidden, unique, and recognisable as ours should we be killed.
        FTemp = FFolder + "/" + stem + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            SetLastError(errno);
            FTemp.clear();
            return false;
        }
    }
    if (fd < 0) {
        SetLastError(EEXIST);
        FTemp.clear();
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
    if (::stat(FTarget.c_str(), &existing) == 0) {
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
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        const int error = errno;
        Abandon();
        SetLastError(error);
        return TReplaceFailure::Rename;
    }
    FTemp.clear();
    FFinished = false;
    // Make the rename itself durable; a folder that cannot be synced is no error.
    const int dir = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return TReplaceFailure::None;
}

void TFileReplacement::Abandon() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        FTemp.clear();
    }
    FPending.clear();
    FPending.shrink_to_fit();
    FFinished = false;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    TMaskMatcher matcher;
    matcher.Compile(mask);
    return matcher.Matches(name.data(), name.size());
}

// ---------------------------------------------------------------------------
// TSearch

struct TSearch::Impl {
    DIR* Dir = nullptr;
    std::string Path;  // folder prefix, then the current entry's name
    size_t PrefixLength = 0;
    uint32_t Excluded = 0;
    TMaskMatcher Mask;

    ~Impl() {
        if (Dir) ::closedir(Dir);
    }
};

namespace {

// A search pattern's folder part, with its trailing delimiter (empty for the
// current folder), and its mask.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& mask) {
    const auto slash = pattern.rfind(PathDelim);
    if (slash == std::string::npos) {
        folder.clear();
        mask = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        mask = pattern.substr(slash + 1);
    }
}

}  // namespace

TSearch::TSearch() = default;
TSearch::~TSearch() { FindClose(); }

void TSearch::FindClose() { FImpl.reset(); }

bool TSearch::FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
    FindClose();
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    SplitPattern(pattern, folder, mask);
    if (mask.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        SetLastError(errno);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->Dir = dir;
    impl->Path = std::move(folder);
    impl->PrefixLength = impl->Path.size();
    impl->Excluded = ~attrMask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_VOLUME |
                                  FILE_ATTRIBUTE_DIRECTORY);
    impl->Mask.Compile(mask);
    FImpl = std::move(impl);
    if (FindNext(rec)) return true;
    FindClose();
    return false;
}

bool TSearch::FindNext(TSearchRec& rec) {
    if (!FImpl) {
        SetLastError(EBADF);
        return false;
    }
    Impl& s = *FImpl;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(s.Dir);
        if (!entry) {
            SetLastError(errno != 0 ? errno : ENOENT);
            return false;
        }
        const char* name = entry->d_name;
        const size_t len = std::strlen(name);
        if (!s.Mask.Matches(name, len)) continue;

        s.Path.resize(s.PrefixLength);
        s.Path.append(name, len);
        const bool dotName = IsDotName(name, len);
        uint32_t word;
        struct stat st {};
        if (::stat(s.Path.c_str(), &st) == 0) {
            word = WordOf(s.Path.c_str(), dotName, st);
        } else if (::lstat(s.Path.c_str(), &st) == 0) {
            // A dangling link or an entry that has gone: what the entry itself says.
            word = NormalizeWord(DefaultWord(S_ISDIR(st.st_mode), dotName), st.st_mode);
        } else {
            const bool isDir = entry->d_type == DT_DIR;
            word = NormalizeWord(DefaultWord(isDir, dotName), isDir ? S_IFDIR | 0755 : S_IFREG | 0644);
        }
        if (word & s.Excluded) continue;
        rec.Name.assign(name, len);
        rec.Attr = word;
        return true;
    }
}

// ---------------------------------------------------------------------------
// io_uring: many calls in one submission, where the kernel offers it

namespace {

// True when io_uring is not to be used (ZORVANE_NO_IO_URING=1 in the
// environment).
bool IoUringTurnedOff() {
    const char* off = std::getenv("ZORVANE_NO_IO_URING");
    return off && *off && std::strcmp(off, "0") != 0;
}

// What stat gives, from what statx gave.
void StatFromStatx(const struct statx& x, struct stat& st) {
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

// A submission ring of our own. Never used by two threads at once.
class TRing {
public:
    TRing() = default;
    TRing(const TRing&) = delete;
    TRing& operator=(const TRing&) = delete;
    ~TRing() { Stop(); }

    // False where the kernel lacks io_uring, has it turned off
    // (io_uring_disabled), a filter refuses it (containers) or one of ops
    // is not offered.
    bool Start(unsigned entries, std::initializer_list<int> ops) {
        Stop();
        if (::io_uring_queue_init(entries, &FRing, 0) != 0) return false;
        struct io_uring_probe* probe = ::io_uring_get_probe_ring(&FRing);
        bool all = probe != nullptr;
        for (int op : ops) all = all && ::io_uring_opcode_supported(probe, op);
        if (probe) ::io_uring_free_probe(probe);
        if (!all) {
            ::io_uring_queue_exit(&FRing);
            return false;
        }
        FEntries = entries;
        return true;
    }

    void Stop() {
        if (FEntries == 0) return;
        ::io_uring_queue_exit(&FRing);
        FEntries = 0;
    }

    bool Started() const { return FEntries != 0; }

    // Runs one operation for each of count items through the ring, as many
    // in one submission as it holds. prep fills the entry of item i; done
    // gets its result. False when the ring failed: the items whose result
    // did not come are left as they were (their step is made in its turn).
    template <typename TPrep, typename TDone>
    bool Run(size_t count, TPrep prep, TDone done) {
        size_t next = 0;
        while (next < count) {
            unsigned queued = 0;
            while (next < count && queued < FEntries) {
                struct io_uring_sqe* sqe = ::io_uring_get_sqe(&FRing);
                if (!sqe) break;
                prep(next, sqe);
                ::io_uring_sqe_set_data64(sqe, next);
                ++next;
                ++queued;
            }
            if (queued == 0) return false;
            int submitted;
            do {
                submitted = ::io_uring_submit_and_wait(&FRing, queued);
            } while (submitted == -EINTR);
            if (submitted < 0) return false;
            for (unsigned got = 0; got < queued;) {
                struct io_uring_cqe* cqe = nullptr;
                const int r = ::io_uring_wait_cqe(&FRing, &cqe);
                if (r == -EINTR) continue;
                if (r < 0) return false;
                done(static_cast<size_t>(::io_uring_cqe_get_data64(cqe)), cqe->res);
                ::io_uring_cqe_seen(&FRing, cqe);
                ++got;
            }
        }
        return true;
    }

private:
    struct io_uring FRing {};
    unsigned FEntries = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Folder handles and the file lists' scan

TFolderHandle::TFolderHandle(const std::string& folder) {
    // O_PATH: searching the folder is enough, as for a path through it.
    FFd = ::open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TFolderHandle::~TFolderHandle() {
    if (FFd >= 0) ::close(FFd);
}

namespace {

// answers: reads of the word made ahead, taken in place of the same calls.
void FillState(int dir, const char* name, const std::string& path, const struct stat& st, TFileState& state,
               const TXattrAnswer* answers = nullptr, size_t answerCount = 0) {
    state.Mode = static_cast<uint32_t>(st.st_mode);
    state.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // A stored word that cannot be read is this entry's failure, never the default.
    uint32_t word = 0;
    TPlace place = dir >= 0 ? TPlace(dir, name) : TPlace(path.c_str());
    place.Answers = answers;
    place.AnswerCount = answerCount;
    if (ReadWordOf(place, PathHasDotName(path), st, word)) {
        state.Attr = word;
        state.Error = 0;
    } else {
        state.Attr = INVALID_FILE_ATTRIBUTES;
        state.Error = GetLastError();
    }
}

bool StatAt(int dir, const char* name, const std::string& path, struct stat& st) {
    return (dir >= 0 ? ::fstatat(dir, name, &st, 0) : ::stat(path.c_str(), &st)) == 0;
}

}  // namespace

void GetFileStateAt(int dir, const std::string& name, const std::string& path, TFileState& state) {
    struct stat st {};
    if (!StatAt(dir, name.c_str(), path, st)) {
        state = TFileState{};
        state.Error = errno;
        return;
    }
    FillState(dir, name.c_str(), path, st, state);
}

struct TFolderScan::Impl {
    DIR* Dir = nullptr;
    std::string Prefix;       // the properties folder with its delimiter
    std::string PropsFolder;
    int PropsFd = -1;         // the search's own handle, or one of its own
    bool OwnPropsFd = false;
    TMaskMatcher Mask;
    // Rings of ExamineBatch: a call takes one to itself and gives it back.
    std::mutex RingsLock;
    std::vector<std::unique_ptr<TRing>> Rings;
    std::atomic<bool> NoRing{false};  // refused once: not asked again

    ~Impl() {
        if (OwnPropsFd && PropsFd >= 0) ::close(PropsFd);
        if (Dir) ::closedir(Dir);
    }
};

TFolderScan::TFolderScan() = default;
TFolderScan::~TFolderScan() = default;

bool TFolderScan::Open(const std::string& pattern, const std::string& propsFolder) {
    FImpl.reset();
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    SplitPattern(pattern, folder, mask);
    if (mask.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->Dir = ::fdopendir(fd);
    if (!impl->Dir) {
        SetLastError(errno);
        ::close(fd);
        return false;
    }
    impl->PropsFolder = propsFolder;
    impl->Prefix = IncludeTrailingPathDelimiter(propsFolder);
    if (impl->Prefix == folder) {
        impl->PropsFd = fd;
    } else {
        // A mask with a folder part: names from there, properties from here.
        impl->PropsFd = ::open(propsFolder.empty() ? "/" : propsFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        impl->OwnPropsFd = true;
    }
    impl->Mask.Compile(mask);
    FImpl = std::move(impl);
    return true;
}

const std::string& TFolderScan::PropsFolder() const { return FImpl->PropsFolder; }

bool TFolderScan::Next(TScanName& entry) {
    if (!FImpl) return false;
    Impl& s = *FImpl;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(s.Dir);
        if (!e) return false;
        const size_t len = std::strlen(e->d_name);
        if (!s.Mask.Matches(e->d_name, len)) continue;
        entry.Name.assign(e->d_name, len);
        entry.Type = e->d_type;
        return true;
    }
}

namespace {

// A link that leads nowhere, or round in a circle, is no file: the entry
// whose look failed with error, asked again without following it where
// the folder did not tell its type.
bool IsBrokenLink(int searchFd, const TScanName& entry, int error) {
    if (error != ENOENT && error != ELOOP && error != ENOTDIR) return false;
    if (entry.Type == DT_LNK) return true;
    struct stat link {};
    return entry.Type == DT_UNKNOWN && ::fstatat(searchFd, entry.Name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(link.st_mode);
}

}  // namespace

TScanKind TFolderScan::Examine(const TScanName& entry, TFileState& state, const std::string& path) const {
    const Impl& s = *FImpl;
    switch (entry.Type) {
    case DT_DIR:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: return TScanKind::Skip;  // told by the folder itself: no call needed
    default: break;
    }
    thread_local std::string joined;
    const std::string* full = &path;
    if (path.empty()) {
        joined.assign(s.Prefix);
        joined.append(entry.Name);
        full = &joined;
    }
    const char* name = entry.Name.c_str();
    const int searchFd = ::dirfd(s.Dir);
    struct stat st {};
    if (::fstatat(searchFd, name, &st, 0) != 0) {
        const int error = errno;
        if (IsBrokenLink(searchFd, entry, error)) return TScanKind::Skip;
        // Gone since the folder named it, or out of reach: its properties
        // are read as the file routines would read them, and fail there.
        if (s.OwnPropsFd) {
            GetFileStateAt(s.PropsFd, entry.Name, *full, state);
        } else {
            state = TFileState{};
            state.Error = error;
        }
        return TScanKind::File;
    }
    if (!S_ISREG(st.st_mode)) return TScanKind::Skip;
    if (s.OwnPropsFd)
        GetFileStateAt(s.PropsFd, entry.Name, *full, state);
    else
        FillState(s.PropsFd, name, *full, st, state);
    return TScanKind::File;
}

namespace detail {

bool& ScanBatching() {
    static bool on = true;
    return on;
}

}  // namespace detail

namespace {

constexpr unsigned kScanRingEntries = 256;

// Entries the folder itself tells are no file: no call needed.
bool ToldNoFile(unsigned char type) {
    return type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// A read of the word by path made ahead stands for the same read relative
// to the folder only where that could not have answered otherwise: a
// value, nothing stored, not supported, or a value longer than the buffer.
// Anything else (a path too long, a step of it out of reach, a file that
// refuses it) is read again in its turn.
bool AnswerStands(int result) { return result >= 0 || result == -ERANGE || IsNothingStored(-result); }

// One entry of ExamineBatch.
struct TScanSlot {
    size_t Entry = 0;
    int LookResult = 1;  // statx's result; 1 while none came
    struct statx Stx {};
    struct stat St {};
    size_t PathAt = 0;  // the full path, in the batch's path text
    char Dos[kDosReadSize];
    uint32_t Ntfs = 0;
    TXattrAnswer Answers[2];
    size_t AnswerCount = 0;
};

}  // namespace

bool TFolderScan::ExamineBatch(const TScanName* entries, size_t count, TScanKind* kinds, TFileState* states) const {
    Impl& s = *FImpl;
    std::unique_ptr<TRing> ring;
    // A mask with a folder part reads the state from another folder than
    // the one it looks in: that rare case goes one by one.
    if (count > 0 && !s.OwnPropsFd && detail::ScanBatching() && !s.NoRing.load(std::memory_order_relaxed)) {
        {
            std::lock_guard<std::mutex> lock(s.RingsLock);
            if (!s.Rings.empty()) {
                ring = std::move(s.Rings.back());
                s.Rings.pop_back();
            }
        }
        if (!ring) {
            ring = std::make_unique<TRing>();
            if (IoUringTurnedOff() || !ring->Start(kScanRingEntries, {IORING_OP_STATX, IORING_OP_GETXATTR})) {
                s.NoRing.store(true, std::memory_order_relaxed);
                ring.reset();
            }
        }
    }
    static const std::string noPath;
    if (!ring) {
        for (size_t i = 0; i < count; ++i) kinds[i] = Examine(entries[i], states[i], noPath);
        return false;
    }
    bool ringSound = true;

    // Every entry the folder does not tell is looked at, in one submission.
    std::vector<TScanSlot> slots;
    slots.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (ToldNoFile(entries[i].Type)) {
            kinds[i] = TScanKind::Skip;
            continue;
        }
        slots.emplace_back();
        slots.back().Entry = i;
    }
    const int searchFd = ::dirfd(s.Dir);
    ringSound = ring->Run(
        slots.size(),
        [&](size_t k, io_uring_sqe* sqe) {
            // What fstatat asks: links followed, the basic fields, synced as stat is.
            ::io_uring_prep_statx(sqe, searchFd, entries[slots[k].Entry].Name.c_str(), AT_STATX_SYNC_AS_STAT,
                                  STATX_BASIC_STATS, &slots[k].Stx);
        },
        [&](size_t k, int res) { slots[k].LookResult = res; });

    // The regular files' words are read, by full path, in a second one.
    std::string paths;
    std::vector<TScanSlot*> regular;
    for (TScanSlot& slot : slots) {
        if (slot.LookResult != 0) continue;
        StatFromStatx(slot.Stx, slot.St);
        if (!S_ISREG(slot.St.st_mode)) continue;
        regular.push_back(&slot);
    }
    // A replaced call (tests) is always made as a call.
    if (ringSound && !regular.empty() && detail::AttrCalls().GetXattr == detail::RealGetXattr) {
        size_t length = 0;
        for (const TScanSlot* slot : regular) length += s.Prefix.size() + entries[slot->Entry].Name.size() + 1;
        paths.reserve(length);
        for (TScanSlot* slot : regular) {
            slot->PathAt = paths.size();
            paths += s.Prefix;
            paths += entries[slot->Entry].Name;
            paths += '\0';
        }
        struct TRead {
            TScanSlot* Slot;
            bool Ntfs;
        };
        std::vector<TRead> reads;
        reads.reserve(regular.size());
        for (TScanSlot* slot : regular) {
            if (MayHoldNtfsWord(slot->St)) reads.push_back({slot, true});
            reads.push_back({slot, false});
        }
        ringSound = ring->Run(
            reads.size(),
            [&](size_t k, io_uring_sqe* sqe) {
                TScanSlot& slot = *reads[k].Slot;
                const char* path = paths.c_str() + slot.PathAt;
                if (reads[k].Ntfs)
                    ::io_uring_prep_getxattr(sqe, NtfsAttribName, reinterpret_cast<char*>(&slot.Ntfs), path,
                                             sizeof slot.Ntfs);
                else
                    ::io_uring_prep_getxattr(sqe, DosAttribName, slot.Dos, path, sizeof slot.Dos);
            },
            [&](size_t k, int res) {
                if (!AnswerStands(res)) return;
                TScanSlot& slot = *reads[k].Slot;
                TXattrAnswer& a = slot.Answers[slot.AnswerCount++];
                a.Name = reads[k].Ntfs ? NtfsAttribName : DosAttribName;
                a.Size = reads[k].Ntfs ? sizeof slot.Ntfs : sizeof slot.Dos;
                a.Data = reads[k].Ntfs ? static_cast<const void*>(&slot.Ntfs) : static_cast<const void*>(slot.Dos);
                a.Result = res;
                a.Error = res < 0 ? -res : 0;
            });
    }

    // Each entry decided as Examine decides it, in its turn.
    std::string full;
    for (TScanSlot& slot : slots) {
        const size_t i = slot.Entry;
        const TScanName& entry = entries[i];
        if (slot.LookResult > 0) {
            kinds[i] = Examine(entry, states[i], noPath);
            continue;
        }
        if (slot.LookResult < 0) {
            const int error = -slot.LookResult;
            if (IsBrokenLink(searchFd, entry, error)) {
                kinds[i] = TScanKind::Skip;
            } else {
                states[i] = TFileState{};
                states[i].Error = error;
                kinds[i] = TScanKind::File;
            }
            continue;
        }
        if (!S_ISREG(slot.St.st_mode)) {
            kinds[i] = TScanKind::Skip;
            continue;
        }
        full.assign(s.Prefix);
        full.append(entry.Name);
        FillState(s.PropsFd, entry.Name.c_str(), full, slot.St, states[i], slot.Answers, slot.AnswerCount);
        kinds[i] = TScanKind::File;
    }

    // A ring that failed may still hold work: it is not used again.
    if (ringSound) {
        std::lock_guard<std::mutex> lock(s.RingsLock);
        s.Rings.push_back(std::move(ring));
    }
    return true;
}

}  // namespace sys

// ---------------------------------------------------------------------------
// Setting the last-write times of many files

namespace sys {

namespace detail {

bool& TimeSetterBatching() {
    static bool on = true;
    return on;
}

}  // namespace detail

namespace {

// Local file systems of the kernel that keep a time as it is set and hold
// no NTFS word. FUSE (ntfs-3g, bindfs) and anything not named here is read
// back and asked for an NTFS word as before.
bool IsKnownLocalFileSystem(unsigned long type) {
    switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
        return true;
    default:
        return false;
    }
}

struct timespec TimespecOf(const FileTime& time) {
    constexpr int64_t TicksPerSecond = 10'000'000;
    int64_t seconds = time.Ticks / TicksPerSecond;
    int64_t remainder = time.Ticks % TicksPerSecond;
    if (remainder < 0) {
        --seconds;
        remainder += TicksPerSecond;
    }
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(seconds - 11'644'473'600);
    t.tv_nsec = static_cast<long>(remainder * 100);
    return t;
}

// Read back: a file system may accept the change and drop it. Within two
// seconds counts as taken, the coarsest step a file system keeps (FAT).
bool TimeTaken(int fd, const struct timespec& wanted) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetLastError(errno);
        return false;
    }
    const int64_t want = static_cast<int64_t>(wanted.tv_sec) * 1'000'000'000 + wanted.tv_nsec;
    const int64_t got = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (got <= want - 2'000'000'000 || got >= want + 2'000'000'000) {
        SetLastError(EOPNOTSUPP);
        return false;
    }
    return true;
}


constexpr int kOpenForTime = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

struct TTimeSetter::Impl {
    // What is known of a file system once it has been asked.
    struct TDevice {
        dev_t Dev = 0;
        bool ReadBack = true;
        bool NoNtfs = false;
    };
    // One file prepared ahead: each step done ahead is marked, and a step
    // not done (or whose answer could not be had) is made in its turn.
    struct TSlot {
        bool Looked = false;
        int LookError = 0;
        struct stat St {};
        bool Opened = false;
        int Fd = -1;
        int OpenError = 0;
        TXattrAnswer Answers[2];
        size_t AnswerCount = 0;
        char Dos[kDosReadSize];
        uint32_t Ntfs = 0;
        struct statx Stx {};
    };

    std::string Folder;
    std::vector<TDevice> Devices;
    bool TriedRing = false;
    bool HaveRing = false;
    TRing Ring;
    int DirFd = -1;
    std::vector<std::string> Names;
    std::vector<TSlot> Slots;
    // Files already set whose handle (and lock) goes with the next Release;
    // by file, so a second name of the same file is not refused by our own lock.
    std::vector<int> Held;
    std::map<std::pair<dev_t, ino_t>, size_t> HeldByInode;  // index into Held

    ~Impl() {
        CloseAll();
        if (DirFd >= 0) ::close(DirFd);
    }

    TDevice DeviceOf(const struct stat& st, const char* path) {
        for (const TDevice& d : Devices)
            if (d.Dev == st.st_dev) return d;
        TDevice d;
        d.Dev = st.st_dev;
        struct ::statfs info {};
        if (detail::AttrCalls().Statfs(path, &info) == 0 && IsKnownLocalFileSystem(static_cast<unsigned long>(info.f_type))) {
            d.ReadBack = false;
            d.NoNtfs = true;
        }
        Devices.push_back(d);
        return Devices.back();
    }

    bool StartRing() {
        if (TriedRing) return HaveRing;
        TriedRing = true;
        if (!detail::TimeSetterBatching() || IoUringTurnedOff()) return false;
        // Kept well inside the limit of open files: the files prepared ahead
        // are open at once.
        struct rlimit limit {};
        unsigned entries = 256;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            entries = static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, 256));
        if (!Ring.Start(entries, {IORING_OP_STATX, IORING_OP_OPENAT, IORING_OP_FGETXATTR, IORING_OP_CLOSE}))
            return false;
        DirFd = ::open(Folder.empty() ? "/" : Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (DirFd < 0) {
            Ring.Stop();
            return false;
        }
        HaveRing = true;
        return true;
    }

    template <typename TPrep, typename TDone>
    bool Run(size_t count, TPrep prep, TDone done) {
        return Ring.Run(count, prep, done);
    }

    void CloseAll() {
        std::vector<int> fds;
        for (int fd : Held)
            if (fd >= 0) fds.push_back(fd);
        Held.clear();
        HeldByInode.clear();
        // A file whose handle goes is opened again in its turn.
        for (TSlot& s : Slots) {
            if (s.Fd < 0) continue;
            fds.push_back(std::exchange(s.Fd, -1));
            s.Opened = false;
            s.AnswerCount = 0;
        }
        if (fds.empty()) return;
        // Closing a regular file we only opened changes nothing on it.
        if (!HaveRing || !Run(fds.size(), [&](size_t i, io_uring_sqe* sqe) { ::io_uring_prep_close(sqe, fds[i]); },
                              [&](size_t i, int) { fds[i] = -1; })) {
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
        }
    }

    // The one-by-one step, taking what was made ahead from slot. hold: the
    // handle goes with the next Release rather than at once.
    TSetTimeResult SetOne(const std::string& path, const FileTime* utc, TSlot* slot, bool hold);
};

TSetTimeResult TTimeSetter::Impl::SetOne(const std::string& path, const FileTime* utc, TSlot* slot, bool hold) {
    // Looked at before anything is opened: only a regular file is ever
    // opened for writing, since opening a device or a FIFO can act on what
    // is behind it.
    struct stat st {};
    if (slot && slot->Looked) {
        if (slot->LookError != 0) {
            SetLastError(slot->LookError);
            return TSetTimeResult::CannotOpen;
        }
        st = slot->St;
    } else if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return TSetTimeResult::CannotOpen;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(EISDIR);
        return TSetTimeResult::CannotOpen;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EACCES);
        return TSetTimeResult::CannotOpen;
    }
    const TDevice device = DeviceOf(st, path.c_str());

    // O_NONBLOCK: nothing waits should the entry have become a FIFO since;
    // on a regular file it changes nothing, so it stays set.
    int fd = -1;
    if (slot && slot->Opened && slot->Fd >= 0) {
        fd = std::exchange(slot->Fd, -1);
    } else if (slot && slot->Opened && slot->OpenError != EMFILE && slot->OpenError != ENFILE) {
        SetLastError(slot->OpenError);
        return TSetTimeResult::CannotOpen;
    } else {
        fd = ::open(path.c_str(), kOpenForTime);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && (!Held.empty() || !Slots.empty())) {
            // Our own handles made ahead are in the way: let them go.
            CloseAll();
            fd = ::open(path.c_str(), kOpenForTime);
        }
        if (fd < 0) {
            SetLastError(errno);
            return TSetTimeResult::CannotOpen;
        }
    }
    auto finish = [&](TSetTimeResult result) {
        if (hold && result == TSetTimeResult::Done) {
            HeldByInode[{st.st_dev, st.st_ino}] = Held.size();
            Held.push_back(fd);
        } else {
            const int error = GetLastError();
            ::close(fd);
            SetLastError(error);
        }
        return result;
    };

    // Read-only refuses writing here even for root, as it does on Windows;
    // a word that cannot be read refuses it too. Read through the open
    // file, not by its path again.
    TPlace place = TPlace::OfFile(fd);
    place.NoNtfs = device.NoNtfs;
    if (slot) {
        place.Answers = slot->Answers;
        place.AnswerCount = slot->AnswerCount;
    }
    uint32_t word = 0;
    if (!ReadWordOf(place, PathHasDotName(path), st, word)) return finish(TSetTimeResult::CannotOpen);
    if (word & FILE_ATTRIBUTE_READONLY) {
        SetLastError(EACCES);
        return finish(TSetTimeResult::CannotOpen);
    }

    // The lock standing in for the share mode. A second name of a file set
    // a moment ago must not meet our own lock on it.
    if (!HeldByInode.empty()) {
        const auto it = HeldByInode.find({st.st_dev, st.st_ino});
        if (it != HeldByInode.end()) {
            int& heldFd = Held[it->second];
            ::close(std::exchange(heldFd, -1));
            HeldByInode.erase(it);
        }
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (!IsLockUnsupported(error)) {
            SetLastError(IsLockConflict(error) ? ERROR_SHARING_VIOLATION : error);
            return finish(TSetTimeResult::CannotOpen);
        }
    }

    if (!utc) {
        SetLastError(EINVAL);
        return finish(TSetTimeResult::CannotSet);
    }
    // Both times, the access time as it was: some FUSE file systems drop a
    // change that leaves the access time out.
    struct timespec times[2] {};
    times[0] = st.st_atim;
    times[1] = TimespecOf(*utc);
    if (detail::AttrCalls().Futimens(fd, times) != 0) {
        SetLastError(errno);
        return finish(TSetTimeResult::CannotSet);
    }
    // Only where a file system may accept the change and drop it.
    if (device.ReadBack && !TimeTaken(fd, times[1])) return finish(TSetTimeResult::CannotSet);
    return finish(TSetTimeResult::Done);
}

TTimeSetter::TTimeSetter(const std::string& folder) : FImpl(std::make_unique<Impl>()) { FImpl->Folder = folder; }

TTimeSetter::~TTimeSetter() = default;

TSetTimeResult TTimeSetter::Set(const std::string& path, const FileTime* utc) {
    return FImpl->SetOne(path, utc, nullptr, false);
}

bool TTimeSetter::Batched() const { return FImpl->HaveRing; }

void TTimeSetter::Release() {
    FImpl->CloseAll();
    FImpl->Slots.clear();
    FImpl->Names.clear();
}

void TTimeSetter::Prepare(const std::vector<std::string>& names) {
    Impl& s = *FImpl;
    Release();
    s.Slots.resize(names.size());
    s.Names = names;
    if (names.empty() || !s.StartRing()) return;

    // Each file is looked at; then the regular files are opened; then their
    // words are read: one submission each, what the one-by-one step would
    // ask of every file in its turn.
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_ATIME | STATX_MTIME;
    if (!s.Run(names.size(),
               [&](size_t i, io_uring_sqe* sqe) {
                   ::io_uring_prep_statx(sqe, s.DirFd, names[i].c_str(), 0, mask, &s.Slots[i].Stx);
               },
               [&](size_t i, int res) {
                   Impl::TSlot& slot = s.Slots[i];
                   slot.Looked = true;
                   slot.LookError = res < 0 ? -res : 0;
                   if (res == 0) StatFromStatx(slot.Stx, slot.St);
               }))
        return;

    std::vector<size_t> regular;
    for (size_t i = 0; i < names.size(); ++i)
        if (s.Slots[i].Looked && s.Slots[i].LookError == 0 && S_ISREG(s.Slots[i].St.st_mode)) regular.push_back(i);
    if (!s.Run(regular.size(),
               [&](size_t k, io_uring_sqe* sqe) {
                   ::io_uring_prep_openat(sqe, s.DirFd, names[regular[k]].c_str(), kOpenForTime, 0);
               },
               [&](size_t k, int res) {
                   Impl::TSlot& slot = s.Slots[regular[k]];
                   // Out of handles: opened in its turn instead.
                   if (res == -EMFILE || res == -ENFILE) return;
                   slot.Opened = true;
                   slot.Fd = res >= 0 ? res : -1;
                   slot.OpenError = res < 0 ? -res : 0;
               }))
        return;

    // A replaced call (tests) is always made as a call.
    if (detail::AttrCalls().FGetXattr != detail::RealFGetXattr) return;
    struct TRead {
        size_t Slot;
        bool Ntfs;
    };
    std::vector<TRead> reads;
    for (size_t i : regular) {
        Impl::TSlot& slot = s.Slots[i];
        if (slot.Fd < 0) continue;
        const std::string path = JoinPath(s.Folder, names[i]);
        const Impl::TDevice device = s.DeviceOf(slot.St, path.c_str());
        if (!device.NoNtfs && MayHoldNtfsWord(slot.St)) reads.push_back({i, true});
        reads.push_back({i, false});
    }
    s.Run(reads.size(),
          [&](size_t k, io_uring_sqe* sqe) {
              Impl::TSlot& slot = s.Slots[reads[k].Slot];
              if (reads[k].Ntfs)
                  ::io_uring_prep_fgetxattr(sqe, slot.Fd, NtfsAttribName, reinterpret_cast<char*>(&slot.Ntfs),
                                            sizeof slot.Ntfs);
              else
                  ::io_uring_prep_fgetxattr(sqe, slot.Fd, DosAttribName, slot.Dos, sizeof slot.Dos);
          },
          [&](size_t k, int res) {
              Impl::TSlot& slot = s.Slots[reads[k].Slot];
              TXattrAnswer& a = slot.Answers[slot.AnswerCount++];
              a.Name = reads[k].Ntfs ? NtfsAttribName : DosAttribName;
              a.Size = reads[k].Ntfs ? sizeof slot.Ntfs : sizeof slot.Dos;
              a.Data = reads[k].Ntfs ? static_cast<const void*>(&slot.Ntfs) : static_cast<const void*>(slot.Dos);
              a.Result = res;
              a.Error = res < 0 ? -res : 0;
          });
}

TSetTimeResult TTimeSetter::SetPrepared(size_t index, const std::string& path, const FileTime* utc) {
    Impl& s = *FImpl;
    if (index >= s.Slots.size()) return s.SetOne(path, utc, nullptr, false);
    return s.SetOne(path, utc, &s.Slots[index], s.HaveRing);
}

}  // namespace sys
