// The settings file in the Windows profile format. Nothing is cached:
// each read parses the file afresh and each write rewrites it whole,
// through a temporary file renamed over the original, so another program
// sharing the file never sees it half written.

#include "sys/IniFiles.h"

#include "sys/Classes.h"
#include "sys/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

namespace {

// The profile functions hand back at most this many bytes of a value.
constexpr size_t MaxValueLength = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A section header: first non-blank character '['; the name runs to ']'
// (or the end of the line) and is trimmed.
bool SectionName(std::string_view line, std::string_view& name) {
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    const size_t close = t.find(']', 1);
    name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// A key line: not a comment, holding '='. The name is the trimmed text
// before the first '=', the value the trimmed text after it.
bool KeyLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    name = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// [Begin, End) are the lines after the header of the first section of a
// name, up to the next header; Header is -1 when there is no such section.
struct SectionRange {
    long Header = -1;
    size_t Begin = 0;
    size_t End = 0;
};

SectionRange FindSection(const std::vector<std::string_view>& lines, std::string_view section) {
    SectionRange range;
    std::string_view name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(lines[i], name)) continue;
        if (range.Header >= 0) {
            range.End = i;
            return range;
        }
        if (SameName(name, section)) {
            range.Header = static_cast<long>(i);
            range.Begin = i + 1;
        }
    }
    range.End = lines.size();
    return range;
}

// The whole file; false with errno set when it cannot be read. A missing
// file is reported through exists, not as a failure.
bool ReadWholeFile(const std::string& path, std::string& content, bool& exists) {
    content.clear();
    exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        return false;
    }
    exists = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// Reads the file, lets edit change its lines, and writes it back. edit
// returns false when it changed nothing; the file is then left as it is,
// but the write must still be one the file would accept.
template <typename Edit>
void RewriteFile(const std::string& fileName, Edit edit) {
    const auto refuse = [&] { throw EIniFileException(Format("Unable to write to %s", fileName.c_str())); };

    const std::string target = ResolveLinks(fileName);
    std::string content;
    bool exists = false;
    if (!ReadWholeFile(target, content, exists)) refuse();
    struct stat st {};
    if (exists && ::stat(target.c_str(), &st) != 0) refuse();
    // The rename would replace a file we may not write; refuse as the
    // profile functions do.
    if (exists && ::access(target.c_str(), W_OK) != 0) refuse();

    std::vector<std::string_view> views;
    SplitLines(content, views);
    std::vector<std::string> lines(views.begin(), views.end());
    if (!edit(lines)) {
        if (::access(ExtractFileDir(target).c_str(), W_OK | X_OK) != 0) refuse();
        return;
    }
    if (ReplaceFile(target, JoinLinesCrLf(lines)) != TReplaceFailure::None) refuse();
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    // As through the profile functions' buffer, the default is cut too.
    const auto cut = [](std::string_view s) { return std::string(s.substr(0, MaxValueLength)); };

    std::string content;
    bool exists = false;
    if (!ReadWholeFile(FFileName, content, exists) || !exists) return cut(defaultValue);

    std::vector<std::string_view> lines;
    SplitLines(content, lines);
    const SectionRange range = FindSection(lines, Trim(section));
    if (range.Header < 0) return cut(defaultValue);

    const std::string_view wanted = Trim(key);
    std::string_view name, value;
    for (size_t i = range.Begin; i < range.End; ++i) {
        if (!KeyLine(lines[i], name, value) || !SameName(name, wanted)) continue;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return cut(value);
    }
    return cut(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    int32_t value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A line break would split the entry and corrupt the lines after it.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw EIniFileException(Format("Unable to write to %s", FFileName.c_str()));

    const std::string sectionName(Trim(section));
    const std::string keyName(Trim(key));
    RewriteFile(FFileName, [&](std::vector<std::string>& lines) {
        const std::vector<std::string_view> views = Views(lines);
        const SectionRange range = FindSection(views, sectionName);
        if (range.Header < 0) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + sectionName + "]");
            lines.push_back(keyName + "=" + value);
            return true;
        }
        size_t insertAt = range.Begin;
        std::string_view name, old;
        for (size_t i = range.Begin; i < range.End; ++i) {
            if (!KeyLine(views[i], name, old)) continue;
            if (SameName(name, keyName)) {
                lines[i] = std::string(name) + "=" + value;
                return true;
            }
            insertAt = i + 1;
        }
        lines.insert(lines.begin() + static_cast<long>(insertAt), keyName + "=" + value);
        return true;
    });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::EraseSection(const std::string& section) {
    const std::string sectionName(Trim(section));
    RewriteFile(FFileName, [&](std::vector<std::string>& lines) {
        const SectionRange range = FindSection(Views(lines), sectionName);
        if (range.Header < 0) return false;
        lines.erase(lines.begin() + range.Header, lines.begin() + static_cast<long>(range.End));
        return true;
    });
}

}  // namespace sys
