#include "JsonText.h"

#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "sys/SysUtils.h"

namespace cli {

std::string JsonString(std::string_view bytes)
{
    // The library writes each run of valid UTF-8 (it refuses anything
    // else, and a lone surrogate cannot be handed to it as UTF-8); the
    // bytes between runs are escaped here.
    std::string out = "\"";
    size_t runStart = 0;
    size_t i = 0;
    auto flushRun = [&](size_t end) {
        // Two stray bytes in a row leave an empty run between them, which writes nothing.
        if (end == runStart) return;
        const std::string quoted = nlohmann::json(std::string(bytes.substr(runStart, end - runStart))).dump();
        // dump() puts its own quotes around the run; starting at 1 and taking two characters less
        // drops them.
        out.append(quoted, 1, quoted.size() - 2);
    };
    while (i < bytes.size()) {
        char32_t cp = 0;
        const size_t length = sys::Utf8Sequence(bytes.substr(i), cp);
        if (length > 0) {
            i += length;
            continue;
        }
        flushRun(i);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        out += escape;
        runStart = ++i;
    }
    flushRun(i);
    out += '"';
    return out;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex4(std::string_view text, size_t at, uint32_t& value)
{
    if (at + 4 > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

bool JsonStringBytes(std::string_view text, std::string& bytes)
{
    // On false, bytes holds what was decoded before the bad place.
    bytes.clear();
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20 || c == '"') return false;
            bytes += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        const char e = text[i + 1];
        i += 2;
        switch (e) {
        case '"': bytes += '"'; break;
        case '\\': bytes += '\\'; break;
        case '/': bytes += '/'; break;
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'u': {
            uint32_t cp;
            if (!ReadHex4(text, i, cp)) return false;
            i += 4;
            if (cp >= 0xDC80 && cp <= 0xDCFF) {
                bytes += static_cast<char>(cp - 0xDC00);
            } else if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low;
                // The length is tested first, so that the indexing after it stays in range.
                if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u' || !ReadHex4(text, i + 2, low) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                sys::AppendUtf8(bytes, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            } else {
                sys::AppendUtf8(bytes, cp);
            }
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

}  // namespace cli
