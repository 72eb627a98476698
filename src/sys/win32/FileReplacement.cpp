// Safe replacement on Windows: the new file is made beside the target and
// moved over it (MoveFileEx, write-through) once complete; the leftovers of
// writers that were killed are removed, those of running ones left.
#include "sys/FileReplacement.h"

#include "sys/FileHandle.h"
#include "sys/win32/Find.h"

#include <aclapi.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace sys {

using win32::DescriptorOf;
using win32::HandleOf;

// Follows a link to the path it leads to, where asked only if the caller owns the link, and
// replaces a file's content in stages. A replacement runs Begin, Append as often as needed,
// Finish, then Replace, and only Replace changes the target. A failed write is kept in FError and
// reported by Finish, so Append returns nothing. Abandon undoes whatever stage was reached, and
// the other steps call it when they fail late. Link resolution hands back the path as given when
// the link cannot be opened or named.
std::string ResolveLinks(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Too small a buffer returns the size needed with the terminator, a fit the length without it.
    // A path of 300 characters gives 301 first, then 300 in a buffer of 301, which passes the
    // check below.
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(h);
    if (length == 0 || length >= buffer.size()) return path;
    buffer.resize(length);
    // The plain form of the path where it is short enough for one; the
    // file functions take the long one again as it is (SysPath).
    std::string resolved = win32::Utf8(buffer);
    // The length still counts the prefix: from 248 characters on (MAX_PATH is 260) the long form
    // stays.
    if (length >= MAX_PATH - 12) return resolved;
    // The 8 characters of the prefix become two backslashes, so \\?\UNC\srv\share turns into
    // \\srv\share. This test comes first because the shorter prefix matches such a path too.
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
    if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
    return resolved;
}

namespace {

// Whether the caller owns the entry at path itself (a reparse point is not
// followed): its owner is the caller's user or the owner the caller's new
// files get (the Administrators group, for an elevated administrator).
bool OwnedByCaller(const std::string& path) {
    // READ_CONTROL is enough to read the owner, and backup semantics let a link to a folder be
    // opened as well.
    HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner SID points into the descriptor, so the descriptor is freed only after the
    // comparisons.
    const bool read = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor) == ERROR_SUCCESS;
    ::CloseHandle(h);
    bool mine = false;
    HANDLE token = nullptr;
    if (read && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            (void)::GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<BYTE> info(size);
            if (size == 0 || !::GetTokenInformation(token, kind, info.data(), size, &size)) continue;
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
            if (::EqualSid(sid, owner)) mine = true;
        }
        ::CloseHandle(token);
    }
    if (descriptor) ::LocalFree(descriptor);
    return mine;
}

}  // namespace

// On refusal the target is left empty. A missing path or one that is no reparse point skips the
// owner check and comes back unchanged.
bool ResolveOwnLinks(const std::string& path, std::string& target) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !OwnedByCaller(path)) {
        target.clear();
        return false;
    }
    target = ResolveLinks(path);
    return true;
}

// ---------------------------------------------------------------------------
// Safe replacement

namespace {

bool ProcessGone(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    // An invalid parameter means no process has this id. Any other failure, such as access denied,
    // counts as still running, so the file stays.
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process can still be opened while someone holds a handle to it; the zero wait tells
    // it from a running one without blocking.
    const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}

// Removes the temporary files that writers killed before they finished left
// beside the target; those of writers still running are left.
void RemoveLeftovers(const std::string& folder, const std::string& stem) {
    win32::TFind find;
    if (!find.Open(JoinPath(folder, stem + "*.tmp"))) return;
    while (const WIN32_FIND_DATAW* found = find.Next()) {
        const std::string name = win32::Utf8(found->cFileName);
        const auto pid = static_cast<DWORD>(detail::TempOwner(name, stem));
        // Files with our own process id are left, since another replacement in this process may
        // still be writing them.
        if (pid != 0 && pid != ::GetCurrentProcessId() && ProcessGone(pid))
            (void)::DeleteFileW(win32::SysPath(JoinPath(folder, name)).c_str());
    }
}

constexpr size_t kWritePiece = 1 << 20;

}  // namespace

// A missing target, or one whose attributes cannot be read, gives 0 and leaves the verdict to the
// later steps.
int detail::NotReplaceable(const std::string& target) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(target).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return 0;
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : 0;
}

