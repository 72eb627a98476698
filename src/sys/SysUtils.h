// Error type, formatting, the integer rule and path helpers: the small
// non-visual services the program relies on, with their exact texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace sys {

// The program's one error type. what() is the finished message, as shown.
class EError : public std::exception {
public:
    explicit EError(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// printf-style formatting into a byte string ("%s" takes const char*).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Integer rule shared by the list file and the settings file: leading
// blanks (space only), optional sign, decimal digits or a hexadecimal
// marker ("$", "x", "X", "0x", "0X") with one or more hex digits; nothing
// may follow. Decimal must fit a signed 32-bit value; hexadecimal may use
// all 32 bits (taken as signed) and a "-" negates it.
bool TryStrToInt(const std::string& text, int32_t& value);
// As TryStrToInt; fails with "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
// Signed decimal text, "-" ahead of negative values.
std::string IntToStr(int64_t value);

// Path delimiter of this platform.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// True when the last character of text is the path delimiter (a trail byte
// of a multibyte character does not count).
bool EndsWithPathDelimiter(const std::string& text);
// text followed by the delimiter unless it already ends in one; the empty
// text gives the delimiter alone. On Windows a drive alone ("Z:") stays as
// it is: it stands for that drive's current folder, not its root.
std::string IncludeTrailingPathDelimiter(const std::string& text);
// Folder, delimiter unless the folder already ends in one (or is a drive
// alone, as above), then the name. An empty folder gives the root folder.
std::string JoinPath(const std::string& folder, const std::string& name);
// Folder part of a path up to and including its last delimiter ("" if none).
std::string ExtractFilePath(const std::string& path);
// Folder part of a path without a trailing delimiter: "/" for a name in
// the root, "." for a bare name.
std::string ExtractFileDir(const std::string& path);
// Name part of a path after its last delimiter.
std::string ExtractFileName(const std::string& path);
// Full path of a possibly relative path, taken relative to the process's
// current folder; "." and ".." components are resolved textually, links
// are not followed. Never fails.
std::string ExpandFileName(const std::string& path);

// Existence checks that follow symbolic links.
bool FileExists(const std::string& path);       // an existing entry that is not a folder
bool DirectoryExists(const std::string& path);  // an existing folder
// An existing entry that is not a folder, a link taken as itself: a link
// counts even where what it leads to is missing (or a folder), so nothing
// is made through it unasked.
bool EntryExists(const std::string& path);
// Makes a folder (its parent must exist); false with the error set.
bool CreateDir(const std::string& path);

// Asks for large pages behind a big buffer that is about to be filled, so
// that filling it costs few page faults. Only a hint; small buffers are
// left alone.
void AdviseLargePages(const void* data, size_t size);

// Standard input and output carry bytes as they are: no CR LF translation
// (the C runtime's text mode on Windows), so that a list file goes through
// them whole. Nothing to do on Linux.
void SetBinaryStdio();

// Full path of the running program file.
std::string ProgramFileName();

// Error codes are errno values, plus the share-mode conflict below.
inline constexpr int ERROR_SHARING_VIOLATION = 0x10020;
// The code of the last failing call of this layer on this thread.
int GetLastError();
void SetLastError(int code);
// Description of an error code for messages, with trailing blanks, control
// characters and full stops removed.
std::string SysErrorMessage(int code);

// Length of the valid UTF-8 sequence at the start of text (1 to 4), its
// code point in cp; 0 when the bytes there are not one (overlong forms,
// surrogates and values above U+10FFFF are not valid).
size_t Utf8Sequence(std::string_view text, char32_t& cp);
// Appends the UTF-8 form of cp.
void AppendUtf8(std::string& out, char32_t cp);

// A name or path as it is shown where it cannot be edited (the window's
// rows, the command line's text output and messages), as UTF-8: valid
// UTF-8 as it is; each byte that is no part of valid UTF-8 as \xHH (\xFF),
// so that two different names never look alike; a line break, a tab and
// the other control characters as \n, \r, \t or \xHH, so that the whole
// name stays visible on its one line and cannot pass for another line.
std::string DisplayName(std::string_view name);

}  // namespace sys
