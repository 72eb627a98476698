// The program's text on Linux: the arguments and the standard streams are
// bytes, which a terminal reads as the UTF-8 they are.
#include "sys/Console.h"

#include <unistd.h>

namespace sys {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

TTextPath TextPathOf(std::FILE*) { return TTextPath::Bytes; }

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

bool EnableTerminalEscapes(std::FILE* stream) { return IsTerminal(stream); }

}  // namespace sys
