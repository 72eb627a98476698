// The helpers of TestUtil.h on Windows.
#include "TestUtil.h"

#include "sys/SysUtils.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

namespace {

std::string TempFolder() {
    char buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath failed");
    return std::string(buffer, length);
}

// Removes folder and all it holds, read-only bits taken off first.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                ::DeleteFileA(path.c_str());
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
}

constexpr int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks

}  // namespace

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const std::string base = TempFolder();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string path = base + "zorvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++);
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            FPath = path;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() { RemoveTree(FPath); }

std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SetMtime(const std::string& path, int64_t unixSeconds) {
    HANDLE h = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    const auto ticks = static_cast<uint64_t>(unixSeconds * 10000000LL + kEpochTicks);
    const FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    ::CloseHandle(h);
    if (!ok) throw std::runtime_error("SetFileTime failed on " + path);
}

int64_t GetMtime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the times of " + path);
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
    const int64_t since = ticks - kEpochTicks;
    return since >= 0 ? since / 10000000LL : -((-since + 9999999LL) / 10000000LL);
}

// The write bits are the read-only bit here.
void Chmod(const std::string& path, unsigned mode) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("cannot change " + path);
    attr = (mode & 0222) ? (attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : (attr | FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesA(path.c_str(), attr)) throw std::runtime_error("cannot change " + path);
}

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
    if (const char* old = std::getenv("TZ")) {
        FOld = old;
        FHadOld = true;
    }
    _putenv_s("TZ", tz);
    _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    _putenv_s("TZ", FHadOld ? FOld.c_str() : "");
    _tzset();
}

}  // namespace testutil
