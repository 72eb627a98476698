// The platform's part of the name order on Windows: the system's own sort
// keys (LCMapStringEx with LCMAP_SORTKEY, whose byte order is the order
// CompareStringEx gives) in the invariant locale, so that the order is the
// same on every machine; no ICU. Names are UTF-8 here as everywhere.
#include "sys/RootCollation.h"

#include "sys/win32/Win32.h"

#include <algorithm>

namespace sys::detail {

bool HaveRootCollation() { return true; }

void AppendRootSortKey(const char16_t* text, int32_t length, std::string& out) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_SORTKEY, wide, length, nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(size));
    // The sort key comes back as bytes, whatever the type of the buffer.
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_SORTKEY, wide, length, reinterpret_cast<LPWSTR>(out.data() + start),
                    size, nullptr, nullptr, 0);
    if (out.size() > start && out.back() == '\0') out.pop_back();
}

int32_t Utf8ToUtf16(const std::string& text, char16_t* out, int32_t capacity) {
    const std::wstring wide = win32::Wide(text);
    if (wide.size() > static_cast<size_t>(capacity)) return 0;
    std::copy(wide.begin(), wide.end(), reinterpret_cast<wchar_t*>(out));
    return static_cast<int32_t>(wide.size());
}

}  // namespace sys::detail

namespace sys {

// The file system's own rule: NTFS compares names by their upper case
// (the volume's table), which CompareStringOrdinal's ignoring of case is.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::wstring wa = win32::Wide(a);
    const std::wstring wb = win32::Wide(b);
    return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace sys
