// The folder listing both programs share: the files of a folder that match
// a mask, with the properties each row shows, in the file lists' order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ExactTime.h"

struct TListedFile {
    TListedFile() = default;
    explicit TListedFile(std::string name, uint32_t attr = 0, int32_t age = 0, bool read = true)
        : Name(std::move(name)), Attr(attr), Age(age), Read(read) {}

    std::string Name;   // raw bytes, no folder part
    uint32_t Attr = 0;  // attribute word
    int32_t Age = 0;    // packed DOS date and time
    bool Read = true;   // false: the entry whose properties could not be read (name only)
    bool HasAge = true; // false: a time outside the DOS range; Age is 0
    uint32_t Mode = 0;  // type and permission bits
    TExactTime Time;    // the last-write time
    bool OddWord = false;  // a stored word in no form we know, read as the default
};

// An entry a listing that goes on could not read, and why.
struct TListingFailure {
    std::string Name;
    std::string Message;
};

// Called now and then with the number of entries looked at so far;
// returning false stops the listing.
using TListingProgress = std::function<bool(size_t done)>;

// Lists the regular files of folder (and symbolic links that lead to one)
// whose names match mask by the Windows mask rules, in name order. Folders,
// FIFOs, sockets, devices and dangling or looping links are skipped. A
// folder that cannot be searched lists nothing, without error.
// A file whose time has no DOS age (before 1980 or after 2107 in local
// time) is no failure: it is listed with HasAge == false and its exact time.
// A failure to read an entry's properties ends the listing: files then holds
// the entries read before it plus that entry with Read == false, in name
// order, and the error goes on with the file routines' own message.
// Returns false when progress stopped it (files holds what was found).
//
// With failures given, the listing goes on instead: an entry that cannot
// be read is listed with Read == false and its failure added to failures
// (in the folder's order).
bool ListFolder(const std::string& folder, const std::string& mask, std::vector<TListedFile>& files,
                const TListingProgress& progress = {}, std::vector<TListingFailure>* failures = nullptr);

// Listings of at least this many files are sorted on a second thread while
// progress goes on being called (its answer then no longer counts: the rows
// found are sorted), so the caller's loop keeps turning during the sort.
extern size_t ListingSortAsideFrom;

// The properties text of a row: attribute code, one blank, age text.
std::string PropertiesText(uint32_t attr, int32_t age);
// The properties text of a file: as PropertiesText, with the age text of
// its exact time in today's offset (also where the time has no age).
std::string FilePropertiesText(const TListedFile& file, int64_t utcOffsetSeconds);
// The same of a word and a time.
std::string TimePropertiesText(uint32_t attr, const TExactTime& time, int64_t utcOffsetSeconds);
