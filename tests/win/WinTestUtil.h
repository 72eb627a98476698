// What the Windows tests share beside TestUtil.h: paths as the system's
// wide functions take them, made with the system's own conversions (not
// the program's), so that the tests can make and read any name NTFS holds
// at any depth.
#pragma once

#include <string>

namespace testutil {

// The wide form of a UTF-8 path, full and in the "\\?\" form: no length
// limit and no rewriting of the name.
std::wstring LongPath(const std::string& utf8);
// UTF-8 of a wide text, and the wide text of UTF-8 (the system's
// converters; lone surrogates have no form there).
std::string Utf8Of(const std::wstring& wide);
std::wstring WideOf(const std::string& utf8);
// Makes a folder at a path of any length; false where it cannot.
bool MakeFolder(const std::string& utf8);

}  // namespace testutil
