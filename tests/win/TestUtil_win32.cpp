// The helpers of TestUtil.h on Windows, paths taken as UTF-8 and given to
// the wide functions in their long form, so that any name at any depth
// can be made, read and removed.
#include "TestUtil.h"
#include "WinTestUtil.h"

#include "sys/SysUtils.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace testutil {

// The first conversion call only measures, the second fills the buffer. The length is passed
// along, so no closing zero is counted and zeros inside the text survive. Empty text returns
// early, because the system call treats a length of 0 as an error.
std::wstring WideOf(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Measures and then fills, as WideOf does. The size must come from the system, since one unit can
// become several bytes: U+00E9 is one unit and two bytes.
std::string Utf8Of(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The prefix switches off the system's own tidying of a path, so that has to be done before it is
// added: GetFullPathNameW makes the path absolute, turns '/' into '\' and resolves "." and "..".
// "C:/a/../b" becomes "\\?\C:\b".
std::wstring LongPath(const std::string& utf8) {
    const std::wstring wide = WideOf(utf8);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // prefix is already there. A second one would spoil the path.
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // The extra room is for the current folder, which is put in front of a relative path.
    std::wstring full(wide.size() + MAX_PATH, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the length leaves out the closing zero and is below the buffer size. A buffer
    // that is too small gives the size needed instead, hence the second test.
    if (length == 0 || length >= full.size()) throw std::runtime_error("GetFullPathNameW failed on " + utf8);
    full.resize(length);
    return L"\\\\?\\" + full;
}

// Makes the last folder of the path only, so its parent must exist. It also returns false for a
// folder that is already there, and TempDir relies on that.
bool MakeFolder(const std::string& utf8) { return ::CreateDirectoryW(LongPath(utf8).c_str(), nullptr) != 0; }

namespace {

// The path the system gives ends in a backslash, so TempDir can append a name directly.
std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath failed");
    return Utf8Of(std::wstring(buffer, length));
}

// Removes folder and all it holds, read-only bits taken off first.
void RemoveTree(const std::wstring& folder) {
    // folder must already be in the long form: the paths below are built by appending to it, and
    // so the whole walk is free of the length limit. Failed deletions are passed over, since this
    // runs from a destructor.
    WIN32_FIND_DATAW found;
    // The search is closed before the folder itself is removed, because an open search handle
    // keeps the folder in use.
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this the walk would enter the folder itself and its parent. In a do-while
            // loop, continue goes to the condition, so the next entry is still fetched.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

constexpr int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks

}  // namespace

// The process id keeps test programs running side by side apart, and the shared atomic counter
// does so for objects within one process. A name left over from an earlier run makes MakeFolder
// fail, and the next number is tried.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const std::string base = TempFolder();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string path = base + "zorvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++);
        if (MakeFolder(path)) {
            FPath = path;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() { RemoveTree(LongPath(FPath)); }

// Replaces what the file held before and returns the path, so a test can make a file and name it
// in one expression. The size goes to the system as 32 bits, so bytes must stay below 4 GiB.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
    // Checked only after the handle is closed, so that a failed write does not leave it open.
    if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
    return path;
}

// Reads until a call returns no bytes, which is how the end of a file shows. Sharing writes lets
// it read a file that is still open elsewhere for writing, if that handle shares reading.
std::string ReadFile(const std::string& path) {
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    ::CloseHandle(h);
    return content;
}

void SetMtime(const std::string& path, int64_t unixSeconds) {
    // The backup flag is what allows a folder to be opened. Asking for attribute access alone also
    // works on a read-only file, which refuses to be opened for writing data.
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    // A FILETIME counts ticks of 100 ns, 10,000,000 to the second, from 1601. Unix second
    // 1262401446 becomes 12624014460000000 + 116444736000000000 = 129068750460000000.
    const auto ticks = static_cast<uint64_t>(unixSeconds * 10000000LL + kEpochTicks);
    const FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    // The two null pointers leave the creation and access times as they are.
    const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    ::CloseHandle(h);
    if (!ok) throw std::runtime_error("SetFileTime failed on " + path);
}

int64_t GetMtime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the times of " + path);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
    const int64_t since = ticks - kEpochTicks;
    // Rounds down before 1970 too, where plain division would round toward 0. One tick before 1970
    // gives -((1 + 9999999) / 10000000) = -1, and exactly one second before gives -(19999999 /
    // 10000000) = -1 as well.
    return since >= 0 ? since / 10000000LL : -((-since + 9999999LL) / 10000000LL);
}

// The write bits are the read-only bit here.
void Chmod(const std::string& path, unsigned mode) {
    // The other attributes are read first and kept. One write bit of the three is enough to clear
    // read-only: 0644 clears it, 0444 sets it, and the read and execute bits have no effect.
    DWORD attr = ::GetFileAttributesW(LongPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("cannot change " + path);
    attr = (mode & 0222) ? (attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : (attr | FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(LongPath(path).c_str(), attr)) throw std::runtime_error("cannot change " + path);
}

// Gives an expected error as text to compare. Only sys::EError is caught; another exception goes
// on to the test framework and fails the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const sys::EError& e) {
        return e.Message();
    }
    return "<no error>";
}

// Permission checks pass for an administrator as they do for root.
bool IsRoot() { return false; }

// The C library's zone only: the system's conversions keep the zone of the
// machine (tests that need another zone are left out here).
ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // The old value is copied at once, as the pointer from getenv may no longer hold after the
    // variable is changed.
    if (const char* old = std::getenv("TZ")) {
        FOld = old;
        FHadOld = true;
    }
    _putenv_s("TZ", tz);
    // The C library keeps the zone it has worked out, so a changed TZ counts only after this call.
    _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    _putenv_s("TZ", FHadOld ? FOld.c_str() : "");
    _tzset();
}

}  // namespace testutil
