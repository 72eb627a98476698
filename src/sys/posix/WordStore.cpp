// Reading the attribute word where a Linux file system keeps it.
#include "sys/posix/WordStore.h"

#include "sys/FileAttrCalls.h"
#include "sys/FileAttributes.h"
#include "sys/StoredWord.h"
#include "sys/SysUtils.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sys::detail {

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
        const long n = ::syscall(SysGetxattrat, at.DirFd, at.Name, at.NoFollow ? AT_SYMLINK_NOFOLLOW : 0, name, &args,
                                 sizeof args);
        if (n >= 0 || errno != ENOSYS) return static_cast<ssize_t>(n);
        noGetxattrat.store(true, std::memory_order_relaxed);
    }
#endif
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", at.DirFd, at.Name);
    if (at.NoFollow) return ::lgetxattr(path, name, value, size);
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
// form we know: then *odd, where given, is set), -1 when it cannot be read
// (errno set).
int ReadStoredWord(const TPlace& at, uint32_t& word, bool* odd) {
    if (odd) *odd = false;
    const auto parsed = [&](const char* data, size_t size) {
        if (ParseStoredWord(data, size, word)) return 1;
        if (odd) *odd = true;
        return 0;
    };
    char buffer[kDosReadSize];
    const ssize_t n = GetXattrAt(at, DosAttribName, buffer, sizeof buffer);
    if (n >= 0) return parsed(buffer, static_cast<size_t>(n));
    if (errno != ERANGE) return IsNothingStored(errno) ? 0 : -1;
    std::string value;
    const int state = ReadRawXattr(at, value);
    if (state < 0) return IsNothingStored(errno) ? 0 : -1;
    return state == 1 ? parsed(value.data(), value.size()) : 0;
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
bool ReadWordOf(const TPlace& at, bool dotName, const struct stat& st, uint32_t& word, bool* odd) {
    if (odd) *odd = false;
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
    const int state = ReadStoredWord(at, value, odd);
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

}  // namespace sys::detail
