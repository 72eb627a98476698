// Last-write times on Windows: read from the attribute data, set one file
// after the other through the exclusive open (there is no io_uring to
// prepare the next files with).
#include "sys/FileTimes.h"

#include "sys/FileHandle.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"

#include <cerrno>
#include "sys/win32/Win32.h"

namespace sys {

bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory) {
    TFileState state;
    win32::ReadFileState(path, state);
    if (state.Attr == INVALID_FILE_ATTRIBUTES) {
        sys::SetLastError(state.Error);
        return false;
    }
    time = state.LastWrite;
    isDirectory = state.IsDirectory();
    return true;
}

// ---------------------------------------------------------------------------
// Setting many last-write times: one file after the other

struct TTimeSetter::Impl {};

TTimeSetter::TTimeSetter(const std::string&) : FImpl(std::make_unique<Impl>()) {}
TTimeSetter::TTimeSetter(const TFolderHandle&) : FImpl(std::make_unique<Impl>()) {}
TTimeSetter::~TTimeSetter() = default;

TSetTimeResult TTimeSetter::Set(const std::string& path, const TExactTime* utc) {
    TFileHandle file = TFileHandle::OpenExclusiveWrite(path);
    if (!file.IsValid()) return TSetTimeResult::CannotOpen;
    if (!utc || !file.SetLastWriteTime(win32::FileTimeOf(*utc))) return TSetTimeResult::CannotSet;
    return TSetTimeResult::Done;
}

TSetTimeResult TTimeSetter::Set(const TEntryHandle& entry, const TExactTime* utc) {
    if (entry.Type() != TEntryType::File && entry.Type() != TEntryType::Folder) {
        sys::SetLastError(entry.Type() == TEntryType::Link ? ELOOP : entry.Error());
        return TSetTimeResult::CannotOpen;
    }
    return Set(entry.Access(), utc);
}

void TTimeSetter::Prepare(const std::vector<std::string>&) {}

void TTimeSetter::PrepareAhead(const std::vector<std::string>&) {}

TSetTimeResult TTimeSetter::SetPrepared(size_t, const std::string& path, const TExactTime* utc) { return Set(path, utc); }

void TTimeSetter::Release() {}

bool TTimeSetter::Batched() const { return false; }

// Only the window, which Windows has none of, leaves same times alone.
void TTimeSetter::LeaveSameAt(const TTimeTolerance&) {}


// The owner's rules are the right to write the file's attributes here:
// an open for that alone, which a read-only file and other programs' opens
// allow (as touch does); the creation and access times stay.
TOwnerTimeSetter::TOwnerTimeSetter(const std::string&) {}

bool TOwnerTimeSetter::Set(const std::string& path, const TExactTime& utc, int& error) const {
    const FileTime time = win32::FileTimeOf(utc);
    if (!win32::Settable(time)) {
        error = ERANGE;
        return false;
    }
    HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win32::ErrorCode(::GetLastError());
        return false;
    }
    const FILETIME lastWrite = win32::ToFiletime(time);
    const bool set = ::SetFileTime(h, nullptr, nullptr, &lastWrite) != 0;
    if (!set) error = win32::ErrorCode(::GetLastError());
    ::CloseHandle(h);
    return set;
}

bool TOwnerTimeSetter::Set(const TEntryHandle& entry, const TExactTime& utc, int& error) const {
    if (entry.Type() != TEntryType::File && entry.Type() != TEntryType::Folder) {
        error = entry.Type() == TEntryType::Link ? ELOOP : entry.Error();
        return false;
    }
    return Set(entry.Access(), utc, error);
}

bool TOwnerTimeSetter::SetAt(const TFolderHandle& folder, const std::string& name, const TExactTime& utc,
                             int& error) const {
    const TEntryHandle entry(folder, name);
    return Set(entry, utc, error);
}

bool MaySetTimes(const TEntryHandle& entry, int& error) {
    if (entry.Type() != TEntryType::File && entry.Type() != TEntryType::Folder) {
        error = entry.Type() == TEntryType::Link ? ELOOP : entry.Error();
        return false;
    }
    return MaySetTimes(entry.Access(), error);
}

bool MaySetTimes(const std::string& path, int& error) {
    if (::GetFileAttributesW(win32::SysPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    error = win32::ErrorCode(::GetLastError());
    return false;
}

namespace detail {

bool& TimeSetterBatching() {
    static bool on = true;  // nothing to turn off here: every file goes on its own
    return on;
}

}  // namespace detail

}  // namespace sys
