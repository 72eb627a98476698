#include "JsonText.h"

#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace cli {

size_t Utf8SequenceLength(std::string_view text)
{
    if (text.empty()) return 0;
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    size_t length;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                 // surrogate
    if (cp > 0x10FFFF) return 0;
    return length;
}

std::string JsonString(std::string_view bytes)
{
    // The library writes each run of valid UTF-8 (it refuses anything
    // else, and a lone surrogate cannot be handed to it as UTF-8); the
    // bytes between runs are escaped here.
    std::string out = "\"";
    size_t runStart = 0;
    size_t i = 0;
    auto flushRun = [&](size_t end) {
        if (end == runStart) return;
        const std::string quoted = nlohmann::json(std::string(bytes.substr(runStart, end - runStart))).dump();
        out.append(quoted, 1, quoted.size() - 2);
    };
    while (i < bytes.size()) {
        const size_t length = Utf8SequenceLength(bytes.substr(i));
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

void AppendUtf8(std::string& out, uint32_t cp)
{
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

}  // namespace

bool JsonStringBytes(std::string_view text, std::string& bytes)
{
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
                if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u' || !ReadHex4(text, i + 2, low) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                AppendUtf8(bytes, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            } else {
                AppendUtf8(bytes, cp);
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
