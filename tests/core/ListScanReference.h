// The lookups of a list file written the plain way, record by record,
// parsing every line afresh: the reference the indexed lookups of
// TSavedList must agree with, value for value and error for error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "sys/SysUtils.h"

namespace listscan {

inline bool SameFolded(const std::string& a, const std::string& b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (upper(a[k]) != upper(b[k])) return false;
    return true;
}

// Reads field (1 the word, 2 the age) of the record on line, the way a scan
// that reached it does; "error: ..." for a failure.
inline std::string ReadField(const std::vector<std::string>& fields, int field) {
    try {
        if (static_cast<int>(fields.size()) <= field) sys::ListIndexError(field);
        return std::to_string(sys::StrToInt(fields[static_cast<size_t>(field)]));
    } catch (const sys::EError& e) {
        return "error: " + e.Message();
    }
}

// The scan as it stood before two spellings of one name were told apart:
// from the first line on, a line without fields fails, the first name equal
// with a to z folded wins.
inline std::string FirstMatchScan(const std::vector<std::string>& lines, const std::string& name, int field) {
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        sys::SplitCommaText(line, fields);
        if (fields.empty()) return "error: List index out of bounds (0)";
        if (SameFolded(fields[0], name)) return ReadField(fields, field);
    }
    return "0";
}

// The lookup now. The name's record is the first whose name equals it byte
// for byte, else the first equal with a to z folded; then the scan runs
// from the first line to that record as before: a line without fields
// before it fails, and with no record any line without fields fails.
inline std::string ScanLookup(const std::vector<std::string>& lines, const std::string& name, int field) {
    int exact = -1;
    int folded = -1;
    for (size_t i = 0; i < lines.size() && exact < 0; ++i) {
        std::vector<std::string> fields;
        sys::SplitCommaText(lines[i], fields);
        if (fields.empty()) continue;
        if (fields[0] == name) exact = static_cast<int>(i);
        if (folded < 0 && SameFolded(fields[0], name)) folded = static_cast<int>(i);
    }
    const int record = exact >= 0 ? exact : folded;
    const size_t end = record >= 0 ? static_cast<size_t>(record) : lines.size();
    for (size_t i = 0; i < end; ++i) {
        std::vector<std::string> fields;
        sys::SplitCommaText(lines[i], fields);
        if (fields.empty()) return "error: List index out of bounds (0)";
    }
    if (record < 0) return "0";
    std::vector<std::string> fields;
    sys::SplitCommaText(lines[static_cast<size_t>(record)], fields);
    return ReadField(fields, field);
}

// True when no two different names of the lines are equal with a to z
// folded: then ScanLookup must give what FirstMatchScan gives.
inline bool NoFoldedTwins(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> byFolded;
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        sys::SplitCommaText(line, fields);
        if (fields.empty()) continue;
        std::string folded = fields[0];
        for (char& c : folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        const auto [it, added] = byFolded.emplace(folded, fields[0]);
        if (!added && it->second != fields[0]) return false;
    }
    return true;
}

}  // namespace listscan
