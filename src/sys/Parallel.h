// Work shared between the calling thread and one helper thread, for the
// passes over many files that only read (the machines it runs on have two
// cores or more; with one, the calling thread does it all).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace sys {

// Runs work(first, last) over the items 0 to count - 1 in pieces of a given
// size, handed out in order to this thread and a helper thread kept for the
// object's life, so that many short runs do not start a thread each. Run
// returns once every piece is done; an exception thrown by work on either
// thread comes out of Run (the other pieces may or may not have run).
class TWorkShare {
public:
    using TWork = std::function<void(size_t first, size_t last)>;

    TWorkShare() = default;
    TWorkShare(const TWorkShare&) = delete;
    TWorkShare& operator=(const TWorkShare&) = delete;
    ~TWorkShare();

    // Runs with no helper below helperFrom items, where a thread costs more
    // than it saves.
    void Run(size_t count, size_t piece, size_t helperFrom, const TWork& work);

private:
    void Take(const TWork& work, std::exception_ptr& failure);
    void HelperLoop();
    bool StartHelper();

    std::mutex FLock;
    std::condition_variable FWake;   // the helper: a run is there, or the end
    std::condition_variable FDone;   // the caller: the helper's part is over
    const TWork* FWork = nullptr;    // the run under way, for the helper
    std::exception_ptr FHelperFailure;
    std::atomic<size_t> FNext{0};    // the first item not handed out
    size_t FCount = 0;
    size_t FPiece = 1;
    unsigned FRun = 0;               // counts runs, so the helper takes each once
    bool FHelperBusy = false;
    bool FStop = false;
    bool FNoHelper = false;          // none to be had: the caller works alone
    std::thread FHelper;
};

// Runs work on a thread of its own while this thread calls turn every
// everyMs milliseconds, so that a window stays alive through calls that may
// block for long (a flush to disk, a search of a large folder). Returns
// false when turn ever said false; work runs to its end all the same. An
// exception of work comes out here. Without turn, or where no thread can be
// started, work runs on this thread.
bool RunBeside(const std::function<void()>& work, const std::function<bool()>& turn, int everyMs);

}  // namespace sys
