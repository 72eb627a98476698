// The root collation through ICU, the same on every machine whatever the
// process locale is.
#include "sys/RootCollation.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

namespace sys::detail {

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

bool HaveRootCollation() { return RootCollator() != nullptr; }

void AppendRootSortKey(const char16_t* text, int32_t length, std::string& out) {
    // Kept per thread: a listing computes one key per row.
    thread_local std::vector<uint8_t> keyBuffer(256);
    AppendSortKey(*RootCollator(), text, length, keyBuffer, out);
}

int32_t Utf8ToUtf16(const std::string& text, char16_t* out, int32_t capacity) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    return U_FAILURE(status) ? 0 : length;
}

}  // namespace sys::detail

namespace sys {

// Unicode's full case folding, as a volume that ignores case folds names
// (ext4's casefold, a share).
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::vector<char16_t> wa(a.size() + 1);
    std::vector<char16_t> wb(b.size() + 1);
    const int32_t la = detail::Utf8ToUtf16(a, wa.data(), static_cast<int32_t>(wa.size()));
    const int32_t lb = detail::Utf8ToUtf16(b, wb.data(), static_cast<int32_t>(wb.size()));
    if ((la == 0 && !a.empty()) || (lb == 0 && !b.empty())) return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = u_strCaseCompare(wa.data(), la, wb.data(), lb, U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

}  // namespace sys
