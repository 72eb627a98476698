// The forms the attribute word takes in the user.DOSATTRIB extended
// attribute, as Samba and Wine write and read them.
#include "sys/StoredWord.h"

#include <cstdio>
#include <cstring>

namespace sys::detail {

namespace {

// Samba's binary form: a NUL byte, the version as 16 bits at byte 2, then
// (versions 4 and 5) the valid-field flags at byte 8 and the word at byte
// 12, all little-endian; what follows (the creation time among it) is
// Samba's own.
constexpr size_t BlobFlagsAt = 8;
constexpr size_t BlobWordAt = 12;
constexpr size_t BlobMinSize = 16;
constexpr uint32_t BlobWordValid = 0x1;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t ReadLE(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void WriteLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Samba's binary form in a version that holds the word where we know it.
bool IsSambaBlob(const char* data, size_t size) {
    if (size < BlobMinSize || data[0] != '\0') return false;
    const uint32_t version = ReadLE(reinterpret_cast<const unsigned char*>(data) + 2, 2);
    return version == 4 || version == 5;
}

// The stored word in the text form ("0x" and hex digits, up to the first
// NUL: Samba's versions 1 to 3 follow it with binary data) or in Samba's
// binary form (versions 4 and 5).
bool ParseStoredWord(const char* data, size_t size, uint32_t& word) {
    if (size == 0) return false;
    if (data[0] == '\0') {
        if (!IsSambaBlob(data, size)) return false;
        word = ReadLE(reinterpret_cast<const unsigned char*>(data) + BlobWordAt, 4);
        return true;
    }
    if (const void* nul = std::memchr(data, '\0', size)) size = static_cast<size_t>(static_cast<const char*>(nul) - data);
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X') || size - 2 > 8) return false;
    uint32_t value = 0;
    for (size_t i = 2; i < size; ++i) {
        const int d = HexDigit(data[i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    word = value;
    return true;
}

std::string EncodeStoredWord(std::string_view old, uint32_t word) {
    std::string value;
    // Samba's binary form keeps everything but the word (the creation time
    // among it); elsewhere the text form.
    if (IsSambaBlob(old.data(), old.size())) {
        value = old;
        WriteLE32(value.data() + BlobWordAt, word);
        const auto* flags = reinterpret_cast<const unsigned char*>(value.data()) + BlobFlagsAt;
        WriteLE32(value.data() + BlobFlagsAt, ReadLE(flags, 4) | BlobWordValid);
    } else {
        char text[16];
        const int len = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(word));
        value.assign(text, static_cast<size_t>(len));
    }
    return value;
}

}  // namespace sys::detail
