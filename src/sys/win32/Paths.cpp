// The path helpers of SysUtils.h on Windows: "\" and "/" both part a
// path, as the system takes them, a drive's ":" ends its folder part, and a
// "\" that is the second byte of a double-byte character parts nothing.
// A full path is the system's own (GetFullPathName).
#include "sys/win32/Win32.h"

namespace sys {

namespace {

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// Position of the last byte of text that is one of the delimiters (and a
// drive's ":" where drive is true), walking the text by characters so that
// a trail byte is never taken for one; npos when there is none.
size_t LastDelimiter(const std::string& text, bool drive) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (::IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (IsDelimiter(c) || (drive && c == ':')) last = i;
    }
    return last;
}

}  // namespace

bool EndsWithPathDelimiter(const std::string& text) {
    return !text.empty() && LastDelimiter(text, false) == text.size() - 1;
}

std::string IncludeTrailingPathDelimiter(const std::string& text) {
    if (EndsWithPathDelimiter(text)) return text;
    return text + PathDelim;
}

std::string ExtractFilePath(const std::string& path) {
    const size_t pos = LastDelimiter(path, true);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileDir(const std::string& path) {
    const size_t pos = LastDelimiter(path, true);
    if (pos == std::string::npos) return ".";
    // The root of a drive or of the current drive keeps its delimiter.
    if (path[pos] == ':' || pos == 0 || path[pos - 1] == ':') return path.substr(0, pos + 1);
    return path.substr(0, pos);
}

std::string ExtractFileName(const std::string& path) {
    const size_t pos = LastDelimiter(path, true);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExpandFileName(const std::string& path) {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return path;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

}  // namespace sys
