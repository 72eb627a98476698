// The attribute word as Samba and Wine keep it in an extended attribute
// (user.DOSATTRIB): the text form ("0x" and hex digits) and Samba's binary
// form (versions 4 and 5). Only the bytes: where and how they are kept is
// the platform's part. A value in a form we do not know is never taken
// for a word, and a rewrite keeps what Samba keeps beside the word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sys::detail {

// Samba's binary form in a version that holds the word where we know it.
bool IsSambaBlob(const char* data, size_t size);
// The stored word in the text form ("0x" and hex digits, up to the first
// NUL: Samba's versions 1 to 3 follow it with binary data) or in Samba's
// binary form (versions 4 and 5). False for anything else.
bool ParseStoredWord(const char* data, size_t size, uint32_t& word);
// The value that stores word in place of old (the value there now, empty
// when there is none): old with the word changed where it is Samba's
// binary form, else the text form.
std::string EncodeStoredWord(std::string_view old, uint32_t word);

}  // namespace sys::detail