bool TFileReplacement::Begin(const std::string& target) {
    // Shared by all replacements in the process and atomic, so two threads never draw the same
    // number for a name, short of wrap-around.
    static std::atomic<unsigned> counter{0};
    Abandon();
    FTarget = target;
    FFolder = ExtractFileDir(target);
    const std::string stem = detail::TempStem(ExtractFileName(target));
    RemoveLeftovers(FFolder, stem);
    HANDLE h = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already taken, and each retry draws the next number. Only that
    // refusal is retried; other errors end Begin at once.
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        FTemp = JoinPath(FFolder, stem + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter++) +
                                      ".tmp");
        // Shared for deleting only, so that the finished file can be renamed.
        h = ::CreateFileW(win32::SysPath(FTemp).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            win32::SetLastErrorFromWin32();
            FTemp.clear();
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        sys::SetLastError(EEXIST);
        // The last name tried belongs to a file made by someone else; were it kept, the next
        // Abandon would delete that file.
        FTemp.clear();
        return false;
    }
    FFd = DescriptorOf(h);
    FWritten = 0;
    FError = 0;
    FFinished = false;
    FPending.clear();
    return true;
}

// The buffer is emptied even after a failure: FError already dooms the replacement, so the text is
// of no more use.
void TFileReplacement::WritePending() {
    if (FPending.empty()) return;
    if (FFd >= 0 && FError == 0) {
        if (WriteAll(FFd, FPending, FWritten))
            FWritten += static_cast<off_t>(FPending.size());
        else
            FError = sys::GetLastError();
    }
    FPending.clear();
}

void TFileReplacement::Append(std::string_view text) {
    if (FFd < 0 || FError != 0) return;
    // Large text skips the buffer only when nothing is pending, or it would land ahead of earlier
    // text. Two pieces of 600,000 bytes are buffered instead and go out together once they pass
    // 1,048,576.
    if (FPending.empty() && text.size() >= kWritePiece) {
        if (WriteAll(FFd, text, FWritten))
            FWritten += static_cast<off_t>(text.size());
        else
            FError = sys::GetLastError();
        return;
    }
    FPending += text;
    if (FPending.size() >= kWritePiece) WritePending();
}

TReplaceFailure TFileReplacement::Finish() {
    if (FFd < 0) {
        sys::SetLastError(EBADF);
        return TReplaceFailure::Write;
    }
    // Asked before the last write and the flush, so that a folder at the target is reported
    // without that work.
    if (const int error = detail::NotReplaceable(FTarget)) {
        Abandon();
        sys::SetLastError(error);
        return TReplaceFailure::Create;
    }
    WritePending();
    bool written = FError == 0;
    int writeError = FError;
    // Flushed before the handle closes, so the content is on disk before Replace gives it the
    // target's name.
    if (written && !::FlushFileBuffers(HandleOf(FFd))) {
        written = false;
        writeError = win32::ErrorCode(::GetLastError());
    }
    ::CloseHandle(HandleOf(FFd));
    FFd = -1;
    if (!written) {
        Abandon();
        // Set after Abandon, whose own system calls could otherwise disturb the error the caller
        // reads.
        sys::SetLastError(writeError != 0 ? writeError : EIO);
        return TReplaceFailure::Write;
    }
    FFinished = true;
    return TReplaceFailure::None;
}

TReplaceFailure TFileReplacement::Replace() {
    // True only between a successful Finish and the next Replace, Abandon or Begin, so an
    // incomplete file is never moved over the target.
    if (!FFinished) {
        Abandon();
        sys::SetLastError(EBADF);
        return TReplaceFailure::Rename;
    }
    if (!::MoveFileExW(win32::SysPath(FTemp).c_str(), win32::SysPath(FTarget).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before Abandon, because deleting the temporary file can overwrite the system's last
        // error.
        const int error = win32::ErrorCode(::GetLastError());
        Abandon();
        sys::SetLastError(error);
        return TReplaceFailure::Rename;
    }
    // The file now bears the target's name; with the old one forgotten, Abandon has nothing to
    // delete.
    FTemp.clear();
    FFinished = false;
    return TReplaceFailure::None;
}

// Can be called at any stage and repeatedly: the handle and the name are reset once dealt with.
// The handle closes first, so that the deletion takes effect at once.
void TFileReplacement::Abandon() {
    if (FFd >= 0) {
        ::CloseHandle(HandleOf(FFd));
        FFd = -1;
    }
    if (!FTemp.empty()) {
        (void)::DeleteFileW(win32::SysPath(FTemp).c_str());
        FTemp.clear();
    }
    FPending.clear();
    FPending.shrink_to_fit();
    FFinished = false;
}


}  // namespace sys
