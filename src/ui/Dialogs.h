// The one seam through which every modal piece of the program passes:
// message boxes, the file dialogs, the folder picker, the program's own
// modal dialogs, and opening a file in its desktop handler. Tests install
// an instance that answers from a script, so nothing waits for a person.
#pragma once

#include <Qt>

#include <string>

class QDialog;
class QWidget;

namespace ui {

// The settings of a file dialog, kept by its file action.
struct TFileDialogSpec {
    enum class TKind { Open, Save };
    TKind Kind = TKind::Open;
    std::string Title;       // empty: the platform's default title
    std::string Filter;      // "Description|pattern" pairs, "|"-separated
    std::string DefaultExt;  // without the dot
    std::string FileName;    // preset before the dialog, the choice after it
    bool FileMustExist = false;
    bool PathMustExist = false;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Returns IDOK, IDYES, IDNO, ... (see Application.h).
    virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                           unsigned flags) = 0;
    // True when confirmed; the chosen full path is then in dialog.FileName.
    virtual bool ExecuteFileDialog(QWidget* owner, TFileDialogSpec& dialog) = 0;
    // True when confirmed; folder holds the preselection on entry (used when
    // it names an existing folder) and the chosen folder on return.
    virtual bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder) = 0;
    // Shows a dialog modally; returns its result (QDialog::Accepted, ...).
    virtual int ShowModal(QDialog& dialog) = 0;
    // Opens the file in the desktop's handler for its type; outcome ignored.
    virtual void OpenDocument(const std::string& path) = 0;

    // The instance in use: the real dialogs unless one was installed.
    static TDialogs& Instance();
    // Installs dialogs (nullptr: back to the real ones); returns the one before.
    static TDialogs* SetInstance(TDialogs* dialogs);
};

// The real dialogs, on Qt Widgets.
class TQtDialogs : public TDialogs {
public:
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    bool ExecuteFileDialog(QWidget* owner, TFileDialogSpec& dialog) override;
    bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder) override;
    int ShowModal(QDialog& dialog) override;
    void OpenDocument(const std::string& path) override;
};

// Places dialog centred on window (the main window when none is given),
// within the screen it is on: the program's dialogs open over the window
// they belong to, wherever the window stands.
void CentreOnWindow(QWidget* dialog, const QWidget* window = nullptr);
// Makes dialog, about to be shown, no larger than the free area of the
// screen it opens on (the one of window, else the main window's, else the
// primary one): at a large font on a small screen its contents give way
// (views shrink, texts wrap) so that its buttons stay within reach.
void FitToScreen(QWidget* dialog, const QWidget* window = nullptr);
// The window flags of a dialog of fixed size: a title and a close box, no
// minimise or maximise box, honoured as given by the window manager.
Qt::WindowFlags FixedDialogFlags();

// Qt's form of a "Description|pattern|..." filter: one name filter per pair.
std::string QtNameFilters(const std::string& filter);

}  // namespace ui
