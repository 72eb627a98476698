// The path helpers of SysUtils.h on Linux: "/" parts a path, and a full
// path is the current folder's joined with a relative one, resolved as text.
#include "sys/SysUtils.h"

#include "sys/SysUtilsPlatform.h"

#include <string>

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


std::string ExpandFileName(const std::string& path) {
    std::string full;
    if (!path.empty() && path[0] == PathDelim) {
        full = path;
    } else {
        full = detail::CurrentFolder();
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

}  // namespace sys
