// What a path names, for the checks that refuse anything but a regular
// file before a list file is read or replaced, and whether two paths name
// one file. Links are followed.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

class TFileHandle;

enum class TEntryKind : uint8_t { Missing, Regular, Folder, Device, Fifo, Socket, Other };

// The kind of entry at path; Missing when it cannot be looked at, with
// GetLastError telling why (ENOENT: it is not there).
TEntryKind EntryKind(const std::string& path);
// The kind of what an open handle holds; Missing when it cannot be told.
TEntryKind EntryKind(const TFileHandle& file);
// True when both paths exist and name the same file.
bool SameFile(const std::string& a, const std::string& b);
// True when the folder at path can be listed; else false with error (an
// errno value) telling why.
bool FolderListable(const std::string& path, int& error);

}  // namespace sys
