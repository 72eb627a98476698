// The attribute word on Windows: GetFileAttributes' and SetFileAttributes'
// own word, the latter read back for the bits that refuse or hide a file.
#include "sys/FileAttributes.h"
#include "sys/FolderScan.h"

#include <cerrno>

#include "sys/win32/Win32.h"

#include <cerrno>

namespace sys {

uint32_t GetFileAttributes(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) win32::SetLastErrorFromWin32();
    return attr;
}

// Windows keeps hidden where it is stored only: the two words are one.
uint32_t GetStoredFileAttributes(const std::string& path) { return GetFileAttributes(path); }

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    if (!::SetFileAttributesW(win32::SysPath(path).c_str(), attributes)) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    // A file system that keeps fewer bits than asked (a network share, FAT)
    // answers yes all the same: the bits that refuse or hide a file are
    // read back. Not archive: Wine reports it on every file whatever was set.
    constexpr uint32_t kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD now = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (now == INVALID_FILE_ATTRIBUTES) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    if ((now & kKept) != (attributes & kKept)) {
        sys::SetLastError(ENOTSUP);
        return false;
    }
    return true;
}


// Windows keeps no permission bits beside the word: nothing to put back.
bool SetPermissionBits(const std::string&, uint32_t) { return true; }

namespace {

bool Actable(const TEntryHandle& entry) {
    if (entry.Type() == TEntryType::File || entry.Type() == TEntryType::Folder) return true;
    sys::SetLastError(entry.Type() == TEntryType::Link ? ELOOP : entry.Error());
    return false;
}

}  // namespace

uint32_t GetFileAttributes(const TEntryHandle& entry) {
    return Actable(entry) ? GetFileAttributes(entry.Access()) : INVALID_FILE_ATTRIBUTES;
}

bool SetFileAttributes(const TEntryHandle& entry, uint32_t attributes) {
    return Actable(entry) && SetFileAttributes(entry.Access(), attributes);
}

bool SetPermissionBits(const TEntryHandle& entry, uint32_t) { return Actable(entry); }

// The word is the file system's own here: nothing stored to leave out.
bool RestoreFileAttributes(const TEntryHandle& entry, uint32_t attributes) {
    return SetFileAttributes(entry, attributes);
}

std::string StoredWordBytes(const std::string&) { return {}; }

std::string StoredWordBytes(const TEntryHandle&) { return {}; }

}  // namespace sys
