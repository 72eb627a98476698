// The settings file in the Windows profile format. Nothing is cached: each
// read parses the file afresh and each write (or update) rewrites it whole.
//
// The file is shared with other programs, so a write keeps every byte that
// is not one of the lines it edits, and it is made under an advisory lock
// (flock) held from reading the file to replacing it, so two writers never
// lose each other's keys. The lock is taken on "<name>.lock" beside the file
// rather than on the file itself: the replace renames a new file over the
// old one, and a lock on the old file would no longer guard the name.

#include "sys/IniFiles.h"

#include "sys/ProfileFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sys {

namespace {

// The profile functions hand back at most this many bytes of a value.
constexpr size_t MaxValueLength = 2047;

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr const char* CrLf = "\r\n";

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

// A text that cannot stand on one line of the file.
bool BreaksLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// A section name holding "]", or a key name that would read as a header, a
// comment or part of its own value, could not be found again.
bool IsRefused(const TIniFile::TEdit& edit) {
    if (BreaksLine(edit.Section) || Trim(edit.Section).find(']') != std::string_view::npos) return true;
    if (edit.Erase) return false;
    const std::string_view key = Trim(edit.Key);
    return BreaksLine(edit.Key) || BreaksLine(edit.Value) || key.find('=') != std::string_view::npos ||
           (!key.empty() && (key[0] == '[' || key[0] == ';'));
}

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

// Text in a wide encoding: a UTF-16 or UTF-32 byte-order mark, or NULs in
// a quarter of the bytes or more (UTF-16 without a mark). Lines of ours in
// single bytes would corrupt it, and none of its lines reads as ours.
bool IsWideText(std::string_view content) {
    if (content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                (content[0] == '\xFE' && content[1] == '\xFF')))
        return true;
    size_t nuls = 0;
    for (const char c : content) nuls += c == '\0';
    return nuls > 0 && nuls * 4 >= content.size();
}

// One line of the file: its text and the break that ended it as found
// ("", CR, LF or CR LF). A UTF-8 byte-order mark is a line of its own with
// no break, never a header or key, so the first real line is read as such.
struct TLine {
    std::string_view Text;
    std::string_view Break;
    std::string Own;  // text of a line this write made or changed
    bool Edited = false;
    bool Mark = false;

    std::string_view Current() const { return Edited ? std::string_view(Own) : Text; }
};

std::vector<TLine> SplitProfile(std::string_view content) {
    std::vector<TLine> lines;
    size_t p = 0;
    if (content.substr(0, Utf8Bom.size()) == Utf8Bom) {
        TLine mark;
        mark.Text = content.substr(0, Utf8Bom.size());
        mark.Mark = true;
        lines.push_back(mark);
        p = Utf8Bom.size();
    }
    while (p < content.size()) {
        const size_t brk = content.find_first_of("\r\n", p);
        TLine line;
        if (brk == std::string_view::npos) {
            line.Text = content.substr(p);
            lines.push_back(line);
            break;
        }
        const size_t length = (content[brk] == '\r' && brk + 1 < content.size() && content[brk + 1] == '\n') ? 2 : 1;
        line.Text = content.substr(p, brk - p);
        line.Break = content.substr(brk, length);
        lines.push_back(line);
        p = brk + length;
    }
    return lines;
}

// [Begin, End) are the lines after the header of the first section of a
// name, up to the next header; Header is -1 when there is no such section.
struct TSectionRange {
    long Header = -1;
    size_t Begin = 0;
    size_t End = 0;
};

TSectionRange FindSection(const std::vector<TLine>& lines, std::string_view section) {
    TSectionRange range;
    std::string_view name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Mark || !SectionName(lines[i].Current(), name)) continue;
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

TLine NewLine(std::string text) {
    TLine line;
    line.Own = std::move(text);
    line.Edited = true;
    line.Break = CrLf;
    return line;
}

