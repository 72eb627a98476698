// The platform's part of the name order on Windows: the system's own sort
// keys (LCMapStringEx with LCMAP_SORTKEY, whose byte order is the order
// CompareStringEx gives) in the invariant locale, so that the order is the
// same on every machine; no ICU. Names are bytes in the ANSI code page
// here, so that is the code page they are read in.
#include "sys/RootCollation.h"

#include "sys/win32/Win32.h"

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
    if (text.empty()) return 0;
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                             reinterpret_cast<wchar_t*>(out), capacity);
    return length > 0 ? length : 0;
}

}  // namespace sys::detail
