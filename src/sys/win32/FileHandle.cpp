// Open files on Windows: CreateFile with the share modes themselves (no
// sharing for the exclusive write, FILE_SHARE_READ for the share-read
// open), the last-write time set with the creation and access times left
// alone, and the in-place rewrite.
#include "sys/FileHandle.h"

#include "sys/win32/Win32.h"

#include <cerrno>

namespace sys {

using win32::DescriptorOf;
using win32::HandleOf;

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens an existing file with access and share; only a file on disk (never
// a device such as CON or NUL, nor a folder) is kept, and info tells what
// it is. Its type is asked through the file information, which devices do
// not give: Wine's GetFileType reads the file and changes its access time.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder refuses the open as access denied; say what it is.
        sys::SetLastError(error == ERROR_ACCESS_DENIED && IsFolder(path) ? EISDIR : win32::ErrorCode(error));
        return INVALID_HANDLE_VALUE;
    }
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        sys::SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The state of the file at path, from the attribute data; links followed.

}  // namespace

// ---------------------------------------------------------------------------
// TFileHandle: the share modes are the system's own

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

TFileHandle::~TFileHandle() { Close(); }

void TFileHandle::Close() {
    if (FFd >= 0) {
        ::CloseHandle(HandleOf(FFd));
        FFd = -1;
    }
}

TFileHandle TFileHandle::OpenExclusiveWrite(const std::string& path) {
    // No sharing: refused while any other open holds the file, and by the
    // system itself on a read-only file and on a folder. Read access too,
    // so that a rewrite in place can put the old content back.
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = OpenExisting(path, GENERIC_READ | GENERIC_WRITE, 0, info);
    if (h == INVALID_HANDLE_VALUE) return TFileHandle();
    // Wine running as root opens a read-only file for writing all the same
    // (the bit is a mode there, and root passes it): asked once more on
    // the open file, so that it is refused wherever we run.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        ::CloseHandle(h);
        sys::SetLastError(EACCES);
        return TFileHandle();
    }
    return TFileHandle(DescriptorOf(h));
}

TFileHandle TFileHandle::OpenShareRead(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ, info);
    if (h == INVALID_HANDLE_VALUE) return TFileHandle();
    return TFileHandle(DescriptorOf(h));
}

bool TFileHandle::SetLastWriteTime(const FileTime& time) {
    if (FFd < 0) {
        sys::SetLastError(EINVAL);
        return false;
    }
    // A time the file system cannot hold, as a time that does not take is
    // told elsewhere.
    if (!win32::Settable(time)) {
        sys::SetLastError(ERANGE);
        return false;
    }
    // The creation and last-access times are passed as absent and stay.
    const FILETIME lastWrite = win32::ToFiletime(time);
    if (!::SetFileTime(HandleOf(FFd), nullptr, nullptr, &lastWrite)) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    return true;
}

namespace {

bool ReadAt(HANDLE h, std::string& data) {
    data.clear();
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(h, &size)) return false;
    data.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    OVERLAPPED at{};
    uint64_t offset = 0;
    for (;;) {
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(h, buffer, sizeof buffer, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) return true;
            return false;
        }
        if (got == 0) return true;
        data.append(buffer, got);
        offset += got;
    }
}

bool Truncate(HANDLE h, uint64_t size) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
}

}  // namespace

bool WriteAll(int fd, std::string_view text, off_t offset) {
    HANDLE h = HandleOf(fd);
    auto at64 = static_cast<uint64_t>(offset);
    while (!text.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(at64 & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(at64 >> 32);
        const DWORD piece = text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!::WriteFile(h, text.data(), piece, &written, &at) || written == 0) {
            const DWORD error = ::GetLastError();
            errno = written == 0 && error == 0 ? ENOSPC : win32::ErrorCode(error);
            sys::SetLastError(errno);
            return false;
        }
        text.remove_prefix(written);
        at64 += written;
    }
    return true;
}

bool TFileHandle::Rewrite(std::string_view text) {
    if (FFd < 0) return false;
    HANDLE h = HandleOf(FFd);
    std::string old;
    if (!ReadAt(h, old)) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    // The space first: a full disk refuses here, before anything changed.
    if (text.size() > old.size() && !Truncate(h, text.size())) {
        win32::SetLastErrorFromWin32();
        (void)Truncate(h, old.size());
        return false;
    }
    const bool done = WriteAll(FFd, text, 0) && Truncate(h, text.size()) && ::FlushFileBuffers(h);
    if (done) return true;
    const int error = sys::GetLastError();
    (void)WriteAll(FFd, old, 0);
    (void)Truncate(h, old.size());
    (void)::FlushFileBuffers(h);
    sys::SetLastError(error != 0 ? error : EIO);
    return false;
}

bool TFileHandle::ReadAll(std::string& data) {
    if (FFd < 0) return false;
    if (ReadAt(HandleOf(FFd), data)) return true;
    win32::SetLastErrorFromWin32();
    return false;
}


}  // namespace sys
