// JSON text of the command line's reports.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// A JSON string literal, quotes included, of a byte string. Valid UTF-8 is
// written as it is (escaped where JSON asks); every byte that is not part
// of valid UTF-8 is written as the escape \udcXX, XX its value, the code
// point U+DC80 to U+DCFF that the window maps such a byte to. Reading the
// text back and turning U+DC80..U+DCFF into their bytes again (Python's
// "surrogateescape") gives the original bytes.
std::string JsonString(std::string_view bytes);

// The bytes a JSON string's text stands for, the inverse of JsonString for
// what it writes: U+DC80..U+DCFF become single bytes again. The quotes are
// not part of text. False when text is no JSON string content.
bool JsonStringBytes(std::string_view text, std::string& bytes);

}  // namespace cli
