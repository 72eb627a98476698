// Name order of the file lists: a word sort, the same on every machine.
#pragma once

#include <string>

namespace sys {

// A byte key whose memcmp order is the order of names: alphabetical
// without regard to case first (root collation), hyphens and apostrophes
// ignored at first and used only to break ties, then case, then raw bytes.
std::string CollationKey(const std::string& name);
// The key above without the name's own bytes at its end: names that
// collate alike get equal keys, and a sort breaks such ties by the names'
// bytes. About half the size for the usual name.
std::string ShortCollationKey(const std::string& name);
// Compare by the keys above (<0, 0, >0).
int CompareNames(const std::string& a, const std::string& b);
// Whether two names are one on a volume that ignores case (Windows: the
// system's own rule, Linux: Unicode's case folding). A question only: the
// file itself says whether its volume does.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace sys
