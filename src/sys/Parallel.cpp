/*
 * Splits a range of items between the caller and one lasting helper thread, and runs a long job on
 * its own thread while the caller takes turns. A run is published under FLock by raising FRun;
 * both threads then draw pieces from the atomic FNext until it reaches FCount. Run waits for
 * FHelperBusy to clear before returning, because the helper works through a pointer to the
 * caller's function. Runs on one object must not overlap, as they share these fields.
 */
#include "sys/Parallel.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace sys {

TWorkShare::~TWorkShare()
{
    if (!FHelper.joinable()) return;
    {
        // Set under the lock, so the helper cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FHelper.join();
}

bool TWorkShare::StartHelper()
{
    if (FHelper.joinable()) return true;
    if (FNoHelper) return false;
    if (std::thread::hardware_concurrency() < 2) {
        FNoHelper = true;
        return false;
    }
    try {
        FHelper = std::thread([this] { HelperLoop(); });
    } catch (const std::system_error&) {
        FNoHelper = true;  // no thread to be had: the caller does it all
        return false;
    }
    return true;
}

void TWorkShare::Take(const TWork& work, std::exception_ptr& failure)
{
    try {
        for (;;) {
            // With 10 items in pieces of 4, the calls get 0 to 4, 4 to 8 and 8 to 10.
            const size_t first = FNext.fetch_add(FPiece, std::memory_order_relaxed);
            if (first >= FCount) return;
            work(first, std::min(first + FPiece, FCount));
        }
    } catch (...) {
        failure = std::current_exception();
        FNext.store(FCount, std::memory_order_relaxed);  // nothing more is handed out
    }
}

void TWorkShare::HelperLoop()
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // Comparing run numbers also catches a run announced before the helper got here, and
        // ignores spurious wakeups.
        FWake.wait(lock, [&] { return FStop || FRun != seen; });
        if (FStop) return;
        seen = FRun;
        const TWork* work = FWork;
        lock.unlock();
        std::exception_ptr failure;
        Take(*work, failure);
        lock.lock();
        FHelperFailure = failure;
        FHelperBusy = false;
        FDone.notify_one();
    }
}

void TWorkShare::Run(size_t count, size_t piece, size_t helperFrom, const TWork& work)
{
    // Written without the lock: the helper is idle between runs and reads these only after seeing
    // the new FRun under FLock.
    FCount = count;
    FPiece = std::max<size_t>(piece, 1);
    FNext.store(0, std::memory_order_relaxed);
    bool helped = false;
    if (count >= helperFrom && count > FPiece && StartHelper()) {
        std::lock_guard<std::mutex> lock(FLock);
        FWork = &work;
        FHelperFailure = nullptr;
        FHelperBusy = true;
        ++FRun;
        helped = true;
    }
    if (helped) FWake.notify_one();
    std::exception_ptr failure;
    Take(work, failure);
    if (helped) {
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, [this] { return !FHelperBusy; });
        FWork = nullptr;
        // When both threads fail, the caller's own exception is the one thrown.
        if (!failure) failure = FHelperFailure;
    }
    if (failure) std::rethrow_exception(failure);
}

bool RunBeside(const std::function<void()>& work, const std::function<bool()>& turn, int everyMs)
{
    if (!turn) {
        work();
        return true;
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error&) {
        work();
        return turn();
    }
    bool answer = true;
    std::exception_ptr turnFailure;  // the worker is waited for all the same
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished.wait_for(hold, std::chrono::milliseconds(everyMs), [&] { return done; })) {
            // Released during turn, so the worker can set done meanwhile.
            hold.unlock();
            // After turn has thrown it is not called again, but the wait goes on, since the worker
            // uses this frame's locals.
            if (!turnFailure) {
                try {
                    if (!turn()) answer = false;
                } catch (...) {
                    turnFailure = std::current_exception();
                }
            }
            hold.lock();
        }
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    if (turnFailure) std::rethrow_exception(turnFailure);
    return answer;
}

}  // namespace sys
