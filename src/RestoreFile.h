// Applying a file's saved attribute word and age: the one restore step of
// the window and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ExactTime.h"

namespace sys {
class TFolderHandle;
class TTimeSetter;
}

// Which saved properties a restore applies.
enum class TRestoreWhat { Both, Attrs, Age };

// Whose rules set a time.
//   Window: as the platform's exclusive write open allows: refused on a
//           read-only file (also for root) and on a file another open of
//           ours holds; "Attributes and Age" with a read-only saved word
//           puts the word on without read-only first, then the age, then
//           the whole word.
//   Owner:  the command line's: the time is set as the file's owner may
//           (read-only or not, as touch does), in one call, and before the
//           word.
enum class TRestoreRules : uint8_t { Window, Owner };

// One file of a restore: its name in the folder and its saved values.
struct TRestoreEntry {
    TRestoreEntry() = default;
    TRestoreEntry(std::string name, uint32_t savedAttr, int32_t savedAge)
        : Name(std::move(name)), SavedAttr(savedAttr), SavedAge(savedAge) {}

    std::string Name;
    uint32_t SavedAttr = 0;
    int32_t SavedAge = 0;
    bool HasTime = false;  // the list's exact time, set in place of the age
    TExactTime SavedTime;
    // The word and mode the file had, where the caller read them just
    // before (else they are read when needed).
    bool HaveBefore = false;
    uint32_t BeforeAttr = 0;
    uint32_t BeforeMode = 0;
    // The caller found the file's time the same as the saved one (at the
    // step its volume keeps, SameTimeAt): with both properties only the
    // word is set.
    bool TimeSame = false;

    // A saved age of 0 and no exact time: no record, and the file is skipped.
    bool HasRecord() const { return SavedAge != 0 || HasTime; }
};

// Applies the saved properties of entry to the file at path. A file whose
// time already is the saved one at the step its volume keeps (SameTimeAt)
// does not have it set again; with both properties, only its word is set. A word the
// file already reads as is not written (so no word is stored on a file
// that had none), and a word it reads as with no word stored (archive,
// hidden for a name beginning with ".", read-only from the mode) is put
// back by removing the stored word. When a step fails, the file's word and permission bits
// are put back as they were before (as far as they can be) and the first
// failure is raised. Fails with the messages of SetAttr and SetAge.
void RestoreFile(const std::string& path, const TRestoreEntry& entry, TRestoreWhat what, sys::TTimeSetter& setter,
                 TRestoreRules rules = TRestoreRules::Window);
// RestoreFile of a saved word and age by the window's rules.
void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what);

// Asked before each entry, with its index: false stops the restore there,
// the entry and those after it untouched.
using TRestoreBefore = std::function<bool(size_t index)>;
// Told after each entry that was restored or failed (not a skipped one),
// with the failure's message or nullptr: false stops the restore there.
// Without it, the first failure is raised.
using TRestoreAfter = std::function<bool(size_t index, const std::string* failure)>;

// Restores the entries of folder in their order, each exactly as
// RestoreFile on the folder joined with its name, and skips those without
// a record. Returns how many entries were gone through: all of them, or
// those before the one where before or after said stop (that one included
// for after). Without after, fails at the first file that fails, with its
// message, and the files after it are untouched. "Age only" by the
// window's rules looks at, opens and reads the word of many files ahead
// (where the kernel offers io_uring); what happens to each file, and in
// what order, is still that of the one-by-one step.
//
// Every file is reached through a handle on the folder and held as itself,
// never through a link: an entry that is a link when its turn comes (one
// swapped in since the listing, say) fails with "\"…\" is a symbolic link:
// not followed." and nothing is changed through it.
//
// timeStep: the step the folder's volume keeps times in, where the caller
// has it already (else asked once here): a file whose time is the same at
// that step is not set again.
size_t RestoreFiles(const std::string& folder, const std::vector<TRestoreEntry>& entries, TRestoreWhat what,
                    const TRestoreBefore& before, const TRestoreAfter& after = nullptr,
                    TRestoreRules rules = TRestoreRules::Window, const int64_t* timeStep = nullptr);
// As above, in a folder already held (a walk of a tree holds each folder
// it enters, so that no folder swapped for a link is ever entered).
size_t RestoreFiles(const sys::TFolderHandle& folder, const std::vector<TRestoreEntry>& entries, TRestoreWhat what,
                    const TRestoreBefore& before, const TRestoreAfter& after = nullptr,
                    TRestoreRules rules = TRestoreRules::Window, const int64_t* timeStep = nullptr);
