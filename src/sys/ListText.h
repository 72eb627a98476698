// Names as list files hold them: UTF-8 on every system, so that a list
// saved on one system reads on the other. Both builds keep names in UTF-8
// too; a list of the earlier ANSI Windows program is converted here, at the
// list file, and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The UTF-8 form of a name as the program keeps it: name itself where that
// is the form (Linux, and any ASCII name), else the converted name, made in
// buffer.
std::string_view ListFormOfName(std::string_view name, std::string& buffer);

// The text of a list file, its names turned into the form the program
// keeps them in. A text that is valid UTF-8 is read as UTF-8; one that is
// not (a list of the earlier ANSI program) is read in the ANSI code page
// on Windows. On Linux the bytes are kept as they are.
void NamesFromListText(std::string& text);

}  // namespace sys
