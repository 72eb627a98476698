// The list file's UTF-8 and the names as this build keeps them (win32::Wide
// and win32::Ansi are the way between those and the system's wide names).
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

std::string_view ListFormOfName(std::string_view name, std::string& buffer) {
    if (IsAscii(name)) return name;
    const std::wstring wide = win32::Wide(name);
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    buffer.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, buffer.data(), length, nullptr, nullptr);
    return buffer;
}

void NamesFromListText(std::string& text) {
    if (IsAscii(text)) return;
    std::wstring wide;
    // Not UTF-8: written by the earlier program, in the ANSI code page.
    if (!WideOf(CP_UTF8, text, wide) && !WideOf(CP_ACP, text, wide)) return;
    std::string names;
    // A character the code page cannot hold comes as '?': no file here has
    // such a name.
    win32::Ansi(wide, names);
    text = std::move(names);
}

}  // namespace sys
