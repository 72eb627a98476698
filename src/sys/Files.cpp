// Attribute words, last-write times, share-mode opens and the directory
// search on POSIX. The attribute word lives in the user.DOSATTRIB extended
// attribute (the text form Wine and Samba read); read-only and directory
// come from the file's mode and type.
#include "sys/Files.h"

#include "sys/FileAttrCalls.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sys {

namespace detail {

// A file reached through a handle on its folder: while one is set on a
// thread, a read of the stored word of exactly that path goes through the
// handle (getxattrat) instead of walking the path again.
struct TRelativeTarget {
    int Dir;
    const char* Name;
    const char* Path;
};

thread_local const TRelativeTarget* CurrentTarget = nullptr;

namespace {

#ifndef SYS_getxattrat
#if defined(__x86_64__)
#define SYS_getxattrat 464
#endif
#endif

std::atomic<bool> GetXattrAtMissing{false};

// getxattrat (Linux 6.13 on); -1 with ENOSYS where the kernel lacks it.
ssize_t GetXattrAt(int dir, const char* file, const char* name, void* value, size_t size) {
#ifdef SYS_getxattrat
    if (!GetXattrAtMissing.load(std::memory_order_relaxed)) {
        struct {
            uint64_t Value;
            uint32_t Size;
            uint32_t Flags;
        } args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size < UINT32_MAX ? size : UINT32_MAX), 0};
        const long n = ::syscall(SYS_getxattrat, dir, file, 0, name, &args, sizeof args);
        if (n >= 0 || errno != ENOSYS) return static_cast<ssize_t>(n);
        GetXattrAtMissing.store(true, std::memory_order_relaxed);
    }
#else
    (void)dir, (void)file, (void)name, (void)value, (void)size;
#endif
    errno = ENOSYS;
    return -1;
}

}  // namespace

TAttrCalls DefaultAttrCalls() {
    return TAttrCalls{
        [](const char* path, const char* name, void* value, size_t size) -> ssize_t {
            const TRelativeTarget* target = CurrentTarget;
            if (target && std::strcmp(path, target->Path) == 0) {
                const ssize_t n = GetXattrAt(target->Dir, target->Name, name, value, size);
                if (n >= 0 || errno != ENOSYS) return n;
            }
            return ::getxattr(path, name, value, size);
        },
        [](const char* path, const char* name, const void* value, size_t size, int flags) {
            return ::setxattr(path, name, value, size, flags);
        },
        [](const char* path, const char* name) { return ::removexattr(path, name); },
        [](const char* path, mode_t mode) { return ::chmod(path, mode); },
    };
}

TAttrCalls& AttrCalls() {
    static TAttrCalls calls = DefaultAttrCalls();
    return calls;
}

}  // namespace detail

namespace {

constexpr const char* DosAttribName = "user.DOSATTRIB";
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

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

// The stored word in either the text form ("0x" and hex digits, maybe a
// trailing NUL) or Samba's binary form (versions 4 and 5).
bool ParseStoredWord(const char* data, size_t size, uint32_t& word) {
    if (size == 0) return false;
    if (data[0] == '\0') {
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        if (size < 4) return false;
        const uint32_t version = ReadLE(p + 2, 2);
        if ((version != 4 && version != 5) || size < 16) return false;
        word = ReadLE(p + 12, 4);
        return true;
    }
    if (data[size - 1] == '\0') --size;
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

// Raw value of the stored word: 1 present, 0 absent, -1 error (errno set).
int ReadRawXattr(const char* path, std::string& value) {
    const auto& calls = detail::AttrCalls();
    char buffer[256];
    ssize_t n = calls.GetXattr(path, DosAttribName, buffer, sizeof buffer);
    if (n >= 0) {
        value.assign(buffer, static_cast<size_t>(n));
        return 1;
    }
    while (errno == ERANGE) {
        n = calls.GetXattr(path, DosAttribName, nullptr, 0);
        if (n < 0) break;
        value.resize(static_cast<size_t>(n) + 1);
        n = calls.GetXattr(path, DosAttribName, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return 1;
        }
    }
    if (errno == ENODATA) return 0;
    return -1;
}

bool ReadStoredWord(const char* path, uint32_t& word) {
    const auto& calls = detail::AttrCalls();
    char buffer[64];
    const ssize_t n = calls.GetXattr(path, DosAttribName, buffer, sizeof buffer);
    if (n >= 0) return ParseStoredWord(buffer, static_cast<size_t>(n), word);
    if (errno != ERANGE) return false;  // none, unsupported or unreadable: the default applies
    std::string value;
    return ReadRawXattr(path, value) == 1 && ParseStoredWord(value.data(), value.size(), word);
}

// Directory from the type, read-only from the write bits, normal alone.
uint32_t NormalizeWord(uint32_t word, mode_t mode) {
    word &= ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    if (S_ISDIR(mode)) word |= FILE_ATTRIBUTE_DIRECTORY;
    if ((mode & WriteBits) == 0) word |= FILE_ATTRIBUTE_READONLY;
    return word == 0 ? FILE_ATTRIBUTE_NORMAL : word;
}

uint32_t WordOf(const char* path, bool dotName, const struct stat& st) {
    uint32_t word;
    if (!ReadStoredWord(path, word)) word = DefaultWord(S_ISDIR(st.st_mode), dotName);
    return NormalizeWord(word, st.st_mode);
}

// The same word for name in the open folder dir, path naming the same file:
// the rules above, with the stored word read through the folder handle.
uint32_t WordOf(int dir, const char* name, const char* path, bool dotName, const struct stat& st) {
    const detail::TRelativeTarget target{dir, name, path};
    struct TScope {
        const detail::TRelativeTarget* Outer;
        ~TScope() { detail::CurrentTarget = Outer; }
    } scope{std::exchange(detail::CurrentTarget, &target)};
    return WordOf(path, dotName, st);
}

// errno of a failed lock that means another open holds the file.
bool IsLockConflict(int error) { return error == EAGAIN || error == EACCES; }

// A file system without lock support: the open goes ahead unlocked.
bool IsLockUnsupported(int error) { return error == ENOLCK || error == EINVAL || IsUnsupported(error); }

}  // namespace

uint32_t GetFileAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return WordOf(path.c_str(), PathHasDotName(path), st);
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    const auto& calls = detail::AttrCalls();
    const char* p = path.c_str();
    struct stat st {};
    if (::stat(p, &st) != 0) {
        SetLastError(errno);
        return false;
    }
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
    if (unsupported &&
        (stored & ~FILE_ATTRIBUTE_READONLY) != DefaultWord(S_ISDIR(st.st_mode), PathHasDotName(path))) {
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

    // (b) The word itself.
    if (!unsupported) {
        char text[16];
        const int len = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(stored));
        if (calls.SetXattr(p, DosAttribName, text, static_cast<size_t>(len), 0) != 0) {
            const int error = errno;
            if (!IsUnsupported(error)) return fail(error);
            // Found out only now: the same rule as above.
            unsupported = true;
            if ((stored & ~FILE_ATTRIBUTE_READONLY) != DefaultWord(S_ISDIR(st.st_mode), PathHasDotName(path)))
                return fail(EOPNOTSUPP);
        } else {
            xattrChanged = true;
        }
    }

