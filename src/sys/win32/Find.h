// FindFirstFileExW and FindNextFileW as one object, closed when it goes:
// what the directory search and the folder scan of the Windows side share.
// The basic information only (no short 8.3 name to make) and large
// fetches: a folder of many files is read in few calls. The names come in
// UTF-16 and are handed on in UTF-8.
#pragma once

#include "sys/win32/Win32.h"

#include <cerrno>

namespace sys::win32 {

// A search of the system's own, closed when it goes.
class TFind {
public:
    TFind() = default;
    TFind(const TFind&) = delete;
    TFind& operator=(const TFind&) = delete;
    ~TFind() { Close(); }

    // False with this layer's error when nothing can be listed; a folder
    // with no match is a search that ends at once.
    bool Open(const std::string& pattern) {
        Close();
        if (pattern.empty() || EndsWithPathDelimiter(pattern)) {
            sys::SetLastError(ENOENT);
            return false;
        }
        FHandle = ::FindFirstFileExW(SysPath(pattern).c_str(), FindExInfoBasic, &FData, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
        if (FHandle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
                FHave = false;
                return true;
            }
            sys::SetLastError(ErrorCode(error));
            return false;
        }
        FHave = true;
        return true;
    }

    // The next entry's data; false at the end.
    const WIN32_FIND_DATAW* Next() {
        if (!FHave) return nullptr;
        FCurrent = FData;
        FHave = ::FindNextFileW(FHandle, &FData) != 0;
        return &FCurrent;
    }

    void Close() {
        if (FHandle != INVALID_HANDLE_VALUE) ::FindClose(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        FHave = false;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW FData{};
    WIN32_FIND_DATAW FCurrent{};
    bool FHave = false;
};


}  // namespace sys::win32
