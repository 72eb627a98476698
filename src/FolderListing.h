// The folder listing both programs share: the files of a folder that match
// a mask, with the properties each row shows, in the file lists' order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TListedFile {
    std::string Name;   // raw bytes, no folder part
    uint32_t Attr = 0;  // attribute word
    int32_t Age = 0;    // packed DOS date and time
    bool Read = true;   // false: the entry whose properties could not be read (name only)
};

// Called now and then with the number of entries looked at so far;
// returning false stops the listing.
using TListingProgress = std::function<bool(size_t done)>;

// Lists the regular files of folder (and symbolic links that lead to one)
// whose names match mask by the Windows mask rules, in name order. Folders,
// FIFOs, sockets, devices and dangling or looping links are skipped. A
// folder that cannot be searched lists nothing, without error.
// A failure to read an entry's properties ends the listing: files then holds
// the entries read before it plus that entry with Read == false, in name
// order, and the error goes on with the file routines' own message.
// Returns false when progress stopped it (files holds what was found).
bool ListFolder(const std::string& folder, const std::string& mask, std::vector<TListedFile>& files,
                const TListingProgress& progress = {});

// Listings of at least this many files are sorted on a second thread while
// progress goes on being called (its answer then no longer counts: the rows
// found are sorted), so the caller's loop keeps turning during the sort.
extern size_t ListingSortAsideFrom;

// The properties text of a row: attribute code, one blank, age text.
std::string PropertiesText(uint32_t attr, int32_t age);
