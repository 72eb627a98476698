// One command of the window on a given folder, on the offscreen platform,
// for bench/compare.sh to set side by side with the tools users know. Each
// prints the time of its steps (milliseconds, the window's own work from
// the click to the repaint) as name=value lines:
//
//   list FOLDER           the "Save" page lists FOLDER, then an
//                         empty folder (freeing the rows)          list_ms free_ms
//   save FOLDER LIST      ... then every row is saved into LIST    list_ms save_ms
//   open FOLDER LIST      the "Restore" page lists FOLDER, then
//                         LIST is opened                           list_ms open_ms
//   age FOLDER LIST       ... then "Age only" on every row         list_ms open_ms process_ms
//
// and beside each step's time the longest stretch in it without a turn of
// the event loop (list_gap_ms and so on), the window's longest freeze.
//
// The settings file goes to a folder of its own, removed at the end.
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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
// restore dialog with "Age only", questions with Yes; keeps the errors.
class TBenchDialogs : public ui::TDialogs {
public:
    std::string FileName;
    std::vector<std::string> Errors;

    int MessageBox(QWidget*, const std::string& text, const std::string&, unsigned flags) override
    {
        if ((flags & ui::MB_ICONMASK) == ui::MB_ICONERROR) Errors.push_back(text);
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
        dynamic_cast<TDlgRestore&>(dialog).edProperties->setCurrentIndex(2);
        return QDialog::Accepted;
    }
    void OpenDocument(const std::string&) override {}
};

// Runs one step and prints its time and its longest stretch without an
// event-loop turn as NAME_ms and NAME_gap_ms.
void Measure(const char* name, const std::function<void()>& step)
{
    static bench::TGapMeter meter;
    meter.Start();
    const auto start = std::chrono::steady_clock::now();
    step();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double gap = meter.Stop();
    std::printf("%s_ms=%.1f\n%s_gap_ms=%.1f\n", name, ms, name, gap);
}

void Paint(ui::TListView* list)
{
    list->repaint();
    QApplication::processEvents();
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_gui_commands list|save|open|age FOLDER [LIST]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string folder = fs::absolute(argv[2]).string();
    const std::string list = argc > 3 ? fs::absolute(argv[3]).string() : std::string();
    if (command != "list" && list.empty()) return Usage();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path root = fs::temp_directory_path() / ("zorvane-commands-" + std::to_string(::getpid()));
    fs::create_directories(root / "program");
    setenv("windir", root.c_str(), 1);
    InitKelmidApps();

    int result = 0;
    {
        QApplication application(argc, argv);
        ui::TApplication zorvane;
        TBenchDialogs dialogs;
        ui::TDialogs* const before = ui::TDialogs::SetInstance(&dialogs);
        auto form = std::make_unique<TFormMain>();
        form->SetProgramFileName((root / "program" / "Zorvane").string());
        form->show();
        // The start-up lists its folders once the window is on the screen.
        (void)QTest::qWaitFor([&] { return form->StartedUp(); });

        const QString folderText = ui::FileNameToQString(folder);
        if (command == "list" || command == "save") {
            form->edSaveFolder->setText(folderText);
            Measure("list", [&] {
                form->BtnSaveMaskClick();
                Paint(form->lvSaveList);
            });
            if (command == "save") {
                form->lvSaveList->SelectAll();
                form->edSaveSaveAs->setText(ui::FileNameToQString(list));
                Measure("save", [&] { form->ActProcess->trigger(); });
            }
            std::printf("rows=%d\n", form->lvSaveList->Count());
            // Freeing the rows: the same page listing a folder with no files.
            form->edSaveFolder->setText(ui::FileNameToQString((root / "program").string()));
            Measure("free", [&] { form->BtnSaveMaskClick(); });
        } else if (command == "open" || command == "age") {
            form->PageControl1->setCurrentIndex(1);
            form->edRestoreFolder->setText(folderText);
            Measure("list", [&] {
                form->BtnRestoreMaskClick();
                Paint(form->lvRestoreList);
            });
            dialogs.FileName = list;
            Measure("open", [&] {
                form->FileOpen1->trigger();
                Paint(form->lvRestoreList);
            });
            if (command == "age") {
                form->lvRestoreList->SelectAll();
                Measure("process", [&] {
                    form->ActProcess->trigger();
                    Paint(form->lvRestoreList);
                });
            }
            std::printf("rows=%d\n", form->lvRestoreList->Count());
        } else {
            result = Usage();
        }
        for (const std::string& error : dialogs.Errors) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            result = 1;
        }
        form.reset();
        ui::TDialogs::SetInstance(before);
    }
    FinalizeKelmidApps();
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(stdout);
    return result;
}
