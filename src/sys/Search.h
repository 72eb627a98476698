// The directory search: the entries of a folder whose names match a mask,
// each with its attribute word, filtered by the attribute mask the way the
// platform's find functions filter them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sys {

// One entry of a directory search.
struct TSearchRec {
    std::string Name;   // the entry's name, raw bytes
    uint32_t Attr = 0;  // its attribute word
};

// Directory search on a pattern: a folder part and a mask with the Windows
// wildcard rules ("*", "?", "*.*" also matching a name without a dot, the
// case of A to Z ignored). Returns every entry, "." and ".." included,
// except those with hidden, system, volume or directory bits that
// attrMask does not hold (0x3F excludes nothing).
class TSearch {
public:
    TSearch();
    TSearch(const TSearch&) = delete;
    TSearch& operator=(const TSearch&) = delete;
    ~TSearch();
    // False when no entry matches or the search cannot start (missing
    // folder, empty mask).
    bool FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec);
    bool FindNext(TSearchRec& rec);
    void FindClose();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace sys
