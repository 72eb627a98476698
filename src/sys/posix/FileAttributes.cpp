// The attribute word on Linux. It lives in the user.DOSATTRIB extended
// attribute, in the forms Samba and Wine read (on an NTFS volume mounted
// with ntfs-3g, in the real NTFS attribute word); read-only also comes from
// the file's mode, directory from its type.
#include "sys/FileAttributes.h"

#include "sys/FileAttrCalls.h"
#include "sys/FolderScan.h"
#include "sys/StoredWord.h"
#include "sys/SysUtils.h"
#include "sys/posix/WordStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

using namespace detail;

namespace {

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

namespace {

// p: a path to the entry (a held entry's /proc path, or the path itself);
// dotName: its name begins with "."; dropDefault: a word the entry reads as
// with none stored is removed rather than written.
bool SetWord(const char* p, bool dotName, uint32_t attributes, bool dropDefault = false) {
    const auto& calls = detail::AttrCalls();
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

    // The mode ends read-only exactly when the word is, so what the entry
    // reads with no stored word is known now. Samba's binary form holds
    // more than the word and stays. So does a read-only word: Samba (by
    // default, "map readonly = no") takes read-only from a stored word
    // only, never from the mode, and its clients would lose it.
    const bool drop = dropDefault && !unsupported && !wantReadOnly && stored == expressible &&
                      !(oldState == 1 && IsSambaBlob(oldValue.data(), oldValue.size()));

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

    // (b) The word itself, in the form already there where we know it; or
    // no word at all where the defaults and the mode say it.
    if (drop) {
        if (oldState != 0) {
            if (calls.RemoveXattr(p, DosAttribName) == 0)
                xattrChanged = true;
            else if (errno != ENODATA)
                return fail(errno);
        }
    } else if (!unsupported) {
        const std::string value = EncodeStoredWord(oldState == 1 ? std::string_view(oldValue) : std::string_view(), stored);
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
        bool odd = false;
        const int state = ReadStoredWord(p, now, &odd);
        if (state < 0 && errno != EACCES) return fail(errno);
        if (drop ? state == 1 || odd : state == 0 || (state == 1 && now != stored)) return fail(EOPNOTSUPP);
    }
    return true;
}

bool SetBits(const char* p, uint32_t mode) {
    struct stat st {};
    if (::stat(p, &st) != 0) return false;
    if ((st.st_mode & 07777) == (mode & 07777)) return true;
    return detail::AttrCalls().Chmod(p, static_cast<mode_t>(mode & 07777)) == 0;
}

// A held entry is acted on only as a file or a folder, never as a link.
bool Actable(const TEntryHandle& entry) {
    switch (entry.Type()) {
    case TEntryType::File:
    case TEntryType::Folder: return true;
    case TEntryType::Link: SetLastError(ELOOP); return false;
    case TEntryType::Gone: SetLastError(entry.Error()); return false;
    default: SetLastError(EACCES); return false;
    }
}

}  // namespace

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    return SetWord(path.c_str(), PathHasDotName(path), attributes);
}

bool SetPermissionBits(const std::string& path, uint32_t mode) { return SetBits(path.c_str(), mode); }

uint32_t GetFileAttributes(const TEntryHandle& entry) {
    if (!Actable(entry)) return INVALID_FILE_ATTRIBUTES;
    return ReadAttributes(entry.Access(), entry.DotName());
}

bool SetFileAttributes(const TEntryHandle& entry, uint32_t attributes) {
    return Actable(entry) && SetWord(entry.Access().c_str(), entry.DotName(), attributes);
}

bool SetPermissionBits(const TEntryHandle& entry, uint32_t mode) {
    return Actable(entry) && SetBits(entry.Access().c_str(), mode);
}

bool RestoreFileAttributes(const TEntryHandle& entry, uint32_t attributes) {
    return Actable(entry) && SetWord(entry.Access().c_str(), entry.DotName(), attributes, true);
}

std::string StoredWordBytes(const std::string& path) {
    std::string value;
    if (ReadRawXattr(path.c_str(), value) != 1) value.clear();
    return value;
}

std::string StoredWordBytes(const TEntryHandle& entry) {
    if (!Actable(entry)) return {};
    return StoredWordBytes(entry.Access());
}

}  // namespace sys
