// The "Restore" page with many files, end to end on the offscreen platform:
//  (a) loading a list file of as many records as the page has rows and
//      filling the "Saved Properties" column (the open action through the
//      dialog seam: load, fill, settings write, and a paint);
//  (b) Process with "Age only" on every file of a folder, listing it again
//      included, against one `touch -d` over the same files followed by
//      `ls -l` of the folder.
// Both list files are written by the window itself (Process on the "Save"
// page), so they hold the records in the list's order, as saved lists do.
//
// ZORVANE_BENCH_FILES sets the rows of (a) (100000 by default),
// ZORVANE_BENCH_RESTORE_FILES the files of (b) (10000 by default).
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchFiles.h"
#include "GapMeter.h"
#include "UDlgRestore.h"
#include "UFormMain.h"
#include "UKelmidApps.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Strings.h"

namespace {

namespace fs = std::filesystem;

// Answers every modal piece at once: the file dialogs with FileName, the
// restore dialog with Choice, questions with Yes; keeps the boxes' texts.
class TBenchDialogs : public ui::TDialogs {
public:
    std::string FileName;
    int Choice = 2;
    std::vector<std::string> Boxes;

    int MessageBox(QWidget*, const std::string& text, const std::string&, unsigned flags) override
    {
        Boxes.push_back(text);
        return (flags & ui::MB_TYPEMASK) == ui::MB_YESNO ? ui::IDYES : ui::IDOK;
    }
    bool ExecuteFileDialog(QWidget*, ui::TFileDialogSpec& dialog) override
    {
        dialog.FileName = FileName;
        return true;
    }
    bool BrowseForFolder(QWidget*, const std::string&, std::string&) override { return false; }
    int ShowModal(QDialog& dialog) override
    {
        dynamic_cast<TDlgRestore&>(dialog).edProperties->setCurrentIndex(Choice);
        return QDialog::Accepted;
    }
    void OpenDocument(const std::string&) override {}
};

struct TFixture {
    std::string BigFolder, BigList;
    std::string SmallFolder, SmallList;
    TBenchDialogs Dialogs;
    std::unique_ptr<TFormMain> Form;
    double SaveSeconds = 0;
    double LoadSeconds = 0;
    double RestoreSeconds = 0;
    double TouchSeconds = 0;
    double SettingsSeconds = 0;
    double LoadGap = 0;     // ms: the longest stretch without an event-loop turn, worst run
    double RestoreGap = 0;
    int BigRows = 0;
    int SmallRows = 0;
};

TFixture* GFixture = nullptr;

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

void Paint(ui::TListView* list)
{
    list->repaint();
    QApplication::processEvents();
}

void ListRestoreFolder(TFormMain& form, const std::string& folder)
{
    form.PageControl1->setCurrentIndex(1);
    form.edRestoreFolder->setText(ui::FileNameToQString(folder));
    form.BtnRestoreMaskClick();
    Paint(form.lvRestoreList);
}

// Saves every file of folder into listFile through the "Save" page.
double SaveFolder(TFixture& f, const std::string& folder, const std::string& listFile)
{
    TFormMain& form = *f.Form;
    form.PageControl1->setCurrentIndex(0);
    form.edSaveFolder->setText(ui::FileNameToQString(folder));
    form.BtnSaveMaskClick();
    form.lvSaveList->SelectAll();
    form.edSaveSaveAs->setText(ui::FileNameToQString(listFile));
    form.ActSelectAllUpdate();
    f.Dialogs.Boxes.clear();
    const auto start = std::chrono::steady_clock::now();
    form.ActProcess->trigger();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (f.Dialogs.Boxes.size() != 1 || f.Dialogs.Boxes[0].rfind("Attributes and age", 0) != 0) {
        std::fprintf(stderr, "saving %s failed: %s\n", folder.c_str(),
                     f.Dialogs.Boxes.empty() ? "no message" : f.Dialogs.Boxes.back().c_str());
        std::exit(1);
    }
    form.lvSaveList->SelectNone();
    return seconds;
}

bool OnlyBoxIs(TBenchDialogs& dialogs, const char* text)
{
    return dialogs.Boxes.size() == 1 && dialogs.Boxes[0] == text;
}

// (a) The open action with the page's rows listed.
void BM_LoadAndFill(benchmark::State& state)
{
    TFixture& f = *GFixture;
    TFormMain& form = *f.Form;
    ListRestoreFolder(form, f.BigFolder);
    f.BigRows = form.lvRestoreList->Count();
    f.Dialogs.FileName = f.BigList;
    std::vector<double> times;
    bench::TGapMeter meter;
    for (auto _ : state) {
        f.Dialogs.Boxes.clear();
        meter.Start();
        const auto start = std::chrono::steady_clock::now();
        form.FileOpen1->trigger();
        Paint(form.lvRestoreList);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f.LoadGap = std::max(f.LoadGap, meter.Stop());
        if (!f.Dialogs.Boxes.empty()) state.SkipWithError(f.Dialogs.Boxes[0].c_str());
    }
    f.LoadSeconds = Median(times);
    state.counters["rows"] = f.BigRows;
    state.counters["records"] = form.SavedList().Count();
    state.counters["gap_ms"] = f.LoadGap;
}

// (b) Process, "Age only", every row selected.
void BM_RestoreAgeOnly(benchmark::State& state)
{
    TFixture& f = *GFixture;
    TFormMain& form = *f.Form;
    ListRestoreFolder(form, f.SmallFolder);
    f.Dialogs.FileName = f.SmallList;
    form.FileOpen1->trigger();
    f.SmallRows = form.lvRestoreList->Count();
    f.Dialogs.Choice = 2;
    std::vector<double> times;
    bench::TGapMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        form.lvRestoreList->SelectAll();
        form.ActSelectAllUpdate();
        f.Dialogs.Boxes.clear();
        state.ResumeTiming();
        meter.Start();
        const auto start = std::chrono::steady_clock::now();
        form.ActProcess->trigger();
        Paint(form.lvRestoreList);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f.RestoreGap = std::max(f.RestoreGap, meter.Stop());
        if (!OnlyBoxIs(f.Dialogs, "Attributes and/or age of the files has been restored."))
            state.SkipWithError(f.Dialogs.Boxes.empty() ? "no message" : f.Dialogs.Boxes.back().c_str());
    }
    f.RestoreSeconds = Median(times);
    state.counters["files"] = f.SmallRows;
    state.counters["gap_ms"] = f.RestoreGap;
}

