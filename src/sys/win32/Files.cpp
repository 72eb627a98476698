// The attribute word, last-write times, share-mode opens, safe replacement,
// the directory search and the folder scan on Windows, through the system's
// own file functions: the word is GetFileAttributes' word, opens take the
// share modes themselves, and the scan and the time setter go one file at a
// time (there is no io_uring to batch with).
//
// Names are bytes in the ANSI code page, as the list file holds them. The
// search asks the system for the wide names and turns each into those
// bytes; a name the code page cannot hold is never passed on with "?" in
// it as if it were the file's: its state is an error that says why.
#include "sys/Files.h"

#include "sys/win32/Win32.h"

#include <atomic>
#include <cerrno>

namespace sys {

using win32::DescriptorOf;
using win32::HandleOf;

namespace {

// The entry types the scan tells apart (TScanName::Type).
constexpr unsigned char kTypeFile = 1;
constexpr unsigned char kTypeFolder = 2;
constexpr unsigned char kTypeLink = 3;       // a reparse point: what it leads to decides
constexpr unsigned char kTypeNoAnsiName = 4; // its name has no form in the ANSI code page

constexpr uint32_t kModeFile = 0100000;
constexpr uint32_t kModeFolder = 0040000;

bool IsFolder(const std::string& path) {
    const DWORD attr = ::GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens an existing file with access and share; only a file on disk (never
// a device such as CON or NUL, nor a folder) is kept, and info tells what
// it is. Its type is asked through the file information, which devices do
// not give: Wine's GetFileType reads the file and changes its access time.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
void ReadState(const std::string& path, TFileState& state) {
    state = TFileState{};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        state.Error = win32::ErrorCode(::GetLastError());
        return;
    }
    DWORD attr = data.dwFileAttributes;
    FILETIME lastWrite = data.ftLastWriteTime;
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to, as the other programs that open it see.
        HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    const uint32_t permissions = (attr & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    state.Mode = ((attr & FILE_ATTRIBUTE_DIRECTORY) ? kModeFolder | 0111 : kModeFile) | permissions;
}

}  // namespace

// ---------------------------------------------------------------------------
// The attribute word

uint32_t GetFileAttributes(const std::string& path) {
    const DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) win32::SetLastErrorFromWin32();
    return attr;
}

// Windows keeps hidden where it is stored only: the two words are one.
uint32_t GetStoredFileAttributes(const std::string& path) { return GetFileAttributes(path); }

std::string ReplaceRefusal(uint32_t attributes) {
    const char* marks[3];
    int count = 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) marks[count++] = "read-only";
    if (attributes & FILE_ATTRIBUTE_HIDDEN) marks[count++] = "hidden";
    if (attributes & FILE_ATTRIBUTE_SYSTEM) marks[count++] = "system";
    if (count == 0) return std::string();
    std::string text = "Access is denied: the file is marked ";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " and " : ", ";
        text += marks[i];
    }
    return text;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    if (!::SetFileAttributesA(path.c_str(), attributes)) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    // A file system that keeps fewer bits than asked (a network share, FAT)
    // answers yes all the same: the bits that refuse or hide a file are
    // read back. Not archive: Wine reports it on every file whatever was set.
    constexpr uint32_t kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD now = ::GetFileAttributesA(path.c_str());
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

bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory) {
    TFileState state;
    ReadState(path, state);
    if (state.Attr == INVALID_FILE_ATTRIBUTES) {
        sys::SetLastError(state.Error);
        return false;
    }
    time = state.LastWrite;
    isDirectory = state.IsDirectory();
    return true;
}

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
    if (FFd < 0 || time.Ticks < 0) {
        sys::SetLastError(EINVAL);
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

std::string ResolveLinks(const std::string& path) {
    const DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    char buffer[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(h);
    if (length == 0 || length >= sizeof buffer) return path;
    std::string resolved(buffer, length);
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
    if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
    return resolved;
}

// ---------------------------------------------------------------------------
// Safe replacement

namespace {

// ".NAME." ahead of the writer's process id and a number.
std::string TempStem(const std::string& base) { return "." + base.substr(0, 64) + "."; }

// The process id of a temporary file's writer, or 0 when name is none of
// ours for this stem.
DWORD TempOwner(const std::string& name, const std::string& stem) {
    if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return 0;
    DWORD pid = 0;
    size_t i = stem.size();
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) pid = pid * 10 + static_cast<DWORD>(name[i] - '0');
    return i > stem.size() && i < name.size() && name[i] == '.' ? pid : 0;
}

bool ProcessGone(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}

// Removes the temporary files that writers killed before they finished left
// beside the target; those of writers still running are left.
void RemoveLeftovers(const std::string& folder, const std::string& stem) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(JoinPath(folder, stem + "*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        const DWORD pid = TempOwner(name, stem);
        if (pid != 0 && pid != ::GetCurrentProcessId() && ProcessGone(pid))
            (void)::DeleteFileA(JoinPath(folder, name).c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}

// Why target cannot be replaced by a file (0: it can, or it is missing).
int NotReplaceable(const std::string& target) {
    const DWORD attr = ::GetFileAttributesA(target.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return 0;
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : 0;
}

constexpr size_t kWritePiece = 1 << 20;

}  // namespace

TReplaceFailure ReplaceFile(const std::string& target, std::string_view text) {
    if (const int error = NotReplaceable(target)) {
        sys::SetLastError(error);
        return TReplaceFailure::Create;
    }
    TFileReplacement replacement;
    if (!replacement.Begin(target)) return TReplaceFailure::Create;
    replacement.Append(text);
    if (const TReplaceFailure failure = replacement.Finish(); failure != TReplaceFailure::None) return failure;
    return replacement.Replace();
}

bool TFileReplacement::Begin(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    Abandon();
    FTarget = target;
    FFolder = ExtractFileDir(target);
    const std::string stem = TempStem(ExtractFileName(target));
    RemoveLeftovers(FFolder, stem);
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        FTemp = JoinPath(FFolder, stem + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter++) +
                                      ".tmp");
        // Shared for deleting only, so that the finished file can be renamed.
        h = ::CreateFileA(FTemp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            win32::SetLastErrorFromWin32();
            FTemp.clear();
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        sys::SetLastError(EEXIST);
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
    if (const int error = NotReplaceable(FTarget)) {
        Abandon();
        sys::SetLastError(error);
        return TReplaceFailure::Create;
    }
    WritePending();
    bool written = FError == 0;
    int writeError = FError;
    if (written && !::FlushFileBuffers(HandleOf(FFd))) {
        written = false;
        writeError = win32::ErrorCode(::GetLastError());
    }
    ::CloseHandle(HandleOf(FFd));
    FFd = -1;
    if (!written) {
        Abandon();
        sys::SetLastError(writeError != 0 ? writeError : EIO);
        return TReplaceFailure::Write;
    }
    FFinished = true;
    return TReplaceFailure::None;
}

TReplaceFailure TFileReplacement::Replace() {
    if (!FFinished) {
        Abandon();
        sys::SetLastError(EBADF);
        return TReplaceFailure::Rename;
    }
    if (!::MoveFileExA(FTemp.c_str(), FTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int error = win32::ErrorCode(::GetLastError());
        Abandon();
        sys::SetLastError(error);
        return TReplaceFailure::Rename;
    }
    FTemp.clear();
    FFinished = false;
    return TReplaceFailure::None;
}

void TFileReplacement::Abandon() {
    if (FFd >= 0) {
        ::CloseHandle(HandleOf(FFd));
        FFd = -1;
    }
    if (!FTemp.empty()) {
        (void)::DeleteFileA(FTemp.c_str());
        FTemp.clear();
    }
    FPending.clear();
    FPending.shrink_to_fit();
    FFinished = false;
}

// ---------------------------------------------------------------------------
// The directory search: FindFirstFile and FindNextFile on the wide names

namespace {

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
        FHandle = ::FindFirstFileW(win32::Wide(pattern).c_str(), &FData);
        if (FHandle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
                FHave = false;
                return true;
            }
            sys::SetLastError(win32::ErrorCode(error));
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

}  // namespace

struct TSearch::Impl {
    TFind Find;
    uint32_t Excluded = 0;
};

TSearch::TSearch() = default;
TSearch::~TSearch() { FindClose(); }

void TSearch::FindClose() { FImpl.reset(); }

bool TSearch::FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
    FindClose();
    auto impl = std::make_unique<Impl>();
    if (!impl->Find.Open(pattern)) return false;
    impl->Excluded = ~attrMask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_VOLUME |
                                  FILE_ATTRIBUTE_DIRECTORY);
    FImpl = std::move(impl);
    if (FindNext(rec)) return true;
    FindClose();
    return false;
}

bool TSearch::FindNext(TSearchRec& rec) {
    if (!FImpl) {
        sys::SetLastError(EBADF);
        return false;
    }
    while (const WIN32_FIND_DATAW* data = FImpl->Find.Next()) {
        if (data->dwFileAttributes & FImpl->Excluded) continue;
        // The name as the ANSI search would give it, "?" where the code page
        // has no character: a search only names, it never reads by the name.
        (void)win32::Ansi(data->cFileName, rec.Name);
        rec.Attr = data->dwFileAttributes;
        return true;
    }
    sys::SetLastError(ENOENT);
    return false;
}

// ---------------------------------------------------------------------------
// Reading many entries of one folder: one call a file, by its path

// There is no handle on a folder to reach its entries through: reads go by
// path, which GetFileStateAt takes when the handle is not valid.
TFolderHandle::TFolderHandle(const std::string&) {}
TFolderHandle::~TFolderHandle() = default;

void GetFileStateAt(int, const std::string&, const std::string& path, TFileState& state) { ReadState(path, state); }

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

const std::string& TFolderScan::PropsFolder() const { return FImpl->PropsFolder; }

bool TFolderScan::Next(TScanName& entry) {
    if (!FImpl) return false;
    while (const WIN32_FIND_DATAW* data = FImpl->Find.Next()) {
        const bool held = win32::Ansi(data->cFileName, entry.Name);
        if (!held)
            entry.Type = kTypeNoAnsiName;
        else if (data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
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
    if (entry.Type == kTypeNoAnsiName) {
        // Neither read nor passed on under a name that is not the file's.
        state = TFileState{};
        state.Error = win32::kNameNotInCodePage;
        return TScanKind::File;
    }
    const std::string full = path.empty() ? FImpl->Prefix + entry.Name : path;
    ReadState(full, state);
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

bool& TimeSetterBatching() {
    static bool on = true;
    return on;
}

}  // namespace detail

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

}  // namespace sys
