#include "ui/Dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>

#include "sys/SysUtils.h"
#include "ui/Application.h"
#include "ui/Icons.h"
#include "ui/Strings.h"

namespace ui {

namespace {

TDialogs* GInstalled = nullptr;

TQtDialogs& RealDialogs()
{
    static TQtDialogs dialogs;
    return dialogs;
}

// The box shows carriage returns as line breaks; the texts keep theirs.
QString BoxText(const std::string& text)
{
    QString result = ToQString(text);
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// Moves a window that is on show wholly onto its screen's free area, as
// far as it fits there.
void KeepOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    QRect place = window->frameGeometry();
    place.moveRight(std::min(place.right(), area.right()));
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
    if (place.topLeft() != window->frameGeometry().topLeft()) window->move(place.topLeft());
}

// A message box that, once it has sized itself to its text on showing,
// stands within the screen: at a large font a box centred on its window
// could reach past the screen's edge, its last line and buttons cut off.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        KeepOnScreen(this);
    }
};

void ReleaseMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

}  // namespace

TDialogs& TDialogs::Instance()
{
    return GInstalled ? *GInstalled : RealDialogs();
}

TDialogs* TDialogs::SetInstance(TDialogs* dialogs)
{
    TDialogs* before = GInstalled;
    GInstalled = dialogs;
    return before;
}

void CentreOnWindow(QWidget* dialog, const QWidget* window)
{
    if (window == nullptr) window = Application().MainWindow();
    if (window == nullptr || !window->isVisible()) return;
    const QRect over = window->frameGeometry();
    QRect place(QPoint(0, 0), dialog->frameGeometry().size().expandedTo(dialog->size()));
    place.moveCenter(over.center());
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        place.moveRight(std::min(place.right(), area.right()));
        place.moveBottom(std::min(place.bottom(), area.bottom()));
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    dialog->move(place.topLeft());
}

void FitToScreen(QWidget* dialog, const QWidget* window)
{
    if (window == nullptr) window = dialog->parentWidget() ? dialog->parentWidget()->window() : Application().MainWindow();
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    dialog->ensurePolished();
    QLayout* layout = dialog->layout();
    if (layout != nullptr) layout->activate();
    // The frame is not known before the window manager draws it: room for
    // a title bar and borders as most draw them is left.
    const QSize frame = dialog->frameGeometry().size() - dialog->size();
    const QSize room = (screen->availableGeometry().size() - frame.expandedTo(QSize(8, 32))).expandedTo(QSize(1, 1));
    QSize wanted = dialog->size().expandedTo(dialog->sizeHint());
    if (wanted.width() <= room.width() && wanted.height() <= room.height()) return;
    // The layout's minimum would hold the dialog larger than the screen.
    if (layout != nullptr) layout->setSizeConstraint(QLayout::SetNoConstraint);
    dialog->setMinimumSize(dialog->minimumSize().boundedTo(room));
    dialog->setMaximumSize(room);
    dialog->resize(wanted.boundedTo(room));
}

Qt::WindowFlags FixedDialogFlags()
{
    // Without CustomizeWindowHint the window system is asked for its usual
    // decorations, minimise and maximise boxes among them.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
           Qt::MSWindowsFixedSizeDialogHint;
}

std::string QtNameFilters(const std::string& filter)
{
    // "Description|pattern|Description|pattern": each pair becomes one Qt
    // name filter, "Description (patterns)", the patterns ";"-separated in
    // the source and blank-separated for Qt. A description that already
    // ends in its patterns in parentheses is used as it is.
    std::string result;
    size_t pos = 0;
    while (pos <= filter.size()) {
        size_t bar = filter.find('|', pos);
        const std::string description = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        std::string patterns;
        if (bar != std::string::npos) {
            const size_t next = filter.find('|', bar + 1);
            patterns = filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
            pos = next == std::string::npos ? filter.size() + 1 : next + 1;
        } else {
            pos = filter.size() + 1;
        }
        if (description.empty() && patterns.empty()) continue;
        for (char& c : patterns)
            if (c == ';') c = ' ';
        std::string item = description;
        const std::string tail = "(" + patterns + ")";
        if (!patterns.empty() &&
            (item.size() < tail.size() || item.compare(item.size() - tail.size(), tail.size(), tail) != 0))
            item += (item.empty() ? "" : " ") + tail;
        if (!result.empty()) result += ";;";
        result += item;
    }
    return result;
}

int TQtDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                           unsigned flags)
{
    ReleaseMouseCapture();
    TMessageBox box(owner);
    // Icons drawn at the screen's scale from the theme, not a small picture
    // enlarged.
    UseStandardIcons(&box);
    // The program's own boxes speak in its window's font.
    if (owner != nullptr) box.setFont(owner->font());
    box.setWindowTitle(ToQString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(BoxText(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    QMessageBox::StandardButton first = QMessageBox::Ok;
    QMessageBox::StandardButton second = QMessageBox::NoButton;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: first = QMessageBox::Ok; second = QMessageBox::Cancel; break;
    case MB_YESNO: first = QMessageBox::Yes; second = QMessageBox::No; break;
    default: break;
    }
    box.setStandardButtons(second == QMessageBox::NoButton ? first : (first | second));
    box.setDefaultButton((flags & MB_DEFMASK) == MB_DEFBUTTON2 && second != QMessageBox::NoButton ? second
                                                                                                 : first);
    box.setEscapeButton(second != QMessageBox::NoButton ? second : first);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Ok: return IDOK;
    default: return second == QMessageBox::NoButton ? IDOK : IDCANCEL;
    }
}

bool TQtDialogs::ExecuteFileDialog(QWidget* owner, TFileDialogSpec& dialog)
{
    ReleaseMouseCapture();
    // A dialog object rather than the static helpers: only the object
    // applies the default suffix to a name typed without one.
    QFileDialog box(owner, ToQString(dialog.Title));
    const bool save = dialog.Kind == TFileDialogSpec::TKind::Save;
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(save || !dialog.FileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question, where there is one, is the command's own.
    box.setOption(QFileDialog::DontConfirmOverwrite, true);
    box.setNameFilters(ToQString(QtNameFilters(dialog.Filter)).split(QStringLiteral(";;")));
    box.setDefaultSuffix(ToQString(dialog.DefaultExt));
    box.setSizeGripEnabled(true);
    if (!dialog.FileName.empty()) {
        const std::string full = sys::ExpandFileName(dialog.FileName);
        box.setDirectory(FileNameToQString(sys::ExtractFilePath(full)));
        box.selectFile(FileNameToQString(sys::ExtractFileName(full)));
    }
    if (box.exec() != QDialog::Accepted) return false;
    const QStringList chosen = box.selectedFiles();
    if (chosen.isEmpty()) return false;
    dialog.FileName = FileNameToBytes(chosen.front());
    return true;
}

bool TQtDialogs::BrowseForFolder(QWidget* owner, const std::string& title, std::string& folder)
{
    ReleaseMouseCapture();
    QFileDialog box(owner, ToQString(title));
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly, true);
    if (!folder.empty() && sys::DirectoryExists(folder)) {
        const std::string full = sys::ExpandFileName(folder);
        if (full == "/") {
            box.setDirectory(QStringLiteral("/"));
        } else {
            // Open on the folder's parent with the folder itself selected.
            std::string bare = full;
            while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
            box.setDirectory(FileNameToQString(sys::ExtractFilePath(bare)));
            box.selectFile(FileNameToQString(sys::ExtractFileName(bare)));
        }
    }
    FitToScreen(&box, owner);
    if (box.exec() != QDialog::Accepted) return false;
    const QStringList chosen = box.selectedFiles();
    if (chosen.isEmpty()) return false;
    std::string result = FileNameToBytes(chosen.front());
    // The root keeps its delimiter, any other folder has none.
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (result.empty()) return false;
    folder = result;
    return true;
}

int TQtDialogs::ShowModal(QDialog& dialog)
{
    ReleaseMouseCapture();
    return dialog.exec();
}

void TQtDialogs::OpenDocument(const std::string& path)
{
    QDesktopServices::openUrl(FileUrl(path));
}

}  // namespace ui
