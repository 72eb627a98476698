// Applying a file's saved attribute word and age: the one restore step of
// the window and the command line.
#pragma once

#include <cstdint>
#include <string>

// Which saved properties a restore applies.
enum class TRestoreWhat { Both, Attrs, Age };

// Applies savedAttr and/or savedAge to the file at path. The word goes on
// before the age; with Both and a read-only saved word, the word without
// read-only goes on first, then the age, then the whole word, since a
// read-only file refuses a new age. Should the age step fail there, the
// saved word is still put on before the error goes on. Fails with the
// messages of SetAttr and SetAge.
void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what);
