// The folder scan on Windows: the names from FindFirstFileExW and
// FindNextFileW, each file's state from its attribute data by path, one
// file after the other (there is no io_uring to batch with).
#include "sys/FolderScan.h"

#include "sys/win32/Find.h"
#include "sys/SysUtils.h"

#include <cerrno>

namespace sys {

using win32::TFind;

namespace {

// The entry types the scan tells apart (TScanName::Type).
constexpr unsigned char kTypeFile = 1;
constexpr unsigned char kTypeFolder = 2;
constexpr unsigned char kTypeLink = 3;  // a reparse point: what it leads to decides

constexpr uint32_t kModeFile = 0100000;
constexpr uint32_t kModeFolder = 0040000;

}  // namespace

void win32::ReadFileState(const std::string& path, TFileState& state) {
    state = TFileState{};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(win32::SysPath(path).c_str(), GetFileExInfoStandard, &data)) {
        state.Error = win32::ErrorCode(::GetLastError());
        return;
    }
    DWORD attr = data.dwFileAttributes;
    FILETIME lastWrite = data.ftLastWriteTime;
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to, as the other programs that open it see.
        HANDLE h = ::CreateFileW(win32::SysPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        const bool ok = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info);
        if (!ok) {
            state.Error = win32::ErrorCode(::GetLastError());
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
            return;
        }
        ::CloseHandle(h);
        attr = info.dwFileAttributes;
        lastWrite = info.ftLastWriteTime;
    }
    state.Attr = attr;
    state.LastWrite = win32::FromFiletime(lastWrite);
    state.LastWriteExact = win32::ExactOf(state.LastWrite);
    const uint32_t permissions = (attr & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    state.Mode = ((attr & FILE_ATTRIBUTE_DIRECTORY) ? kModeFolder | 0111 : kModeFile) | permissions;
}


// ---------------------------------------------------------------------------
// Reading many entries of one folder: one call a file, by its path

// There is no handle on a folder to reach its entries through: reads go by
// path, which GetFileStateAt takes when the handle is not valid.
TFolderHandle::TFolderHandle(const std::string& folder) : FPath(folder) {
    // Reached as the user names it, links on the way followed.
    const DWORD attr = ::GetFileAttributesW(FPath.empty() ? L"\\" : win32::SysPath(FPath).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        FError = win32::ErrorCode(::GetLastError());
    else if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
        FError = ENOTDIR;
    FValid = FError == 0;
}
TFolderHandle::TFolderHandle(const TFolderHandle& parent, const std::string& name)
    : FPath(JoinPath(parent.Path(), name)) {
    // No handle here either; a reparse point (a link or a junction) is
    // never entered as a folder.
    if (!parent.IsValid()) {
        FError = parent.Error() != 0 ? parent.Error() : EBADF;
        return;
    }
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(FPath).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        FError = win32::ErrorCode(::GetLastError());
    else if (attr & FILE_ATTRIBUTE_REPARSE_POINT)
        FError = ELOOP;
    else if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
        FError = ENOTDIR;
    FValid = FError == 0;
}
TFolderHandle::~TFolderHandle() = default;

TEntryHandle::TEntryHandle(const TFolderHandle& folder, const std::string& name)
    : FDotName(!name.empty() && name[0] == '.'), FAccess(JoinPath(folder.Path(), name)) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(FAccess).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        FError = win32::ErrorCode(::GetLastError());
        return;
    }
    FType = (attr & FILE_ATTRIBUTE_REPARSE_POINT) ? TEntryType::Link
            : (attr & FILE_ATTRIBUTE_DIRECTORY)   ? TEntryType::Folder
                                                  : TEntryType::File;
}

TEntryHandle::TEntryHandle(const TFolderHandle& folder) : FType(TEntryType::Folder), FAccess(folder.Path()) {}
TEntryHandle::~TEntryHandle() = default;

void GetFileState(const TEntryHandle& entry, TFileState& state) {
    if (entry.Type() == TEntryType::Gone || entry.Type() == TEntryType::Link) {
        state = TFileState{};
        state.Error = entry.Type() == TEntryType::Link ? ELOOP : entry.Error();
        return;
    }
    win32::ReadFileState(entry.Access(), state);
}

void GetFileStateAt(int, const std::string&, const std::string& path, TFileState& state) { win32::ReadFileState(path, state); }

struct TFolderScan::Impl {
    TFind Find;
    std::string Prefix;  // the properties folder with its delimiter
    std::string PropsFolder;
};

TFolderScan::TFolderScan() = default;
TFolderScan::~TFolderScan() = default;

bool TFolderScan::Open(const std::string& pattern, const std::string& propsFolder) {
    FImpl.reset();
    auto impl = std::make_unique<Impl>();
    if (!impl->Find.Open(pattern)) return false;
    impl->PropsFolder = propsFolder;
    impl->Prefix = IncludeTrailingPathDelimiter(propsFolder);
    FImpl = std::move(impl);
    return true;
}

bool TFolderScan::Open(const TFolderHandle& folder, const std::string& mask) {
    if (!folder.Path().empty() && folder.Error() != 0) {
        FImpl.reset();
        SetLastError(folder.Error());
        return false;
    }
    return Open(IncludeTrailingPathDelimiter(folder.Path()) + mask, folder.Path());
}

const std::string& TFolderScan::PropsFolder() const { return FImpl->PropsFolder; }

bool TFolderScan::Next(TScanName& entry) {
    if (!FImpl) return false;
    while (const WIN32_FIND_DATAW* data = FImpl->Find.Next()) {
        entry.Name = win32::Utf8(data->cFileName);
        if (data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            entry.Type = kTypeLink;
        else if (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.Type = kTypeFolder;
        else
            entry.Type = kTypeFile;
        return true;
    }
    return false;
}

TScanKind TFolderScan::Examine(const TScanName& entry, TFileState& state, const std::string& path) const {
    if (entry.Type == kTypeFolder) return TScanKind::Skip;
    const std::string full = path.empty() ? FImpl->Prefix + entry.Name : path;
    win32::ReadFileState(full, state);
    if (state.Attr == INVALID_FILE_ATTRIBUTES) {
        // A link that leads nowhere is no file; a file gone meanwhile fails
        // as the file routines would fail on it.
        if (entry.Type == kTypeLink) return TScanKind::Skip;
        return TScanKind::File;
    }
    return state.IsDirectory() ? TScanKind::Skip : TScanKind::File;
}

bool TFolderScan::ExamineBatch(const TScanName* entries, size_t count, TScanKind* kinds, TFileState* states) const {
    for (size_t i = 0; i < count; ++i) {
        TFileState state;
        kinds[i] = Examine(entries[i], state, std::string());
        if (kinds[i] == TScanKind::File) states[i] = state;
    }
    return false;
}

namespace detail {

bool& ScanBatching() {
    static bool on = true;  // nothing to turn off here: every scan goes one by one
    return on;
}

}  // namespace detail

TEntryType TFolderScan::TypeOf(const TScanName& entry) const {
    switch (entry.Type) {
    case kTypeFolder: return TEntryType::Folder;
    case kTypeLink: return TEntryType::Link;
    default: return TEntryType::File;
    }
}

}  // namespace sys
