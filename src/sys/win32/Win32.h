// What the Windows side of the platform layer shares: windows.h brought in
// after our own headers (it defines macros over several of our names), the
// Win32 error codes told as this layer's codes, and the conversions between
// the ANSI code page that names are kept in and the names the system holds.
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
inline constexpr int kNameNotInCodePage = ERROR_NAME_NOT_IN_CODE_PAGE;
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

// The wide form of ANSI bytes, as the ANSI functions would take them.
std::wstring Wide(std::string_view ansi);
// The ANSI bytes of a wide name; false (and '?' in out where a character
// is missing) when the code page cannot hold it.
bool Ansi(std::wstring_view wide, std::string& out);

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
inline FileTime FileTimeOf(const TExactTime& time) {
    return FileTime{time.Seconds * 10'000'000 + kEpochTicks + time.Nanoseconds / 100};
}

}  // namespace sys::win32
