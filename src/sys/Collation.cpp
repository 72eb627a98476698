// Name order through the platform's root collation (RootCollation.h), so
// that the lists sort the same whatever the process locale is.

#include "sys/Collation.h"

#include "sys/RootCollation.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace sys {

namespace {

// Appends where full stands to stripped, the key of the same name with
// hyphens and apostrophes left out, in a form whose byte order among the
// names of one stripped key is the order of their full keys: a mark for
// before, equal or after, then (for before and after) the length of the
// part both share, counted so that the order comes out right, and the
// rest of full. The usual name holds neither character and costs one byte
// here instead of a second copy of its key.
void AppendFullKey(const std::string& stripped, std::string_view full, std::string& out) {
    size_t shared = 0;
    while (shared < full.size() && shared < stripped.size() && full[shared] == stripped[shared]) ++shared;
    if (shared == full.size() && shared == stripped.size()) {
        out += '\x02';
        return;
    }
    // Before stripped: full ends there, or its next byte is smaller.
    const bool before = shared == full.size() ||
                        (shared < stripped.size() &&
                         static_cast<unsigned char>(full[shared]) < static_cast<unsigned char>(stripped[shared]));
    // Of two keys before stripped, the one that shares more with it comes
    // later; of two after it, earlier.
    const auto length = static_cast<uint32_t>(before ? shared : 0xFFFFFFFFu - shared);
    out += before ? '\x01' : '\x03';
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
    out.append(full.substr(shared));
}

// The key of name without the name itself; empty when there is no
// collation data.
bool AppendKeyOfName(const std::string& name, std::string& key) {
    if (!detail::HaveRootCollation()) return false;  // no collation data: byte order

    // Buffers kept per thread: a listing computes one key per row.
    thread_local std::vector<char16_t> utf16;
    thread_local std::vector<char16_t> stripped;
    thread_local std::string full;

    // UTF-16 never needs more units than UTF-8 has bytes.
    utf16.resize(name.size() + 1);
    const int32_t length = detail::Utf8ToUtf16(name, utf16.data(), static_cast<int32_t>(utf16.size()));

    // Hyphens and apostrophes weigh only after everything else.
    stripped.clear();
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = utf16[static_cast<size_t>(i)];
        if (c != u'-' && c != u'\'') stripped.push_back(c);
    }

    key.reserve(key.size() + 2 * name.size() + 16);
    const size_t start = key.size();
    detail::AppendRootSortKey(stripped.data(), static_cast<int32_t>(stripped.size()), key);
    const size_t strippedSize = key.size() - start;
    key += '\0';
    if (static_cast<int32_t>(stripped.size()) == length) {
        // Nothing was stripped (the usual case): the full key is the same.
        key += '\x02';
    } else {
        thread_local std::string strippedKey;
        strippedKey.assign(key, start, strippedSize);
        full.clear();
        detail::AppendRootSortKey(utf16.data(), length, full);
        AppendFullKey(strippedKey, full, key);
    }
    key += '\0';
    return true;
}

}  // namespace

std::string CollationKey(const std::string& name) {
    std::string key;
    AppendKeyOfName(name, key);
    // Names that collate alike (or hold bytes that are not UTF-8) still
    // differ here, so distinct names never compare equal.
    key += name;
    return key;
}

std::string ShortCollationKey(const std::string& name) {
    std::string key;
    if (!AppendKeyOfName(name, key)) key = name;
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
