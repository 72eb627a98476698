// Path helpers, the last-error slot and error texts on POSIX. The formatting
// and integer helpers of SysUtils.h live in Convert.cpp.
#include "sys/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

bool EndsWithPathDelimiter(const std::string& text) {
    // '/' is never a trail byte of a UTF-8 sequence, so the last byte decides.
    return !text.empty() && text.back() == PathDelim;
}

std::string IncludeTrailingPathDelimiter(const std::string& text) {
    if (EndsWithPathDelimiter(text)) return text;
    std::string result;
    result.reserve(text.size() + 1);
    result += text;
    result += PathDelim;
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string result;
    result.reserve(folder.size() + name.size() + 1);
    result += folder;
    if (!EndsWithPathDelimiter(folder)) result += PathDelim;
    result += name;
    return result;
}

std::string ExtractFilePath(const std::string& path) {
    const auto pos = path.rfind(PathDelim);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileDir(const std::string& path) {
    const size_t slash = path.rfind(PathDelim);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ExtractFileName(const std::string& path) {
    const auto pos = path.rfind(PathDelim);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

namespace {

std::string CurrentFolder() {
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

}  // namespace

std::string ExpandFileName(const std::string& path) {
    std::string full;
    if (!path.empty() && path[0] == PathDelim) {
        full = path;
    } else {
        full = CurrentFolder();
        full += PathDelim;
        full += path;
    }

    // Resolve the components textually, as GetFullPathName does: no links
    // are looked at, ".." above the root stays at the root.
    std::string result;
    result.reserve(full.size());
    size_t i = 0;
    const size_t n = full.size();
    while (i < n) {
        while (i < n && full[i] == PathDelim) ++i;
        size_t j = i;
        while (j < n && full[j] != PathDelim) ++j;
        const size_t len = j - i;
        if (len == 0) break;
        if (len == 1 && full[i] == '.') {
            // this folder: nothing to add
        } else if (len == 2 && full[i] == '.' && full[i + 1] == '.') {
            const auto pos = result.rfind(PathDelim);
            result.resize(pos == std::string::npos ? 0 : pos);
        } else {
            result += PathDelim;
            result.append(full, i, len);
        }
        i = j;
    }
    if (result.empty()) result.push_back(PathDelim);
    return result;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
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

namespace {
thread_local int LastError = 0;
}

int GetLastError() { return LastError; }

void SetLastError(int code) { LastError = code; }

std::string SysErrorMessage(int code) {
    std::string text;
    if (code == ERROR_SHARING_VIOLATION) {
        text = "The process cannot access the file because it is being used by another process";
    } else if (const char* desc = ::strerrordesc_np(code)) {
        // The untranslated text, so messages do not change with the locale.
        text = desc;
    } else {
        text = "Unknown error " + std::to_string(code);
    }
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c > ' ' && c != '.' && c != 0x7F) break;
        text.pop_back();
    }
    return text;
}

void AdviseLargePages(const void* data, size_t size) {
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (begin + size) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

size_t Utf8Sequence(std::string_view text, char32_t& cp) {
    if (text.empty()) return 0;
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace sys
