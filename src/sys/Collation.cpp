// Name order through ICU's root collation, so that the lists sort the same
// whatever the process locale is.

#include "sys/Collation.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

namespace sys {

namespace {

// Created once; ICU allows concurrent use of a collator's const methods.
const icu::Collator* RootCollator() {
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::TERTIARY);
        return c;
    }();
    return collator.get();
}

// Appends the collator's sort key of text without its terminating 0x00.
void AppendSortKey(const icu::Collator& collator, const char16_t* text, int32_t length,
                   std::vector<uint8_t>& buffer, std::string& out) {
    int32_t size = collator.getSortKey(text, length, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (size > static_cast<int32_t>(buffer.size())) {
        buffer.resize(static_cast<size_t>(size));
        size = collator.getSortKey(text, length, buffer.data(), size);
    }
    if (size > 0 && buffer[static_cast<size_t>(size) - 1] == 0) --size;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size));
}

}  // namespace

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
    const icu::Collator* collator = RootCollator();
    if (!collator) return false;  // no collation data: byte order

    // Buffers kept per thread: a listing computes one key per row.
    thread_local std::vector<char16_t> utf16;
    thread_local std::vector<char16_t> stripped;
    thread_local std::vector<uint8_t> keyBuffer(256);
    thread_local std::string full;

    // UTF-16 never needs more units than UTF-8 has bytes.
    utf16.resize(name.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, name.data(),
                         static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) length = 0;

    // Hyphens and apostrophes weigh only after everything else.
    stripped.clear();
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = utf16[static_cast<size_t>(i)];
        if (c != u'-' && c != u'\'') stripped.push_back(c);
    }

    key.reserve(key.size() + 2 * name.size() + 16);
    const size_t start = key.size();
    AppendSortKey(*collator, stripped.data(), static_cast<int32_t>(stripped.size()), keyBuffer, key);
    const size_t strippedSize = key.size() - start;
    key += '\0';
    if (static_cast<int32_t>(stripped.size()) == length) {
        // Nothing was stripped (the usual case): the full key is the same.
        key += '\x02';
    } else {
        thread_local std::string strippedKey;
        strippedKey.assign(key, start, strippedSize);
        full.clear();
        AppendSortKey(*collator, utf16.data(), length, keyBuffer, full);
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
