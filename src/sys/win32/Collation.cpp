// Name order on Windows: the system's word sort (the order CompareStringEx
// gives, with hyphens and apostrophes weighing only after everything else),
// as sort keys from LCMapStringEx, so that comparing two keys byte by byte
// is the system's comparison of the names. The invariant locale keeps the
// order the same on every machine.
#include "sys/Collation.h"

#include "sys/win32/Win32.h"

#include <cstring>

namespace sys {

namespace {

// Appends the system's sort key of the ANSI name, its closing 0x00 kept.
void AppendKeyOfName(const std::string& name, std::string& key) {
    thread_local std::wstring wide;
    wide = win32::Wide(name);
    const int length = static_cast<int>(wide.size());
    const int size =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_SORTKEY, wide.c_str(), length, nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return;  // no key: the names' bytes decide
    const size_t start = key.size();
    key.resize(start + static_cast<size_t>(size));
    // The sort key comes back as bytes, whatever the type of the buffer.
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_SORTKEY, wide.c_str(), length,
                    reinterpret_cast<LPWSTR>(key.data() + start), size, nullptr, nullptr, 0);
}

}  // namespace

std::string CollationKey(const std::string& name) {
    std::string key;
    AppendKeyOfName(name, key);
    // Names that collate alike still differ here, so distinct names never
    // compare equal.
    key += name;
    return key;
}

std::string ShortCollationKey(const std::string& name) {
    std::string key;
    AppendKeyOfName(name, key);
    if (key.empty()) key = name;
    return key;
}

int CompareNames(const std::string& a, const std::string& b) {
    const std::string ka = CollationKey(a);
    const std::string kb = CollationKey(b);
    const size_t n = ka.size() < kb.size() ? ka.size() : kb.size();
    const int c = std::memcmp(ka.data(), kb.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (ka.size() == kb.size()) return 0;
    return ka.size() < kb.size() ? -1 : 1;
}

}  // namespace sys
