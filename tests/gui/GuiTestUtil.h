// Helpers of the window tests: dialogs answered from a script, and small
// views of a list's rows.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "UFormMain.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/ListView.h"
#include "ui/Progress.h"

namespace guitest {

// Installed for its lifetime in place of the real dialogs. Each modal
// piece takes the next primed answer and records what it was shown.
class TScriptedDialogs : public ui::TDialogs {
public:
    struct TBox {
        std::string Text;
        std::string Caption;
        unsigned Flags;
        bool OwnerShown;  // the owner's native window was visible
    };
    struct TFolderCall {
        std::string Title;
        std::string Preselected;
    };

    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    bool ExecuteFileDialog(QWidget* owner, ui::TFileDialogSpec& dialog) override;
    bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder) override;
    int ShowModal(QDialog& dialog) override;
    void OpenDocument(const std::string& path) override;

    // Answers; an empty optional cancels. A message box without a primed
    // answer gets OK when OK is its only button, and fails the test otherwise.
    std::deque<int> BoxAnswers;
    std::deque<std::optional<std::string>> FileAnswers;
    std::deque<std::optional<std::string>> FolderAnswers;
    std::deque<std::function<int(QDialog&)>> ModalAnswers;

    // What was shown, in order.
    std::vector<TBox> Boxes;
    std::vector<ui::TFileDialogSpec> FileDialogs;  // as the dialog received them
    std::vector<TFolderCall> Folders;
    std::vector<std::string> Opened;
    // Every modal piece, in order: "box", "file", "folder", "modal".
    std::vector<std::string> Log;

private:
    ui::TDialogs* FBefore;
};

std::vector<std::string> Captions(const ui::TListView& list);
// Selects exactly the rows with the given captions (test fails for one absent).
void SelectRows(ui::TListView& list, const std::vector<std::string>& captions);
// Sub-items of the row with the given caption (test fails when absent).
std::vector<std::string> SubItemsOf(const ui::TListView& list, const std::string& caption);

// Creates the main window as if its program file were in programFolder and
// shows it, which runs the whole start-up sequence, settings included.
std::unique_ptr<TFormMain> StartForm(const std::string& programFolder);
// Runs the event loop until the shown window's start-up sequence has run to
// its end (its listings wait for the window to be on the screen).
void WaitForStartUp(TFormMain& form);

// The page's Process, as the button runs it after an idle-time update;
// fails the test when Process is disabled.
void PressProcess(TFormMain& form);

// A local date and time: its packed DOS age, and the same moment in UTC
// seconds for setting a file's last-write time (the tests run under UTC).
struct TMoment {
    int Year, Month, Day, Hour, Minute, Second;
    int32_t Age() const;
    int64_t Unix() const;
};

// For its lifetime, long work seems to take stepMilliseconds per step to
// the progress indicator (which therefore shows once 0.3 s have passed),
// and the user presses Cancel at the first step, of the first work that
// gets that far, whose count has reached cancelAt (never when negative).
class TScriptedProgress {
public:
    explicit TScriptedProgress(int64_t stepMilliseconds, long long cancelAt = -1);
    ~TScriptedProgress();
    TScriptedProgress(const TScriptedProgress&) = delete;
    TScriptedProgress& operator=(const TScriptedProgress&) = delete;

    int64_t Now = 0;
    // Cancel is pressed once; whether the indicator was on screen then.
    bool Pressed = false;
    bool ShownAtCancel = false;
    // At the first step of any work: its indicator's text, and whether the
    // main window was on the screen then (shown and exposed).
    std::string FirstWork;
    bool WindowShownAtFirstStep = false;
    // Called at every step, after the above.
    std::function<void(ui::TProgress&)> AtStep;
};

// Saves what the user sees as ZORVANE_SHOT_DIR/NAME.png and prints
// "screenshot: PATH": the whole screen under a window manager (dialogs and
// frames included), the widget's own drawing offscreen. Nothing without
// ZORVANE_SHOT_DIR (scripts/test-wm sets it).
void SaveScreenshot(const std::string& name, QWidget* widget = nullptr);

// The process's current folder for the scope.
class TScopedCurrentDir {
public:
    explicit TScopedCurrentDir(const std::string& folder);
    ~TScopedCurrentDir();
    TScopedCurrentDir(const TScopedCurrentDir&) = delete;
    TScopedCurrentDir& operator=(const TScopedCurrentDir&) = delete;

private:
    std::string FBefore;
};

}  // namespace guitest

// Readable values in failure messages.
inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
