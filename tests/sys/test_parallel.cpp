// Work shared with a helper thread, and work run beside a caller that
// keeps turning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sys/Parallel.h"

namespace {

using namespace std::chrono_literals;

TEST(WorkShare, EveryItemIsDoneOnceInPiecesOfTheSizeGiven) {
    sys::TWorkShare share;
    // Runs of many sizes one after another through the same helper: below
    // the helper's threshold, one piece, a last piece cut short, many pieces.
    for (const size_t count : {0u, 1u, 63u, 64u, 65u, 300u, 1000u, 5000u, 4u, 100000u}) {
        // Plain ints are enough for the counters: pieces must not overlap, so no element is
        // written by two threads. A piece handed out twice shows up as a count of 2, a skipped one
        // as 0.
        std::vector<int> done(count, 0);
        std::mutex lock;
        std::set<std::thread::id> threads;
        share.Run(count, 64, 256, [&](size_t first, size_t last) {
            EXPECT_EQ(first % 64, 0u) << count;
            EXPECT_LE(last, count);
            // For 300 items the last piece starts at 256 and holds 44; for 65 it starts at 64 and
            // holds 1.
            EXPECT_EQ(last - first, std::min<size_t>(64, count - first)) << count;
            for (size_t i = first; i < last; ++i) ++done[i];
            // Unlike the counters, the set is shared by both threads, so inserting needs the lock.
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
        });
        // Read without the lock, which relies on Run returning only after both threads are done
        // with their pieces.
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(done[i], 1) << "item " << i << " of " << count;
        // An upper bound rather than an exact count, since a run of 0 items need not call the
        // piece at all.
        if (count < 256) {
            EXPECT_LE(threads.size(), 1u) << "no helper for " << count;
        }
        EXPECT_LE(threads.size(), 2u);
    }
}

TEST(WorkShare, TheHelperTakesPartWhenThereIsOne) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the caller works alone";
    sys::TWorkShare share;
    std::atomic<bool> helped{false};
    const std::thread::id caller = std::this_thread::get_id();
    // Each piece waits a little, so the helper has time to wake up.
    for (int run = 0; run < 20 && !helped; ++run)
        share.Run(1024, 64, 256, [&](size_t, size_t) {
            if (std::this_thread::get_id() != caller) helped = true;
            // 1024 items make 16 pieces, so a caller working alone spends at least 16 ms per run,
            // and the helper has up to 20 runs to show itself.
            std::this_thread::sleep_for(1ms);
        });
    EXPECT_TRUE(helped);
}

TEST(WorkShare, AFailureOnEitherThreadComesOutOfRunAndTheShareGoesOn) {
    sys::TWorkShare share;
    // These fall in the first piece, in the one from 448 to 512, and in the last, from 4032 to
    // 4096.
    for (const size_t failAt : {0u, 500u, 4095u}) {
        EXPECT_THROW(share.Run(4096, 64, 256,
                               [&](size_t first, size_t last) {
                                   if (failAt >= first && failAt < last) throw std::runtime_error("piece failed");
                               }),
                     std::runtime_error)
            << failAt;
        // The next run is whole again.
        std::atomic<size_t> items{0};
        share.Run(4096, 64, 256, [&](size_t first, size_t last) { items += last - first; });
        EXPECT_EQ(items.load(), 4096u);
    }
}

TEST(RunBeside, TurnsWhileTheWorkRunsAndTellsACancel) {
    const struct {
        const char* Name;
        int CancelAtTurn;  // -1: never
        bool Cancelled;
    } cases[] = {{"AllTurnsYes", -1, false}, {"SecondTurnNo", 2, true}};
    for (const auto& c : cases) {
        std::atomic<bool> working{false};
        std::atomic<bool> finished{false};
        int turns = 0;
        int turnsWhileWorking = 0;
        const bool answer = sys::RunBeside(
            [&] {
                working = true;
                std::this_thread::sleep_for(300ms);
                finished = true;
            },
            [&] {
                ++turns;
                if (working && !finished) ++turnsWhileWorking;
                // Turns count from 1, so -1 never matches, while 2 makes only the second turn
                // answer false.
                return turns != c.CancelAtTurn;
            },
            20);
        // A cancel changes the answer but does not cut the work short.
        EXPECT_TRUE(finished) << c.Name << ": the work runs to its end";
        EXPECT_EQ(answer, !c.Cancelled) << c.Name;
        // This holds for the cancelled case too, so turns must go on after the second has said no.
        EXPECT_GE(turnsWhileWorking, 3) << c.Name;
    }
}

TEST(RunBeside, AFailureOfTheWorkComesOutHereAndNoTurnRunsTheWorkInPlace) {
    EXPECT_THROW(sys::RunBeside([] { throw std::runtime_error("work failed"); }, [] { return true; }, 10),
                 std::runtime_error);
    // A turn that fails still waits for the work.
    std::atomic<bool> finished{false};
    EXPECT_THROW(sys::RunBeside(
                     [&] {
                         std::this_thread::sleep_for(100ms);
                         finished = true;
                     },
                     []() -> bool { throw std::runtime_error("turn failed"); }, 10),
                 std::runtime_error);
    // The work sleeps before setting the flag, so leaving at the first failed turn would find it
    // still false.
    EXPECT_TRUE(finished);

    std::thread::id ran;
    // With an empty turn function the work runs on the calling thread, and the answer is true.
    EXPECT_TRUE(sys::RunBeside([&] { ran = std::this_thread::get_id(); }, {}, 10));
    EXPECT_EQ(ran, std::this_thread::get_id());
}

}  // namespace