void WriteKey(std::vector<TLine>& lines, std::string_view section, std::string_view key, const std::string& value) {
    const TSectionRange range = FindSection(lines, section);
    if (range.Header < 0) {
        // A new section goes last, after a blank line; a last line without
        // a break gets one first.
        long last = static_cast<long>(lines.size()) - 1;
        if (last >= 0 && !lines[last].Mark) {
            if (lines[last].Break.empty()) lines[last].Break = CrLf;
            if (!Trim(lines[last].Current()).empty()) lines.push_back(NewLine(""));
        }
        lines.push_back(NewLine("[" + std::string(section) + "]"));
        lines.push_back(NewLine(std::string(key) + "=" + value));
        return;
    }
    size_t insertAt = range.Begin;
    std::string_view name, old;
    for (size_t i = range.Begin; i < range.End; ++i) {
        if (!KeyLine(lines[i].Current(), name, old)) continue;
        if (SameName(name, key)) {
            lines[i].Own = std::string(name) + "=" + value;
            lines[i].Edited = true;
            return;
        }
        insertAt = i + 1;
    }
    // After the section's last key, or right after its header.
    if (lines[insertAt - 1].Break.empty()) lines[insertAt - 1].Break = CrLf;
    lines.insert(lines.begin() + static_cast<long>(insertAt), NewLine(std::string(key) + "=" + value));
}

void EraseLines(std::vector<TLine>& lines, std::string_view section) {
    const TSectionRange range = FindSection(lines, section);
    if (range.Header < 0) return;
    lines.erase(lines.begin() + range.Header, lines.begin() + static_cast<long>(range.End));
}

std::string JoinProfile(const std::vector<TLine>& lines) {
    std::string text;
    for (const TLine& line : lines) {
        text += line.Current();
        text += line.Break;
    }
    return text;
}

// --- the file (read and written by the platform's part: ProfileFile.h) -------

std::string Refusal(const std::string& fileName) { return Format("Unable to write to %s", fileName.c_str()); }

[[noreturn]] void Refuse(const std::string& fileName) { throw EIniFileException(Refusal(fileName)); }

}  // namespace

void detail::RefuseProfileWrite(const std::string& fileName) { Refuse(fileName); }


bool EditProfileText(std::string& content, const std::vector<TIniFile::TEdit>& edits, bool& refused) {
    refused = false;
    if (IsWideText(content)) return false;
    std::vector<TLine> lines = SplitProfile(content);
    bool changed = false;
    for (const TIniFile::TEdit& edit : edits) {
        if (IsRefused(edit)) {
            refused = true;
            continue;
        }
        if (edit.Erase)
            EraseLines(lines, Trim(edit.Section));
        else
            WriteKey(lines, Trim(edit.Section), Trim(edit.Key), edit.Value);
        changed = true;
    }
    if (changed) content = JoinProfile(lines);
    return true;
}

std::string LookupProfileText(const std::string& content, const std::string& section, const std::string& key,
                              bool& found) {
    found = false;
    if (IsWideText(content)) return {};
    const std::vector<TLine> lines = SplitProfile(content);
    const TSectionRange range = FindSection(lines, Trim(section));
    if (range.Header < 0) return {};
    const std::string_view wanted = Trim(key);
    std::string_view name, value;
    for (size_t i = range.Begin; i < range.End; ++i) {
        if (!KeyLine(lines[i].Text, name, value) || !SameName(name, wanted)) continue;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = true;
        // The value as the caller's buffer holds it: up to its first NUL.
        return std::string(value.substr(0, value.find('\0')));
    }
    return {};
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    // As through the profile functions' buffer, the default is cut too.
    bool found = false;
    const std::string value = LookupProfileText(detail::ReadProfileFile(FFileName), section, key, found);
    return (found ? value : defaultValue).substr(0, MaxValueLength);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    int32_t value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TEdit edit{section, key, value, false};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::EraseSection(const std::string& section) {
    TEdit edit{section, "", "", true};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::BeginUpdate() {
    FUpdating = true;
    FPending.clear();
}

void TIniFile::EndUpdate() {
    FUpdating = false;
    std::vector<TEdit> edits;
    edits.swap(FPending);
    if (!edits.empty()) Apply(edits);
}

void TIniFile::Apply(const std::vector<TEdit>& edits) {
    // Nothing to do but refuse: the file is not even looked at.
    if (std::all_of(edits.begin(), edits.end(), IsRefused)) Refuse(FFileName);
    detail::WriteProfileEdits(FFileName, edits);
}

}  // namespace sys
