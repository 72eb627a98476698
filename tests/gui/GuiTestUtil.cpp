/*
 * Lets window tests run without a user. Scripted dialogs take the place of the real ones and
 * answer from queues that the test fills beforehand, while scripted progress replaces the clock
 * and hooks into each step of long work. Both act through program-wide hooks, so they must be
 * alive while the code under test runs, and they undo their hooks when destroyed. The free
 * functions start the main window, wait for it, work its list and button, and read back the rows.
 * Most problems are reported as test failures that let the test run on.
 */
#include "GuiTestUtil.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <unistd.h>

#include "sys/SysUtils.h"

namespace guitest {

// Keeps the instance it replaces, so nested ones must be destroyed in reverse order.
TScriptedDialogs::TScriptedDialogs() : FBefore(ui::TDialogs::SetInstance(this)) {}

TScriptedDialogs::~TScriptedDialogs()
{
    ui::TDialogs::SetInstance(FBefore);
}

// A primed answer goes to the next box of whatever kind, even one with just OK, so a test has to
// prime for any OK box that comes before its question.
int TScriptedDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                 unsigned flags)
{
    const bool shown = owner && owner->windowHandle() && owner->windowHandle()->isVisible();
    Boxes.push_back({text, caption, flags, shown});
    Log.push_back("box");
    if (!BoxAnswers.empty()) {
        const int answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        return answer;
    }
    if ((flags & ui::MB_TYPEMASK) == ui::MB_OK) return ui::IDOK;
    ADD_FAILURE() << "unexpected question: " << text;
    return ui::IDCANCEL;
}

bool TScriptedDialogs::ExecuteFileDialog(QWidget*, ui::TFileDialogSpec& dialog)
{
    // Copied before FileName is overwritten, so the record shows what the caller passed in.
    FileDialogs.push_back(dialog);
    Log.push_back("file");
    if (FileAnswers.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return false;
    }
    const std::optional<std::string> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

bool TScriptedDialogs::BrowseForFolder(QWidget*, const std::string& title, std::string& folder)
{
    Folders.push_back({title, folder});
    Log.push_back("folder");
    if (FolderAnswers.empty()) {
        ADD_FAILURE() << "unexpected folder picker";
        return false;
    }
    const std::optional<std::string> answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    if (!answer) return false;
    folder = *answer;
    return true;
}

int TScriptedDialogs::ShowModal(QDialog& dialog)
{
    Log.push_back("modal");
    if (ModalAnswers.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    // Taken off the queue before it is called, because the answer may itself open a dialog, which
    // must then get the next one.
    std::function<int(QDialog&)> answer = std::move(ModalAnswers.front());
    ModalAnswers.pop_front();
    return answer(dialog);
}

void TScriptedDialogs::OpenDocument(const std::string& path)
{
    Opened.push_back(path);
}

std::vector<std::string> Captions(const ui::TListView& list)
{
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i) result.push_back(list.Caption(i));
    return result;
}

void SelectRows(ui::TListView& list, const std::vector<std::string>& captions)
{
    list.SelectNone();
    for (const std::string& caption : captions) {
        // The search does not stop at a match: rows sharing a caption are all selected.
        bool found = false;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.Caption(i) == caption) {
                list.SetSelected(i, true);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no row " << caption;
    }
}

std::unique_ptr<TFormMain> StartForm(const std::string& programFolder)
{
    auto form = std::make_unique<TFormMain>();
    // Must come before show(), which sets off the start-up that depends on it.
    form->SetProgramFileName(sys::JoinPath(programFolder, "Zorvane"));
    form->show();
    WaitForStartUp(*form);
    return form;
}

void WaitForStartUp(TFormMain& form)
{
    if (!QTest::qWaitFor([&form] { return form.StartedUp(); }, 10000))
        ADD_FAILURE() << "the start-up sequence did not come to its end";
}

void PressProcess(TFormMain& form)
{
    form.ActSelectAllUpdate();
    // Leaves this function alone; the calling test goes on after the failure.
    ASSERT_TRUE(form.BtnProcess->isEnabled()) << "Process is disabled";
    form.BtnProcess->click();
}

// The date goes in the high 16 bits and the time in the low ones, with seconds halved. 2004-03-05
// 10:20:30 gives 0x3065 and 0x528F, so 0x3065528F; second 31 gives the same. From 2044 on the
// result is negative.
int32_t TMoment::Age() const
{
    const uint32_t date = static_cast<uint32_t>((Year - 1980) << 9 | Month << 5 | Day);
    const uint32_t time = static_cast<uint32_t>(Hour << 11 | Minute << 5 | Second / 2);
    return static_cast<int32_t>(date << 16 | time);
}

int64_t TMoment::Unix() const
{
    std::tm tm{};
    tm.tm_year = Year - 1900;
    tm.tm_mon = Month - 1;
    tm.tm_mday = Day;
    tm.tm_hour = Hour;
    tm.tm_min = Minute;
    tm.tm_sec = Second;
    return static_cast<int64_t>(::timegm(&tm));
}

TScopedCurrentDir::TScopedCurrentDir(const std::string& folder)
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd failed");
    FBefore = buffer;
    if (::chdir(folder.c_str()) != 0) throw std::runtime_error("chdir failed: " + folder);
}

TScopedCurrentDir::~TScopedCurrentDir()
{
    // A destructor must not throw, so this is reported as a failure, unlike in the constructor.
    if (::chdir(FBefore.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << FBefore;
}

std::vector<std::string> SubItemsOf(const ui::TListView& list, const std::string& caption)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Caption(i) == caption) return list.Row(i).SubItems;
    // The caller gets an empty list and should check its size before indexing.
    ADD_FAILURE() << "no row " << caption;
    return {};
}

TScriptedProgress::TScriptedProgress(int64_t stepMilliseconds, long long cancelAt)
{
    ui::TProgress::SetClock([this] { return Now; });
    ui::TProgress::OnStep = [this, stepMilliseconds, cancelAt](ui::TProgress& progress, size_t done) {
        // Time moves only here, before anything else looks at it: with steps of 100 ms, the third
        // one sees 300.
        Now += stepMilliseconds;
        if (FirstWork.empty()) {
            FirstWork = progress.Text();
            const QWidget* window = ui::Application().MainWindow();
            const QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
            WindowShownAtFirstStep = handle != nullptr && handle->isVisible() && handle->isExposed();
        }
        if (AtStep) AtStep(progress);
        // The count may jump past the mark: with cancelAt 50 and counts 40 and 60, Cancel comes at
        // 60. Pressed is set first, so it happens once.
        if (cancelAt >= 0 && done >= static_cast<size_t>(cancelAt) && !Pressed) {
            Pressed = true;
            ShownAtCancel = progress.Shown();
            progress.Cancel();
        }
    };
}

TScriptedProgress::~TScriptedProgress()
{
    // Both hooks point to this object and must not outlive it.
    ui::TProgress::OnStep = nullptr;
    ui::TProgress::SetClock(nullptr);
}

void SaveScreenshot(const std::string& name, QWidget* widget)
{
    const char* dir = std::getenv("ZORVANE_SHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString path = QDir(QString::fromLocal8Bit(dir)).absoluteFilePath(QString::fromStdString(name) + ".png");
    const QPixmap shot = QGuiApplication::platformName() == QLatin1String("xcb") || widget == nullptr
        ? QGuiApplication::primaryScreen()->grabWindow(0)
        : widget->grab();
    // A failed save prints nothing and does not fail the test.
    if (shot.save(path)) std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
}

}  // namespace guitest
