// The settings file on Windows. Writes go through the system's own profile
// function, WritePrivateProfileString, as the maker's other programs write
// the same file: it keeps the file's format, its other sections and lines,
// and its rules for names. Reads take the file as it stands through the
// profile text rules of IniFiles.cpp, which are those of the profile
// functions. What is ours on top: a name or value with a line break is
// refused rather than written raw, and a read-only file is refused for an
// administrator too.
//
// Each key is its own write there, as the other programs' writes are: an
// update of several keys is several writes, not the one replace under a
// lock that the Linux side makes.
#include "sys/ProfileFile.h"

#include "sys/win32/Win32.h"

namespace sys::detail {

namespace {

bool BreaksLine(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

bool IsRefused(const TIniFile::TEdit& edit) {
    return BreaksLine(edit.Section) || (!edit.Erase && (BreaksLine(edit.Key) || BreaksLine(edit.Value)));
}

}  // namespace

std::string ReadProfileFile(const std::string& fileName) {
    HANDLE h = ::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string content;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    }
    ::CloseHandle(h);
    return content;
}

void WriteProfileEdits(const std::string& fileName, const std::vector<TIniFile::TEdit>& edits) {
    // Wine running as root would write a read-only file all the same.
    const DWORD attr = ::GetFileAttributesA(fileName.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        RefuseProfileWrite(fileName);
    bool refused = false;
    for (const TIniFile::TEdit& edit : edits) {
        if (IsRefused(edit)) {
            refused = true;
            continue;
        }
        const BOOL written =
            edit.Erase ? ::WritePrivateProfileStringA(edit.Section.c_str(), nullptr, nullptr, fileName.c_str())
                       : ::WritePrivateProfileStringA(edit.Section.c_str(), edit.Key.c_str(), edit.Value.c_str(),
                                                      fileName.c_str());
        // A file that refuses one key refuses them all: stop at the first.
        if (!written) RefuseProfileWrite(fileName);
    }
    if (refused) RefuseProfileWrite(fileName);
}

}  // namespace sys::detail
