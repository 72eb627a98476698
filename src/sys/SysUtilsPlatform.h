// What SysUtils.cpp asks of the platform beyond the declarations of
// SysUtils.h: the process's current folder and an error code's own text.
#pragma once

#include <string>

namespace sys::detail {

// The current folder as a full path; the root when it cannot be had (a
// removed current folder among others).
std::string CurrentFolder();
// The platform's untranslated description of an error code, or nullptr
// when it has none.
const char* ErrorDescription(int code);

}  // namespace sys::detail
