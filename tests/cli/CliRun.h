// Running the zorvane-cli program as a script would: arguments in, standard
// output, standard error and exit code out.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct TRun {
    std::string Out;
    std::string Err;
    int Code = -1;
};

// How to run it beyond its arguments.
struct TRunHow {
    std::string Input;                 // standard input (empty: nothing)
    std::vector<std::string> Env;      // NAME=VALUE set for the run
    std::vector<std::string> Prefix;   // a program the command runs under (faketime ...), found on PATH
    uid_t Uid = static_cast<uid_t>(-1);  // run as this user (and its group of the same number)
};

// Runs the built program with args (no shell), standard input empty.
TRun RunCli(const std::vector<std::string>& args);
TRun RunCli(const std::vector<std::string>& args, const TRunHow& how);
// ASAN_OPTIONS=... for a run with a library preloaded ahead of
// AddressSanitizer's runtime (faketime): the present options, and the
// order accepted.
std::string AsanAcceptingPreload();

// Runs any program with args (found on PATH), standard input empty.
TRun RunProgram(const std::vector<std::string>& argv);

}  // namespace clitest
