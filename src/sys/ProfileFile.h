// The settings file's platform part: reading the file whole for a lookup,
// and making a set of edits to it as one replace under the writers' lock.
// The profile text itself (parsing, editing) is IniFiles' own and the same
// everywhere; what the file promises is told in IniFiles.h.
#pragma once

#include <string>
#include <vector>

#include "sys/IniFiles.h"

namespace sys::detail {

// The whole file for lookups; empty when it is missing, is not a regular
// file or cannot be read. Waits, within reason, for a rewrite in place.
std::string ReadProfileFile(const std::string& fileName);
// Makes edits to the file (through EditProfileText) as TIniFile's writes
// promise; raises EIniFileException through RefuseProfileWrite.
void WriteProfileEdits(const std::string& fileName, const std::vector<TIniFile::TEdit>& edits);
// Raises EIniFileException "Unable to write to %s".
[[noreturn]] void RefuseProfileWrite(const std::string& fileName);

}  // namespace sys::detail
