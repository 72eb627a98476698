// SysUtils' questions to the platform on Linux: the current folder, the
// untranslated error texts, existence through stat, the program file
// through /proc, large pages through madvise.
#include "sys/SysUtils.h"

#include "sys/SysUtilsPlatform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

std::string detail::CurrentFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            // A removed current folder comes back as "(unreachable)..."; the
            // root is the only full path we can offer then.
            if (buffer.empty() || buffer[0] != PathDelim) return "/";
            return buffer;
        }
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
}

const char* detail::ErrorDescription(int code) { return ::strerrordesc_np(code); }

bool FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(errno);
        return false;
    }
    return S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    SetLastError(errno);
    return false;
}

void SetBinaryStdio() {}

std::string ProgramFileName() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t len = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (len < 0) {
            SetLastError(errno);
            return std::string();
        }
        if (static_cast<size_t>(len) < buffer.size()) {
            buffer.resize(static_cast<size_t>(len));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void AdviseLargePages(const void* data, size_t size) {
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (begin + size) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace sys
