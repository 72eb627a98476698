// Name order through ICU's root collation, so that the lists sort the same
// whatever the process locale is.

#include "sys/Collation.h"

#include <cstdint>
#include <cstring>
#include <memory>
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

std::string CollationKey(const std::string& name) {
    const icu::Collator* collator = RootCollator();
    if (!collator) return name;  // no collation data: byte order

    // Buffers kept per thread: a listing computes one key per row.
    thread_local std::vector<char16_t> utf16;
    thread_local std::vector<char16_t> stripped;
    thread_local std::vector<uint8_t> keyBuffer(256);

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

    std::string key;
    key.reserve(3 * name.size() + 32);
    AppendSortKey(*collator, stripped.data(), static_cast<int32_t>(stripped.size()), keyBuffer, key);
    const size_t firstSize = key.size();
    key += '\0';
    if (static_cast<int32_t>(stripped.size()) == length) {
        // Nothing was stripped (the usual case): the full key is the same.
        key.append(key, 0, firstSize);
    } else {
        AppendSortKey(*collator, utf16.data(), length, keyBuffer, key);
    }
    key += '\0';
    // Names that collate alike (or hold bytes that are not UTF-8) still
    // differ here, so distinct names never compare equal.
    key += name;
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
