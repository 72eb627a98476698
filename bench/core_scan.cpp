// Examining the entries of a large folder: one by one as the listing does
// today, and in batches through io_uring; on one thread and on two, as the
// listing shares the work. The folder (empty files of realistic names, one
// in three with a stored word) is made once under $TMPDIR and removed at
// the end; ZORVANE_BENCH_SCAN_FOLDER names one to use as it is instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/xattr.h>
#include <thread>
#include <vector>

#include "BenchFiles.h"
#include "sys/FolderScan.h"

namespace {

constexpr size_t kChunk = 256;  // entries one call (or one thread's turn) takes

struct TFolder {
    std::string Path;
    bool Made = false;
    ~TFolder() {
        std::error_code ec;
        if (Made) std::filesystem::remove_all(Path, ec);
    }
};

const std::string& FolderOf(int count) {
    static std::map<int, TFolder> folders;
    TFolder& f = folders[count];
    if (!f.Path.empty()) return f.Path;
    if (const char* given = std::getenv("ZORVANE_BENCH_SCAN_FOLDER")) {
        f.Path = given;
        return f.Path;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvane-bench-scan-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::exit(1);
    f.Path = tmpl;
    f.Made = true;
    bench::MakeFiles(f.Path, count);
    int i = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.Path))
        if (i++ % 3 == 0) ::setxattr(e.path().c_str(), "user.DOSATTRIB", "0x22", 4, 0);
    return f.Path;
}

// threads: 1, or 2 taking chunks in turn as the listing does.
void Examine(benchmark::State& state, bool batched, int threads) {
    const std::string& folder = FolderOf(static_cast<int>(state.range(0)));
    sys::detail::ScanBatching() = batched;
    size_t files = 0;
    for (auto _ : state) {
        sys::TFolderScan scan;
        if (!scan.Open(folder + "/*", folder)) state.SkipWithError("cannot open the folder");
        std::vector<sys::TScanName> names;
        sys::TScanName entry;
        while (scan.Next(entry)) names.push_back(entry);
        std::vector<sys::TScanKind> kinds(names.size());
        std::vector<sys::TFileState> states(names.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            static const std::string noPath;
            for (;;) {
                const size_t first = next.fetch_add(kChunk);
                if (first >= names.size()) return;
                const size_t n = std::min(kChunk, names.size() - first);
                if (batched) {
                    scan.ExamineBatch(names.data() + first, n, kinds.data() + first, states.data() + first);
                } else {
                    for (size_t i = first; i < first + n; ++i) kinds[i] = scan.Examine(names[i], states[i], noPath);
                }
            }
        };
        std::thread helper;
        if (threads > 1) helper = std::thread(work);
        work();
        if (helper.joinable()) helper.join();
        files = 0;
        for (auto k : kinds) files += k == sys::TScanKind::File;
        benchmark::DoNotOptimize(states.data());
    }
    sys::detail::ScanBatching() = true;
    state.counters["files"] = static_cast<double>(files);
}

void BM_ExamineOneByOne(benchmark::State& state) { Examine(state, false, 1); }
void BM_ExamineBatched(benchmark::State& state) { Examine(state, true, 1); }
void BM_ExamineOneByOneTwoThreads(benchmark::State& state) { Examine(state, false, 2); }
void BM_ExamineBatchedTwoThreads(benchmark::State& state) { Examine(state, true, 2); }

}  // namespace

BENCHMARK(BM_ExamineOneByOne)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ExamineBatched)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ExamineOneByOneTwoThreads)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ExamineBatchedTwoThreads)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
