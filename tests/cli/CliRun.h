// Running the zorvane-cli program as a script would: arguments in, standard
// output, standard error and exit code out.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct TRun {
    std::string Out;
    std::string Err;
    int Code = -1;
};

// Runs the built program with args (no shell), standard input empty.
TRun RunCli(const std::vector<std::string>& args);

}  // namespace clitest
