// Applying a file's saved attribute word and age: the one restore step of
// the window and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sys {
class TTimeSetter;
}

// Which saved properties a restore applies.
enum class TRestoreWhat { Both, Attrs, Age };

// Applies savedAttr and/or savedAge to the file at path. The word goes on
// before the age; with Both and a read-only saved word, the word without
// read-only goes on first, then the age, then the whole word, since a
// read-only file refuses a new age. Should the age step fail there, the
// saved word is still put on before the error goes on. Fails with the
// messages of SetAttr and SetAge.
void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what);
// As RestoreFile, within one command that restores many files.
void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what,
                 sys::TTimeSetter& setter);

// One file of a restore: its name in the folder and its saved values (a
// saved age of 0: no record, and the file is skipped).
struct TRestoreEntry {
    std::string Name;
    uint32_t SavedAttr = 0;
    int32_t SavedAge = 0;
};

// Asked before each entry, with its index: false stops the restore there,
// the entry and those after it untouched.
using TRestoreBefore = std::function<bool(size_t index)>;
// Told after each entry that was restored or failed (not a skipped one),
// with the failure's message or nullptr: false stops the restore there.
// Without it, the first failure is raised.
using TRestoreAfter = std::function<bool(size_t index, const std::string* failure)>;

// Restores the entries of folder in their order, each exactly as
// RestoreFile on the folder joined with its name, and skips those without
// a saved age. Returns how many entries were gone through: all of them,
// or those before the one where before or after said stop (that one
// included for after). Without after, fails at the first file that fails,
// with its message, and the files after it are untouched. "Age only" looks
// at, opens and reads the word of many files ahead (where the kernel
// offers io_uring); what happens to each file, and in what order, is
// still that of the one-by-one step.
size_t RestoreFiles(const std::string& folder, const std::vector<TRestoreEntry>& entries, TRestoreWhat what,
                    const TRestoreBefore& before, const TRestoreAfter& after = nullptr);
