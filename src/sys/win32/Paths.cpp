// The path helpers of SysUtils.h on Windows: "\" and "/" both part a
// path, as the system takes them, and a drive's ":" ends its folder part.
// Names are UTF-8, where no byte of a longer character is ever one of
// those. A drive alone ("Z:") is that drive's current folder, so a name
// joins it without a delimiter ("Z:a.txt"), and its full path is the
// system's own (GetFullPathNameW).
#include "sys/win32/Win32.h"

namespace sys {

namespace {

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// Position of the last byte of text that is one of the delimiters (and a
// drive's ":" where drive is true); npos when there is none.
size_t LastDelimiter(const std::string& text, bool drive) {
    for (size_t i = text.size(); i-- > 0;)
        if (IsDelimiter(text[i]) || (drive && text[i] == ':')) return i;
    return std::string::npos;
}

// A drive letter and its ":" alone: the drive's current folder.
bool IsDriveRelativeFolder(const std::string& text) {
    return text.size() == 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

bool EndsWithPathDelimiter(const std::string& text) {
    return !text.empty() && LastDelimiter(text, false) == text.size() - 1;
}

std::string IncludeTrailingPathDelimiter(const std::string& text) {
    if (EndsWithPathDelimiter(text) || IsDriveRelativeFolder(text)) return text;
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
    const std::wstring wide = win32::Wide(path);
    std::wstring buffer(wide.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return path;
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Utf8(buffer);
        }
        buffer.resize(length);
    }
}

}  // namespace sys
