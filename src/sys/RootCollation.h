// The platform's part of the name order: the root (locale-free) collation
// at tertiary strength as sort keys whose byte order is the order of the
// texts, and names taken from UTF-8 to UTF-16 with any invalid bytes as
// U+FFFD. Collation.cpp builds the program's keys on it.
#pragma once

#include <cstdint>
#include <string>

namespace sys::detail {

// False when there is no collation data: names then sort by their bytes.
bool HaveRootCollation();
// Appends the sort key of text (length UTF-16 units) without its
// terminating 0x00. Only where HaveRootCollation.
void AppendRootSortKey(const char16_t* text, int32_t length, std::string& out);
// text as UTF-16 into out (capacity units, at least text.size() + 1); the
// number of units written, 0 when it cannot be converted.
int32_t Utf8ToUtf16(const std::string& text, char16_t* out, int32_t capacity);

}  // namespace sys::detail
