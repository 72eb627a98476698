// Last-write times on Windows: read from the attribute data, set one file
// after the other through the exclusive open (there is no io_uring to
// prepare the next files with).
#include "sys/FileTimes.h"

#include "sys/FileHandle.h"
#include "sys/FolderScan.h"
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
TTimeSetter::~TTimeSetter() = default;

TSetTimeResult TTimeSetter::Set(const std::string& path, const FileTime* utc) {
    TFileHandle file = TFileHandle::OpenExclusiveWrite(path);
    if (!file.IsValid()) return TSetTimeResult::CannotOpen;
    if (!utc || !file.SetLastWriteTime(*utc)) return TSetTimeResult::CannotSet;
    return TSetTimeResult::Done;
}

void TTimeSetter::Prepare(const std::vector<std::string>&) {}

TSetTimeResult TTimeSetter::SetPrepared(size_t, const std::string& path, const FileTime* utc) { return Set(path, utc); }

void TTimeSetter::Release() {}

bool TTimeSetter::Batched() const { return false; }


namespace detail {

bool& TimeSetterBatching() {
    static bool on = true;  // nothing to turn off here: every file goes on its own
    return on;
}

}  // namespace detail

}  // namespace sys