// The settings write alone (the save-as action's accept step), the part of
// (a) that does not grow with the rows.
void BM_WriteSettings(benchmark::State& state)
{
    TFixture& f = *GFixture;
    TFormMain& form = *f.Form;
    f.Dialogs.FileName = f.BigList;
    std::vector<double> times;
    for (auto _ : state) {
        f.Dialogs.Boxes.clear();
        const auto start = std::chrono::steady_clock::now();
        form.FileSaveAs1->trigger();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!f.Dialogs.Boxes.empty()) state.SkipWithError(f.Dialogs.Boxes[0].c_str());
    }
    f.SettingsSeconds = Median(times);
}

void BM_TouchLs(benchmark::State& state)
{
    TFixture& f = *GFixture;
    const std::string command =
        "cd '" + f.SmallFolder + "' && touch -d '2004-06-15 13:45:30' -- * && ls -l > /dev/null";
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("touch or ls failed");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    f.TouchSeconds = Median(times);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path root = fs::temp_directory_path() / ("zorvane-bench-restore-" + std::to_string(::getpid()));
    for (const char* folder : {"big", "small", "empty"}) fs::create_directories(root / folder);
    setenv("windir", root.c_str(), 1);
    InitKelmidApps();

    const int bigCount = bench::CountFromEnvironment("ZORVANE_BENCH_FILES", 100000);
    const int smallCount = bench::CountFromEnvironment("ZORVANE_BENCH_RESTORE_FILES", 10000);
    std::printf("Creating %d + %d files...\n", bigCount, smallCount);
    bench::MakeFiles((root / "big").string(), bigCount, 42);
    bench::MakeFiles((root / "small").string(), smallCount, 7);

    {
        QApplication application(argc, argv);
        ui::TApplication zorvane;
        TFixture fixture;
        fixture.BigFolder = (root / "big").string();
        fixture.BigList = (root / "big.fa").string();
        fixture.SmallFolder = (root / "small").string();
        fixture.SmallList = (root / "small.fa").string();
        ui::TDialogs* before = ui::TDialogs::SetInstance(&fixture.Dialogs);
        fixture.Form = std::make_unique<TFormMain>();
        fixture.Form->SetProgramFileName((root / "empty" / "Zorvane").string());
        fixture.Form->show();
        // The start-up lists its folders once the window is on the screen.
        (void)QTest::qWaitFor([&] { return fixture.Form->StartedUp(); });
        GFixture = &fixture;

        // The list files, written by the window; this also warms the file
        // system's caches for every contender alike.
        fixture.SaveSeconds = SaveFolder(fixture, fixture.BigFolder, fixture.BigList);
        SaveFolder(fixture, fixture.SmallFolder, fixture.SmallList);

        benchmark::RegisterBenchmark("LoadAndFillSavedColumn", BM_LoadAndFill)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark("WriteSettings", BM_WriteSettings)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark("RestoreAgeOnly", BM_RestoreAgeOnly)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark("touch -d + ls -l", BM_TouchLs)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        std::printf("\nSaving %d files (Process on the \"Save\" page, once): %.0f ms\n", bigCount,
                    fixture.SaveSeconds * 1e3);
        if (fixture.LoadSeconds > 0)
            std::printf("(a) %d rows, loading %d records and filling the column: %.0f ms (target < 1000 ms); "
                        "longest gap without an event-loop turn %.0f ms (target <= 300 ms)\n",
                        fixture.BigRows, bigCount, fixture.LoadSeconds * 1e3, fixture.LoadGap);
        if (fixture.SettingsSeconds > 0)
            std::printf("    of which the settings write: %.0f ms\n", fixture.SettingsSeconds * 1e3);
        if (fixture.RestoreSeconds > 0 && fixture.TouchSeconds > 0)
            std::printf("(b) %d files, \"Age only\" with the new listing: %.0f ms; touch -d + ls -l: %.0f ms; "
                        "ratio %.2f (target <= 3); longest gap %.0f ms\n",
                        fixture.SmallRows, fixture.RestoreSeconds * 1e3, fixture.TouchSeconds * 1e3,
                        fixture.RestoreSeconds / fixture.TouchSeconds, fixture.RestoreGap);
        fixture.Form.reset();
        ui::TDialogs::SetInstance(before);
    }
    FinalizeKelmidApps();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
