// Listing a folder of many files into the "Save" page, end to end on the
// offscreen platform (search, one stat and one word read per file, one
// sort, rows, the view's layout and a paint), against `ls -l` on the same
// folder, which also reads every file's metadata and sorts. Also the
// memory the rows take and the longest stretch without an event-loop turn.
//
// ZORVANE_BENCH_FILES sets the number of files (100000 by default).
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchFiles.h"
#include "GapMeter.h"
#include "UFormMain.h"
#include "UKelmidApps.h"
#include "ui/Application.h"
#include "ui/Strings.h"

namespace {

namespace fs = std::filesystem;

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

struct TFixture {
    std::string Folder;
    std::string EmptyFolder;
    std::unique_ptr<TFormMain> Form;
    double ListingSeconds = 0;
    double LsSeconds = 0;
    double LongestGap = 0;  // ms, the worst run
    size_t RowBytes = 0;
    int Rows = 0;
};

TFixture* GFixture = nullptr;

void ListInto(TFormMain& form, const std::string& folder)
{
    form.edSaveFolder->setText(ui::FileNameToQString(folder));
    form.BtnSaveMaskClick();
    form.lvSaveList->repaint();
    QApplication::processEvents();
}

void BM_RefreshSaveList(benchmark::State& state)
{
    TFixture& f = *GFixture;
    std::vector<double> times;
    bench::TGapMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        ListInto(*f.Form, f.EmptyFolder);
        const size_t before = HeapInUse();
        state.ResumeTiming();
        meter.Start();
        const auto start = std::chrono::steady_clock::now();
        ListInto(*f.Form, f.Folder);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f.LongestGap = std::max(f.LongestGap, meter.Stop());
        state.PauseTiming();
        f.RowBytes = HeapInUse() - before;
        f.Rows = f.Form->lvSaveList->Count();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    f.ListingSeconds = times[times.size() / 2];
    state.counters["rows"] = f.Rows;
    state.counters["row_MB"] = static_cast<double>(f.RowBytes) / 1e6;
    state.counters["gap_ms"] = f.LongestGap;
}

void BM_LsLong(benchmark::State& state)
{
    TFixture& f = *GFixture;
    const std::string command = "ls -l '" + f.Folder + "' > /dev/null";
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    f.LsSeconds = times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path root = fs::temp_directory_path() / ("zorvane-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "files");
    fs::create_directories(root / "empty");
    setenv("windir", root.c_str(), 1);
    InitKelmidApps();

    const int count = bench::CountFromEnvironment("ZORVANE_BENCH_FILES", 100000);
    std::printf("Creating %d files...\n", count);
    bench::MakeFiles((root / "files").string(), count);

    int result = 0;
    {
        QApplication application(argc, argv);
        ui::TApplication zorvane;
        TFixture fixture;
        fixture.Folder = (root / "files").string();
        fixture.EmptyFolder = (root / "empty").string();
        fixture.Form = std::make_unique<TFormMain>();
        fixture.Form->SetProgramFileName((root / "empty" / "Zorvane").string());
        fixture.Form->show();
        // The start-up lists its folders once the window is on the screen.
        (void)QTest::qWaitFor([&] { return fixture.Form->StartedUp(); });
        GFixture = &fixture;

        // Warm the file system's caches for both contenders alike.
        ListInto(*fixture.Form, fixture.Folder);

        benchmark::RegisterBenchmark("RefreshSaveList", BM_RefreshSaveList)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark("ls -l", BM_LsLong)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        if (fixture.LsSeconds > 0) {
            std::printf("\n%d rows: listing %.0f ms, ls -l %.0f ms, ratio %.2f (target <= 2); rows %.1f MB "
                        "(target < 150 MB); longest gap without an event-loop turn %.0f ms (target <= 300 ms)\n",
                        fixture.Rows, fixture.ListingSeconds * 1e3, fixture.LsSeconds * 1e3,
                        fixture.ListingSeconds / fixture.LsSeconds, static_cast<double>(fixture.RowBytes) / 1e6,
                        fixture.LongestGap);
        }
        fixture.Form.reset();
    }
    FinalizeKelmidApps();
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
