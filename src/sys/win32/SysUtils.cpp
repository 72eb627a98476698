// SysUtils' questions to the platform on Windows: the current folder, the
// error texts, existence, the program file; and the Win32 error codes and
// the conversions between UTF-8 and the system's UTF-16 (Win32.h).
#include "sys/win32/Win32.h"

#include "sys/SysUtils.h"
#include "sys/SysUtilsPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace sys {

bool FileExists(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    return (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EntryExists(const std::string& path) {
    // The attributes of a reparse point are its own, not its target's.
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    return (attr & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attr = ::GetFileAttributesW(win32::SysPath(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        win32::SetLastErrorFromWin32();
        return false;
    }
    return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const std::string& path) {
    if (::CreateDirectoryW(win32::SysPath(path).c_str(), nullptr)) return true;
    win32::SetLastErrorFromWin32();
    return false;
}

void SetBinaryStdio() {
    (void)::_setmode(::_fileno(stdin), _O_BINARY);
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
    (void)::_setmode(::_fileno(stderr), _O_BINARY);
}

std::string ProgramFileName() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            win32::SetLastErrorFromWin32();
            return std::string();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string detail::CurrentFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::string("C:\\");
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Utf8(buffer);
        }
        buffer.resize(length);
    }
}

const char* detail::ErrorDescription(int code) { return std::strerror(code); }

// Large pages need a privilege ordinary accounts lack: nothing to ask.
void AdviseLargePages(const void*, size_t) {}

namespace win32 {

int ErrorCode(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kSharingViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTSUP;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
    }
}

void SetLastErrorFromWin32() { sys::SetLastError(ErrorCode(::GetLastError())); }

std::wstring Wide(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            wide += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // The sequence's length and the least value it may stand for
        // (shorter forms of a value are no UTF-8).
        size_t length = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid || cp < least || cp > 0x10FFFF) {
            wide += L'\xFFFD';
            ++i;
            continue;
        }
        // A surrogate's three bytes are the unit itself (WTF-8); a pair of
        // them written so is taken as the pair, as the system gave it.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (cp >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(cp);
        }
        i += length;
    }
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = static_cast<char16_t>(wide[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
            const char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate is written as any other unit of its value.
        AppendUtf8(out, cp);
    }
    return out;
}

namespace {

// The longest path the plain form takes everywhere: CreateDirectory leaves
// room in MAX_PATH for a name of 8.3 below the folder.
constexpr size_t kPlainPathLimit = MAX_PATH - 12;

bool IsDelimiter(wchar_t c) { return c == L'\\' || c == L'/'; }

// A path of a drive's root or a share, which the current folder does not
// change: short, it goes to the system as it is.
bool IsFullPath(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && IsDelimiter(path[2])) return true;
    return path.size() >= 2 && IsDelimiter(path[0]) && IsDelimiter(path[1]);
}

}  // namespace

std::wstring SysPath(const std::string& path) {
    std::wstring wide = Wide(path);
    if (wide.size() < kPlainPathLimit && IsFullPath(wide)) return wide;
    // Already in the system's own form ("\\?\", "\\.\"): as it is.
    if (wide.size() >= 4 && IsDelimiter(wide[0]) && IsDelimiter(wide[1]) && (wide[2] == L'?' || wide[2] == L'.') &&
        IsDelimiter(wide[3]))
        return wide;
    std::wstring full(wide.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return wide;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    // Short enough once full: the plain form, resolved by the system as
    // it is resolved here. A device (NUL, CON) comes back as "\\.\NUL".
    if (full.size() < kPlainPathLimit || full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0)
        return full.size() < kPlainPathLimit ? wide : full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace win32

}  // namespace sys
