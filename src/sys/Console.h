// The program's text where a person reads it: the arguments it was given
// and the text it writes to its standard streams, all UTF-8 inside. On
// Windows the arguments are taken from the wide command line and a console
// is written in UTF-16, so that every name shows and comes in whatever the
// console's code page; a file or pipe gets the UTF-8 bytes as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The program's arguments (the program's own name first) as UTF-8: argv
// as it is on Linux; on Windows the wide command line, split as the C
// runtime splits it (CommandLineToArgvW), so that no name is lost to the
// ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether stream (stdout or stderr) is a terminal a person reads: on
// Windows a console (GetConsoleMode answers), never the NUL device.
bool IsTerminal(std::FILE* stream);

// How WriteText writes to stream: UTF-16 to a console (WriteConsoleW), the
// bytes as they are to anything else.
enum class TTextPath { Wide, Bytes };
TTextPath TextPathOf(std::FILE* stream);

// Writes UTF-8 text to stream by the path above; the stream's buffered
// output goes first, so that the order stays.
void WriteText(std::FILE* stream, std::string_view text);

// Asks the terminal of stream to act on escape sequences (on Windows the
// console's virtual-terminal processing, SetConsoleMode); false where it
// will not, and then none may be written to it.
bool EnableTerminalEscapes(std::FILE* stream);

}  // namespace sys
