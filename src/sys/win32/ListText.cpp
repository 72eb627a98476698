// Names are UTF-8 inside, as in the lists; only a list of the earlier ANSI
// program needs converting.
#include "sys/ListText.h"

#include "sys/win32/Win32.h"

namespace sys {

namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The wide form of bytes in a code page; false where they are not valid in it.
bool WideOf(UINT codePage, std::string_view bytes, std::wstring& wide) {
    const int size = static_cast<int>(bytes.size());
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    return ::MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length) == length;
}

}  // namespace

std::string_view ListFormOfName(std::string_view name, std::string&) { return name; }

void NamesFromListText(std::string& text) {
    if (IsAscii(text)) return;
    std::wstring wide;
    if (WideOf(CP_UTF8, text, wide)) return;
    // Not UTF-8: written by the earlier program, in the ANSI code page.
    if (!WideOf(CP_ACP, text, wide)) return;
    text = win32::Utf8(wide);
}

}  // namespace sys
