// What the Windows side of the platform layer shares: windows.h brought in
// after our own headers (it defines macros over several of our names), the
// Win32 error codes told as this layer's codes, and the conversions between
// the UTF-8 that names are kept in and the UTF-16 the system's wide
// functions take: names are converted there and nowhere else.
#pragma once

#include "sys/DateTime.h"
#include "sys/SysUtils.h"

#include <string>
#include <string_view>

namespace sys {
struct TFileState;
}

namespace sys::win32 {
// Taken before windows.h, whose macros of the same names are Win32's codes.
inline constexpr int kSharingViolation = ERROR_SHARING_VIOLATION;
}  // namespace sys::win32

#include <windows.h>

// Our functions of these names are not the ANSI/wide macros.
#undef GetFileAttributes
#undef SetFileAttributes
#undef ReplaceFile

namespace sys::win32 {

// This layer's code (an errno value, or one of ours) for a Win32 error.
int ErrorCode(DWORD error);
// Sets this layer's last error from the thread's Win32 error.
void SetLastErrorFromWin32();

// The one pair of conversions between our UTF-8 and the system's UTF-16.
// NTFS holds any 16-bit units in a name, lone surrogates too: such a unit
// goes through as the three bytes UTF-8 would give it (WTF-8), so that
// every name the system gives comes back to it as it was. Bytes that are
// no part of such a sequence (a list written elsewhere) come in as U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A path as the wide file functions take it: its wide form, and where its
// full path is too long for that (MAX_PATH, with the room a folder needs
// for a name of 8.3 in it) the "\\?\" form of the full path, which the
// system takes up to 32767 units long without the length limit or any
// rewriting of its own.
std::wstring SysPath(const std::string& path);

// A handle kept where this layer keeps a descriptor (an int): Windows keeps
// handles within 32 bits so that they may be passed that way, and the
// invalid handle is -1 there too. The C runtime's descriptors are not used,
// since making one of a handle reads the file and changes its access time.
inline int DescriptorOf(HANDLE handle) { return HandleToLong(handle); }
inline HANDLE HandleOf(int fd) { return LongToHandle(fd); }

// The state of the file at path from its attribute data, links followed
// (FolderScan.cpp).
void ReadFileState(const std::string& path, TFileState& state);

inline FileTime FromFiletime(const FILETIME& ft) {
    return FileTime{static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime)};
}
inline FILETIME ToFiletime(const FileTime& time) {
    const auto ticks = static_cast<uint64_t>(time.Ticks);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// FILETIME ticks (100 ns since 1601) and exact times (UTC seconds since
// 1970 and nanoseconds): the nanoseconds of a FILETIME end in 00, and an
// exact time's last two digits are dropped on the way in.
inline constexpr int64_t kEpochTicks = 116444736000000000LL;
inline TExactTime ExactOf(const FileTime& time) {
    const int64_t since = time.Ticks - kEpochTicks;
    int64_t seconds = since / 10'000'000;
    int64_t rest = since % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --seconds;
    }
    return TExactTime{seconds, static_cast<uint32_t>(rest * 100)};
}
// A time beyond what the ticks hold gives -1, which no file takes.
inline FileTime FileTimeOf(const TExactTime& time) {
    int64_t ticks = 0;
    if (__builtin_mul_overflow(time.Seconds, int64_t{10'000'000}, &ticks) ||
        __builtin_add_overflow(ticks, kEpochTicks + time.Nanoseconds / 100, &ticks))
        return FileTime{-1};
    return FileTime{ticks};
}
// Whether SetFileTime takes the time as a time: 0 (1601-01-01 00:00:00)
// means "leave it as it is" there, and an earlier one has no FILETIME.
inline bool Settable(const FileTime& time) { return time.Ticks > 0; }

}  // namespace sys::win32
