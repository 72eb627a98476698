// The settings file on Windows, through the system's own profile functions
// (GetPrivateProfileString, WritePrivateProfileString), which the maker's
// other programs use on the same file: they keep its format, its other
// sections and lines, and their names' rules themselves. What is ours on
// top: a name or value with a line break is refused rather than written
// raw, and a refused write raises "Unable to write to %s".
//
// Each key is its own write there, as the other programs' writes are: an
// update of several keys is several writes, not the one replace our own
// profile layer makes elsewhere.
#include "sys/IniFiles.h"

#include "sys/win32/Win32.h"

#include <algorithm>

namespace sys {

namespace {

// The profile functions hand back at most this many bytes of a value.
constexpr size_t MaxValueLength = 2047;

bool BreaksLine(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

bool IsRefused(const TIniFile::TEdit& edit) {
    return BreaksLine(edit.Section) || (!edit.Erase && (BreaksLine(edit.Key) || BreaksLine(edit.Value)));
}

[[noreturn]] void Refuse(const std::string& fileName) {
    throw EIniFileException(Format("Unable to write to %s", fileName.c_str()));
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    char buffer[MaxValueLength + 1];
    const std::string cutDefault = defaultValue.substr(0, MaxValueLength);
    const DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), cutDefault.c_str(), buffer,
                                                    sizeof buffer, FFileName.c_str());
    return std::string(buffer, std::min<size_t>(length, MaxValueLength));
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    int32_t value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TEdit edit{section, key, value, false};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::EraseSection(const std::string& section) {
    TEdit edit{section, "", "", true};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::BeginUpdate() {
    FUpdating = true;
    FPending.clear();
}

void TIniFile::EndUpdate() {
    FUpdating = false;
    std::vector<TEdit> edits;
    edits.swap(FPending);
    if (!edits.empty()) Apply(edits);
}

void TIniFile::Apply(const std::vector<TEdit>& edits) {
    // A read-only file is refused, for an administrator too: Wine running
    // as root would write it all the same.
    const DWORD attr = ::GetFileAttributesA(FFileName.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        Refuse(FFileName);
    bool refused = false;
    for (const TEdit& edit : edits) {
        if (IsRefused(edit)) {
            refused = true;
            continue;
        }
        const BOOL written =
            edit.Erase ? ::WritePrivateProfileStringA(edit.Section.c_str(), nullptr, nullptr, FFileName.c_str())
                       : ::WritePrivateProfileStringA(edit.Section.c_str(), edit.Key.c_str(), edit.Value.c_str(),
                                                      FFileName.c_str());
        // A file that refuses one key refuses them all: stop at the first.
        if (!written) Refuse(FFileName);
    }
    if (refused) Refuse(FFileName);
}

}  // namespace sys
