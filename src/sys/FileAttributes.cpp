// What the attribute word means, on every platform.
#include "sys/FileAttributes.h"

namespace sys {

// Words the refusal from the read-only, hidden and system bits, ignoring all others. Marks are
// collected first so the last can be joined with "and": all three give "read-only, hidden and
// system".
std::string ReplaceRefusal(uint32_t attributes) {
    const char* marks[3];
    int count = 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) marks[count++] = "read-only";
    if (attributes & FILE_ATTRIBUTE_HIDDEN) marks[count++] = "hidden";
    if (attributes & FILE_ATTRIBUTE_SYSTEM) marks[count++] = "system";
    if (count == 0) return std::string();
    std::string text = "Access is denied: the file is marked ";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " and " : ", ";
        text += marks[i];
    }
    return text;
}

}  // namespace sys
