/*
 * Classifies a path or an open handle, tells whether two paths lead to one file, and tests whether
 * a folder can be listed. Failures come back differently: the path lookup sets the last error, the
 * listing test fills its error argument, and the comparison just answers false.
 */
#include "sys/EntryKind.h"

#include "sys/FileHandle.h"
#include "sys/win32/Win32.h"

namespace sys {

TEntryKind EntryKind(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        win32::SetLastErrorFromWin32();
        return TEntryKind::Missing;
    }
    // Folders and files are all a folder holds; devices (CON, NUL) have no
    // entry and are refused where they are opened.
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? TEntryKind::Folder : TEntryKind::Regular;
}

TEntryKind EntryKind(const TFileHandle& file) {
    // Unlike the path form, this leaves the last error as it was.
    if (!file.IsValid()) return TEntryKind::Missing;
    const HANDLE h = win32::HandleOf(file.Fd());
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: return TEntryKind::Regular;
    case FILE_TYPE_CHAR: return TEntryKind::Device;
    case FILE_TYPE_PIPE: return TEntryKind::Fifo;
    default: return TEntryKind::Other;
    }
}

namespace {

bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Zero access is enough to query the information, backup semantics lets a folder be opened,
    // and links are followed to their target.
    HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia;
    BY_HANDLE_FILE_INFORMATION ib;
    // A file index is unique only within its volume, so the serial number must match too; a path
    // that cannot be opened equals nothing, not even itself.
    return IdentityOf(a, ia) && IdentityOf(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool FolderListable(const std::string& path, int& error) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(win32::SysPath(JoinPath(path, "*")).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // An empty drive root lacks even "." and "..", so the search matches nothing; a missing
        // folder gives ERROR_PATH_NOT_FOUND instead.
        if (code == ERROR_FILE_NOT_FOUND) return true;  // nothing in it, but listable
        error = win32::ErrorCode(code);
        return false;
    }
    ::FindClose(search);
    return true;
}

}  // namespace sys
