// The program's text on Windows: the arguments from the wide command line,
// and a console written in UTF-16 (WriteConsoleW), which shows every name
// whatever code page the console has; files and pipes get UTF-8.
#include "sys/Console.h"

#include "sys/win32/Win32.h"

#include <io.h>
#include <shellapi.h>

namespace sys {

namespace {

HANDLE HandleOfStream(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// A console answers GetConsoleMode; a file, a pipe and NUL do not (the C
// runtime's isatty says yes to NUL, a character device).
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(win32::Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

bool IsTerminal(std::FILE* stream) { return IsConsole(HandleOfStream(stream)); }

TTextPath TextPathOf(std::FILE* stream) { return IsTerminal(stream) ? TTextPath::Wide : TTextPath::Bytes; }

void WriteText(std::FILE* stream, std::string_view text) {
    if (TextPathOf(stream) == TTextPath::Bytes) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const HANDLE console = HandleOfStream(stream);
    // A console takes "\n" as the line break; no CR to add.
    const std::wstring wide = win32::Wide(text);
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        // Some consoles take no more than about 32 KiB a call.
        DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (piece < left && at[piece - 1] >= 0xD800 && at[piece - 1] <= 0xDBFF) --piece;  // a pair stays whole
        DWORD written = 0;
        if (!::WriteConsoleW(console, at, piece, &written, nullptr) || written == 0) return;
        at += written;
        left -= written;
    }
}

bool EnableTerminalEscapes(std::FILE* stream) {
    const HANDLE console = HandleOfStream(stream);
    DWORD mode = 0;
    if (!IsConsole(console) || !::GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace sys
