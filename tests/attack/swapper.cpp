/* Exchanges pairs of paths with renameat2(RENAME_EXCHANGE), over and over,
 * as a user who can write into a tree would while root works on it.
 *
 *   swapper [-n ROUNDS] [-t SECONDS] A1 B1 [A2 B2 ...]
 *
 * Each step exchanges one pair taken at random, so that the pairs are not
 * all exchanged or all back at the same moment: a program looking at many
 * of them meets some each way, whenever it looks. A round is as many steps
 * as there are pairs. It stops after ROUNDS rounds, after SECONDS seconds,
 * or on SIGTERM/SIGINT, and then exchanges once more each pair exchanged
 * an odd number of times, so every pair is left as it was found. It prints
 * the rounds made and the exchanges that failed. */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static volatile sig_atomic_t stop_asked;

static void on_stop(int sig)
{
    (void)sig;
    stop_asked = 1;
}

/* The system call itself: older C libraries have no wrapper. */
static int exchange(const char *a, const char *b)
{
    return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, (unsigned)RENAME_EXCHANGE);
}

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void usage(void)
{
    fprintf(stderr, "usage: swapper [-n ROUNDS] [-t SECONDS] A1 B1 [A2 B2 ...]\n");
    exit(2);
}

int main(int argc, char **argv)
{
    long long max_rounds = 1000000;
    double limit = 10.0;
    int opt;
    while ((opt = getopt(argc, argv, "n:t:")) != -1) {
        char *end = nullptr;
        switch (opt) {
        case 'n':
            max_rounds = strtoll(optarg, &end, 10);
            if (*end != '\0' || max_rounds < 0)
                usage();
            break;
        case 't':
            limit = strtod(optarg, &end);
            if (*end != '\0' || limit < 0)
                usage();
            break;
        default:
            usage();
        }
    }
    int npaths = argc - optind;
    if (npaths < 2 || npaths % 2 != 0)
        usage();
    char **paths = argv + optind;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    /* Refuse at once what can never work (a missing path, a kernel or file
     * system without the exchange), rather than spin on the error. */
    for (int i = 0; i < npaths; i += 2) {
        if (exchange(paths[i], paths[i + 1]) != 0 || exchange(paths[i], paths[i + 1]) != 0) {
            fprintf(stderr, "swapper: cannot exchange %s and %s: %s\n", paths[i], paths[i + 1],
                    strerror(errno));
            return 1;
        }
    }

    const int npairs = npaths / 2;
    std::vector<unsigned char> odd(static_cast<size_t>(npairs), 0);
    unsigned long long state = static_cast<unsigned long long>(now_seconds() * 1e9) ^
                               (static_cast<unsigned long long>(getpid()) << 32) ^ 0x9e3779b97f4a7c15ULL;
    const double deadline = now_seconds() + limit;
    long long rounds = 0, failed = 0;
    while (!stop_asked && rounds < max_rounds && now_seconds() < deadline) {
        for (int step = 0; step < npairs; ++step) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const int pair = static_cast<int>(state % static_cast<unsigned long long>(npairs));
            if (exchange(paths[2 * pair], paths[2 * pair + 1]) == 0)
                odd[static_cast<size_t>(pair)] ^= 1;
            else
                ++failed;
        }
        ++rounds;
    }
    for (int pair = 0; pair < npairs; ++pair) {
        if (odd[static_cast<size_t>(pair)] && exchange(paths[2 * pair], paths[2 * pair + 1]) != 0) {
            fprintf(stderr, "swapper: cannot put back %s and %s: %s\n", paths[2 * pair], paths[2 * pair + 1],
                    strerror(errno));
            return 1;
        }
    }
    printf("swapper: %lld rounds, %lld exchanges failed\n", rounds, failed);
    return 0;
}
