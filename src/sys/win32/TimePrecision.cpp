// The step of a volume's times on Windows: its file system's name, from
// the folder opened for nothing but that (no access asked, so that no open
// of another program is in the way) and GetVolumeInformationByHandleW.
#include "sys/TimePrecision.h"

#include "sys/FolderScan.h"
#include "sys/win32/Win32.h"

namespace sys {

int64_t VolumeTimeStep(const TFolderHandle& folder) { return VolumeTimeStep(folder.Path()); }

int64_t VolumeTimeStep(const std::string& folder) {
    const std::wstring path = win32::Wide(folder.empty() ? std::string("\\") : folder);
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kTimeStepFiletime;
    wchar_t name[MAX_PATH + 1] = {};
    const BOOL got = ::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1);
    ::CloseHandle(h);
    if (!got) return kTimeStepFiletime;
    std::string ascii;
    for (const wchar_t* c = name; *c; ++c) ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
    return TimeStepOfFsName(ascii);
}

}  // namespace sys
