// How the "Restore" page sets its rows against the loaded list, so the
// user can judge a restore before and after it: which rows' saved
// properties differ from their current ones, how many of the list's
// records have no file among the rows, and the texts that say so. No
// toolkit here: every window of the program judges its rows alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ExactTime.h"
#include "ListFile.h"
#include "RestoreFile.h"

// A file's properties as a row shows them: its attribute word, and its
// last-write time as an age or, where the time has none, as the time.
struct TShownProperties {
    uint32_t Attr = 0;
    bool HasAge = true;
    int32_t Age = 0;  // packed DOS date and time, local
    TExactTime Time;  // where HasAge is false
};

// Whether the saved properties of a row differ from its current ones as
// the page shows them: the four attribute bits it shows, and the time to
// the two seconds an age keeps, in local time with the given offset (the
// saved exact time where the record has one, as its column shows it).
// Only the properties what restores count. A row without a record (see
// TSavedList::TSaved::HasRecord) never differs. This is the one place
// that decides it.
bool SavedPropertiesDiffer(const TShownProperties& current, const TSavedList::TSaved& saved,
                           int64_t utcOffsetSeconds, TRestoreWhat what = TRestoreWhat::Both);

// How many of list's records (a word and a time, see HasRecord; a record
// that cannot be read counts too) no row finds: rowName(i), i < rows,
// gives each row's name, looked up as the restore looks it up. Records no
// lookup reaches (behind a line without fields, or a later line of a name
// already recorded) do not count.
size_t MissingRecords(const TSavedList& list, size_t rows, const std::function<std::string(size_t)>& rowName);

// What the rows come to against the list, for the page's counter.
struct TRestoreCounts {
    size_t Differing = 0;
    size_t Missing = 0;
};
// The short form the counter adds to its text: "(2 differing, 1 missing)".
std::string CountsText(const TRestoreCounts& counts);
// The same in full sentences, one a line, for its tool tip.
std::string CountsDescription(const TRestoreCounts& counts);
// The line of the restore's message that says how many files it changed.
std::string ChangedFilesText(size_t changed);