    // (c) Read-only as the absence of write permission.
    if (wantReadOnly && (currentMode & WriteBits) != 0) {
        if (calls.Chmod(p, currentMode & ~WriteBits) != 0) return fail(errno);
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
    // Read-only refuses writing here even for root, as it does on Windows.
    if (WordOf(path.c_str(), PathHasDotName(path), st) & FILE_ATTRIBUTE_READONLY) {
        SetLastError(EACCES);
        return TFileHandle();
    }
    return TFileHandle(OpenLocked(path.c_str(), O_WRONLY, F_WRLCK));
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
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds - 11'644'473'600);
    times[1].tv_nsec = static_cast<long>(remainder * 100);
    if (::futimens(FFd, times) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

namespace {

bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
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

}  // namespace

bool TFileHandle::Rewrite(std::string_view text) {
    if (::ftruncate(FFd, 0) != 0 || !WriteAll(FFd, text) || ::fsync(FFd) != 0) {
        SetLastError(errno);
        return false;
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

TReplaceFailure ReplaceFile(const std::string& target, std::string_view text) {
    static unsigned counter = 0;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    const std::string folder = ExtractFileDir(target);
    const std::string base = ExtractFileName(target);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Short enough whatever the target's name, hidden, and unique.
        temp = folder + "/." + base.substr(0, 64) + "." + std::to_string(::getpid()) + "." +
               std::to_string(counter++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            SetLastError(errno);
            return TReplaceFailure::Create;
        }
    }
    if (fd < 0) {
        SetLastError(EEXIST);
        return TReplaceFailure::Create;
    }
    if (exists) {
        (void)::fchmod(fd, existing.st_mode & 07777);
        // Only root may hand the file back to its owner; a failure is fine.
        if (::geteuid() == 0) (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    }
    bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    written = (::close(fd) == 0) && written;
    if (!written) {
        ::unlink(temp.c_str());
        SetLastError(writeError);
        return TReplaceFailure::Write;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        SetLastError(errno);
        ::unlink(temp.c_str());
        return TReplaceFailure::Rename;
    }
    // Make the rename itself durable; a folder that cannot be synced is no error.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return TReplaceFailure::None;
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

TSearch::TSearch() = default;
TSearch::~TSearch() { FindClose(); }

void TSearch::FindClose() { FImpl.reset(); }

bool TSearch::FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
    FindClose();
    const auto slash = pattern.rfind(PathDelim);
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    if (slash == std::string::npos) {
        mask = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        mask = pattern.substr(slash + 1);
    }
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
// Folder handles and the file lists' scan

TFolderHandle::TFolderHandle(const std::string& folder) {
    // O_PATH: searching the folder is enough, as for a path through it.
    FFd = ::open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TFolderHandle::~TFolderHandle() {
    if (FFd >= 0) ::close(FFd);
}

namespace {

void FillState(int dir, const char* name, const std::string& path, const struct stat& st, TFileState& state) {
    state.Mode = static_cast<uint32_t>(st.st_mode);
    state.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    SetLastError(0);
    state.Attr = dir >= 0 ? WordOf(dir, name, path.c_str(), PathHasDotName(path), st)
                          : WordOf(path.c_str(), PathHasDotName(path), st);
    state.Error = state.Attr == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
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

    ~Impl() {
        if (OwnPropsFd && PropsFd >= 0) ::close(PropsFd);
        if (Dir) ::closedir(Dir);
    }
};

TFolderScan::TFolderScan() = default;
TFolderScan::~TFolderScan() = default;

bool TFolderScan::Open(const std::string& pattern, const std::string& propsFolder) {
    FImpl.reset();
    const auto slash = pattern.rfind(PathDelim);
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    if (slash == std::string::npos) {
        mask = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        mask = pattern.substr(slash + 1);
    }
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
        struct stat link {};
        const bool isLink = entry.Type == DT_LNK ||
                            (entry.Type == DT_UNKNOWN && ::fstatat(searchFd, name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISLNK(link.st_mode));
        // A link that leads nowhere, or round in a circle, is no file.
        if (isLink && (error == ENOENT || error == ELOOP || error == ENOTDIR)) return TScanKind::Skip;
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

}  // namespace sys
