// Formatting and the integer rule.

#include <cstdarg>
#include <cstdio>

#include "sys/SysUtils.h"

namespace sys {

// Builds printf-style messages and reads integers from decimal or hexadecimal text. TryStrToInt
// does the parsing and reports failure through its result, which StrToInt turns into an EError.
// Format gives an empty string when vsnprintf reports an error.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    // Most messages fit the first try; only longer ones need the second pass.
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string result;
    if (needed > 0) {
        const auto size = static_cast<size_t>(needed);
        if (size < sizeof small) {
            result.assign(small, size);
        } else {
            // The size passed below is one larger because vsnprintf also writes a NUL, which lands
            // on the string's own terminator.
            result.resize(size);
            std::vsnprintf(result.data(), size + 1, format, again);
        }
    }
    va_end(again);
    return result;
}

namespace {

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only leading spaces are skipped; a trailing one fails like any other non-digit. value is written
// only on success.
bool TryStrToInt(const std::string& text, int32_t& value) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= n) return false;

    bool hex = false;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
        hex = true;
        ++i;
    } else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;  // a sign or marker with no digits

    if (hex) {
        uint64_t bits = 0;
        for (; i < n; ++i) {
            const int d = HexDigit(static_cast<unsigned char>(text[i]));
            if (d < 0) return false;
            bits = bits * 16 + static_cast<uint64_t>(d);
            // Checked after every digit, so bits cannot overflow however long the text is.
            if (bits > 0xFFFFFFFFu) return false;
        }
        auto word = static_cast<uint32_t>(bits);
        // Hex covers all 32 bits, so $FFFFFFFF gives -1, and -$FFFFFFFF gives 1.
        if (negative) word = 0u - word;  // wraps as two's complement
        value = static_cast<int32_t>(word);
        return true;
    }

    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        // The limit is one above the largest int32_t because -2147483648 is valid; the check after
        // the loop refuses that magnitude without a minus.
        if (magnitude > 2147483648u) return false;
    }
    if (!negative && magnitude > 2147483647u) return false;
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        // Built by concatenation so that the text is quoted byte for byte.
        throw EError("'" + text + "' is not a valid integer value");
    }
    return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

}  // namespace sys
