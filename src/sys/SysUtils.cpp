// The last-error slot and error texts. The formatting and integer helpers
// of SysUtils.h live in Convert.cpp, the path helpers in each platform's
// Paths.cpp (the delimiters and what a full path is differ); what asks the
// platform is behind SysUtilsPlatform.h.
#include "sys/SysUtils.h"

#include "sys/SysUtilsPlatform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace sys {

std::string JoinPath(const std::string& folder, const std::string& name) {
    // As IncludeTrailingPathDelimiter puts it: a drive alone takes none.
    std::string result = IncludeTrailingPathDelimiter(folder);
    result += name;
    return result;
}

namespace {
// One slot per thread, so a failure on one thread does not overwrite another's code.
thread_local int LastError = 0;
}

int GetLastError() { return LastError; }

void SetLastError(int code) { LastError = code; }

std::string SysErrorMessage(int code) {
    std::string text;
    if (code == ERROR_SHARING_VIOLATION) {
        text = "The process cannot access the file because it is being used by another process";
    } else if (const char* desc = detail::ErrorDescription(code)) {
        // The untranslated text, so messages do not change with the locale.
        text = desc;
    } else {
        text = "Unknown error " + std::to_string(code);
    }
    // Strips blanks, control characters, full stops and DEL from the end, so "Not found.\r\n"
    // becomes "Not found". The unsigned cast matters: bytes from 0x80 up compare above the blank,
    // and a UTF-8 ending stays whole.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c > ' ' && c != '.' && c != 0x7F) break;
        text.pop_back();
    }
    return text;
}

// Decodes the one character at the start of text and returns its length in bytes, or 0 when it is
// empty, cut short or invalid. cp may hold a partial value after a 0, so test the length first. C3
// A9 gives 3 from the lead byte, then 3 << 6 | 0x29 = 0xE9, length 2.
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
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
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
    // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 decodes to 0,
    // below 0x800), surrogates, and values past the Unicode range such as F4 90 80 80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// The reverse of Utf8Sequence, but cp is not checked: the caller must pass a valid code point.
// 0x20AC comes out as E2 82 AC.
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

// Makes a name fit for one line of text: control characters and invalid bytes become escapes,
// other characters are copied whole. Backslashes are not doubled, so the result is for showing and
// cannot be turned back into the name.
std::string DisplayName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(name.size());
    const auto escaped = [&text](unsigned char byte) {
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    };
    size_t at = 0;
    while (at < name.size()) {
        char32_t cp = 0;
        const size_t length = Utf8Sequence(name.substr(at), cp);
        if (length == 0) {
            // Only one byte is escaped before decoding resumes, so a stray FF between a and b
            // gives a\xFFb and the valid characters after it survive.
            escaped(static_cast<unsigned char>(name[at]));
            ++at;
            continue;
        }
        if (cp == '\n') {
            text += "\\n";
        } else if (cp == '\r') {
            text += "\\r";
        } else if (cp == '\t') {
            text += "\\t";
        } else if (cp < 0x20 || cp == 0x7F) {
            escaped(static_cast<unsigned char>(cp));
        } else {
            text.append(name.data() + at, length);
        }
        at += length;
    }
    return text;
}

}  // namespace sys
