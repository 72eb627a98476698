// A test helper for the interoperability script: reads and sets attribute
// words through the program's own routines.
//   zorvane_attrtool get PATH...      prints each word as 0x and hex digits
//   zorvane_attrtool set WORD PATH... sets the word (0x... or decimal)
//   zorvane_attrtool restore WORD PATH...  puts a saved word back, as a restore does
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileProps.h"
#include "RestoreFile.h"
#include "sys/SysUtils.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s get PATH... | set WORD PATH... | restore WORD PATH...\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "get") {
            for (int i = 2; i < argc; ++i) std::printf("0x%x\n", static_cast<unsigned>(GetAttr(argv[i])));
            return 0;
        }
        if (command == "set" && argc >= 4) {
            const auto word = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
            for (int i = 3; i < argc; ++i) SetAttr(argv[i], word);
            return 0;
        }
        if (command == "restore" && argc >= 4) {
            const auto word = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
            for (int i = 3; i < argc; ++i) RestoreFile(argv[i], word, 0, TRestoreWhat::Attrs);
            return 0;
        }
    } catch (const sys::EError& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
