// io_uring: many system calls in one submission, where the kernel offers
// it. A ring of our own that runs one operation for each of many items and
// says when it failed, so that the items left over are done one by one;
// whether io_uring may be used at all.
#pragma once

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <liburing.h>
#include <sys/stat.h>

namespace sys::detail {

// True when io_uring is not to be used (ZORVANE_NO_IO_URING=1 in the
// environment).
bool IoUringTurnedOff();

// What stat gives, from what statx gave.
void StatFromStatx(const struct statx& x, struct stat& st);

// A submission ring of our own. Never used by two threads at once.
class TRing {
public:
    TRing() = default;
    TRing(const TRing&) = delete;
    TRing& operator=(const TRing&) = delete;
    ~TRing() { Stop(); }

    // False where the kernel lacks io_uring, has it turned off
    // (io_uring_disabled), a filter refuses it (containers) or one of ops
    // is not offered.
    bool Start(unsigned entries, std::initializer_list<int> ops) {
        Stop();
        if (::io_uring_queue_init(entries, &FRing, 0) != 0) return false;
        struct io_uring_probe* probe = ::io_uring_get_probe_ring(&FRing);
        bool all = probe != nullptr;
        for (int op : ops) all = all && ::io_uring_opcode_supported(probe, op);
        if (probe) ::io_uring_free_probe(probe);
        if (!all) {
            ::io_uring_queue_exit(&FRing);
            return false;
        }
        FEntries = entries;
        return true;
    }

    void Stop() {
        if (FEntries == 0) return;
        ::io_uring_queue_exit(&FRing);
        FEntries = 0;
    }

    bool Started() const { return FEntries != 0; }

    // Runs one operation for each of count items through the ring, as many
    // in one submission as it holds. prep fills the entry of item i; done
    // gets its result. False when the ring failed: the items whose result
    // did not come are left as they were (their step is made in its turn).
    template <typename TPrep, typename TDone>
    bool Run(size_t count, TPrep prep, TDone done) {
        size_t next = 0;
        while (next < count) {
            unsigned queued = 0;
            while (next < count && queued < FEntries) {
                struct io_uring_sqe* sqe = ::io_uring_get_sqe(&FRing);
                if (!sqe) break;
                prep(next, sqe);
                ::io_uring_sqe_set_data64(sqe, next);
                ++next;
                ++queued;
            }
            if (queued == 0) return false;
            int submitted;
            do {
                submitted = ::io_uring_submit_and_wait(&FRing, queued);
            } while (submitted == -EINTR);
            if (submitted < 0) return false;
            for (unsigned got = 0; got < queued;) {
                struct io_uring_cqe* cqe = nullptr;
                const int r = ::io_uring_wait_cqe(&FRing, &cqe);
                if (r == -EINTR) continue;
                if (r < 0) return false;
                done(static_cast<size_t>(::io_uring_cqe_get_data64(cqe)), cqe->res);
                ::io_uring_cqe_seen(&FRing, cqe);
                ++got;
            }
        }
        return true;
    }

private:
    struct io_uring FRing {};
    unsigned FEntries = 0;
};

}  // namespace sys::detail
