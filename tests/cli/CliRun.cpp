/*
 * Runs a program as a child process and collects its output, error text and exit code. RunCli and
 * RunProgram prepare the arguments, and Run does the rest in a fixed order: fork, feed the input,
 * drain both outputs, reap the child. Failing to make a pipe or to fork throws, whereas a failure
 * in the child before the program starts shows up as exit code 126 or 127.
 */
#include "CliRun.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

TRun Run(std::vector<std::string> argv, const TRunHow& how)
{
    int out[2];
    int err[2];
    int in[2];
    // Close-on-exec keeps the spare pipe ends out of the program; if it inherited the write end of
    // its own input, it would never see end of file. The copies dup2 makes on 0, 1 and 2 don't
    // carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const std::string& pair : how.Env) ::putenv(const_cast<char*>(pair.c_str()));
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (how.Uid != static_cast<uid_t>(-1) && (::setgid(how.Uid) != 0 || ::setuid(how.Uid) != 0)) ::_exit(126);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    // The input is small in tests: written whole before the output is read.
    for (size_t at = 0; at < how.Input.size();) {
        const ssize_t n = ::write(in[1], how.Input.data() + at, how.Input.size() - at);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) at += static_cast<size_t>(n);
    }
    ::close(in[1]);
    TRun run;
    // Both outputs are watched together, because a child blocked on a full error pipe would never
    // finish the output being waited for.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Out, &run.Err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream is ignored while the
                // other drains.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as a shell does: signal 11 gives 139.
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

TRun RunCli(const std::vector<std::string>& args)
{
    return RunCli(args, TRunHow());
}

TRun RunCli(const std::vector<std::string>& args, const TRunHow& how)
{
    std::vector<std::string> argv = how.Prefix;
    argv.push_back(ZORVANE_CLI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    if (how.Prefix.empty()) return Run(argv, how);
    // A program run under another (faketime) gets a library preloaded
    // ahead of AddressSanitizer's runtime, which it then accepts.
    TRunHow preloaded = how;
    preloaded.Env.push_back(AsanAcceptingPreload());
    return Run(argv, preloaded);
}

std::string AsanAcceptingPreload()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string value = "ASAN_OPTIONS=";
    // Options already set are kept in front: detect_leaks=0 gives
    // ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0.
    if (options && *options) value += std::string(options) + ":";
    return value + "verify_asan_link_order=0";
}

TRun RunProgram(const std::vector<std::string>& argv)
{
    return Run(argv, TRunHow());
}

}  // namespace clitest
