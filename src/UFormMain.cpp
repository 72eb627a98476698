// The main window's construction, its start and close, and its commands:
// the buttons, the actions and the double-click. The long-running work the
// commands start is in UFormMainWork.cpp, what the window remembers between
// runs in UFormMainSettings.cpp.
#include "UFormMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeySequence>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "FolderListing.h"
#include "UKelmidApps.h"
#include "sys/SysUtils.h"
#include "ui/Anchors.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/FileDrops.h"
#include "ui/Fonts.h"
#include "ui/Keys.h"
#include "ui/Progress.h"
#include "ui/Strings.h"
#include "ui/Tabs.h"

namespace {

// The designed layout, at 96 pixels per inch.
constexpr QSize kDesignedClient(411, 320);
constexpr QSize kDesignedPage(387, 242);
constexpr int kMinimumOuterHeight = 250;

constexpr const char* kFileFilter = "File Age files (*.fa)|*.fa";
constexpr const char* kFolderInstruction = "Select folder of the files.";
constexpr const char* kDescription = "Saves and restores file attributes and/or age.";
constexpr uint16_t kFirstYear = 2026;

// The idle-time update sets a property only when it changes, so that the
// event loop is not woken again by its own update.
void SetEnabled(QAction* action, bool enabled)
{
    if (action->isEnabled() != enabled) action->setEnabled(enabled);
}

void SetEnabled(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void SetCaption(QLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

// The message of a file too short to be a list, and why: every list file
// begins with the three header lines the window drops unread.
std::string TooShortMessage(const std::string& path, const EListTooShort& e)
{
    static const char* const kHas[] = {"is empty", "has only one line", "has only two lines"};
    return ui::TApplication::ErrorText(e.Message()) + "\r" +
           sys::Format("\"%s\" %s, but a list file begins with three header lines", sys::DisplayName(path).c_str(),
                       kHas[std::clamp(e.Lines(), 0, 2)]);
}

}  // namespace

void TFormMain::RethrowShown()
{
    try {
        throw;
    } catch (const EShown&) {
        throw;
    } catch (const sys::EError& e) {
        throw EShown(sys::DisplayName(e.Message()));
    }
}

bool IsSystemProgramFolder(const std::string& folder)
{
    static const char* const kFolders[] = {"/bin",       "/sbin",           "/usr/bin",          "/usr/sbin",
                                           "/usr/games", "/usr/local/bin",  "/usr/local/sbin",   "/usr/local/games",
                                           "/app/bin",   "/snap/bin"};
    for (const char* known : kFolders)
        if (folder == known) return true;
    return false;
}

namespace {
// The bytes of the path a read-only edit shows.
constexpr const char* kBytesProperty = "zorvaneBytes";
}  // namespace

std::string TFormMain::Text(const QLineEdit* edit)
{
    const QVariant bytes = edit->property(kBytesProperty);
    if (bytes.isValid()) {
        const QByteArray held = bytes.toByteArray();
        std::string text(held.constData(), static_cast<size_t>(held.size()));
        if (edit->text() == ui::DisplayName(text)) return text;
    }
    return ui::FileNameToBytes(edit->text());
}

void TFormMain::SetText(QLineEdit* edit, const std::string& text)
{
    // A path the user only reads shows every byte that is not UTF-8 as
    // \xHH, and keeps its bytes beside; one the user may edit holds them in
    // its text, so that an edit keeps them.
    if (edit->isReadOnly()) {
        edit->setProperty(kBytesProperty, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        edit->setText(ui::DisplayName(text));
    } else {
        edit->setProperty(kBytesProperty, QVariant());
        edit->setText(ui::FileNameToQString(text));
    }
}

TFormMain::TFormMain(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setFont(ui::WindowFont());
    move(kDesignedPosition);
    // The page tabs highlight under the mouse pointer; pages of the designed size.
    ui::SetUpPageControl(PageControl1);
    // Alt with a key no control answers types nothing.
    ui::SuppressAltTyping();

    // Labels size themselves to their captions; the counters keep their box.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8}) label->adjustSize();
    // The "Restore" counter also tells how the rows compare with the
    // loaded list: its box reaches left up to its caption.
    {
        QRect box = txtRestoreCount->geometry();
        box.setLeft(std::min(box.left(), Label8->geometry().right() + 1 + 8));
        txtRestoreCount->setGeometry(box);
    }
    lvRestoreList->SetMarkDescription(QStringLiteral("Its saved properties differ from its current ones"));
    // Read-only edits take the page's colour.
    for (QLineEdit* edit : {edSaveFolder, edRestoreFolder, edRestoreFrom}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
    }

    lvSaveList->SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("Properties"), 136}});
    lvRestoreList->SetColumns({{QStringLiteral("Name"), 80},
                               {QStringLiteral("Current Properties"), 136},
                               {QStringLiteral("Saved Properties"), 136}});
    // A file row's properties text is made from its word and age when shown.
    lvSaveList->SetPropertiesText(PropertiesText);
    lvRestoreList->SetPropertiesText(PropertiesText);

    ActSelectAll = new ui::TAction(QStringLiteral("Select &All"), this);
    ActSelectNone = new ui::TAction(QStringLiteral("Select &None"), this);
    ActProcess = new ui::TAction(QStringLiteral("&Process"), this);
    ActAbout = new ui::TAction(QStringLiteral("A&bout"), this);
    ActExit = new ui::TAction(QStringLiteral("E&xit"), this);
    FileOpen1 = new ui::TFileOpen(QStringLiteral("..."), this);
    FileSaveAs1 = new ui::TFileSaveAs(QStringLiteral("..."), this);
    ActSelectAll->setObjectName(QStringLiteral("ActSelectAll"));
    ActSelectNone->setObjectName(QStringLiteral("ActSelectNone"));
    ActProcess->setObjectName(QStringLiteral("ActProcess"));
    ActAbout->setObjectName(QStringLiteral("ActAbout"));
    ActExit->setObjectName(QStringLiteral("ActExit"));
    FileOpen1->setObjectName(QStringLiteral("FileOpen1"));
    FileSaveAs1->setObjectName(QStringLiteral("FileSaveAs1"));

    ActSelectAll->OnExecute = [this] { ActSelectAllExecute(); };
    ActSelectNone->OnExecute = [this] { ActSelectNoneExecute(); };
    ActProcess->OnExecute = [this] { ActProcessExecute(); };
    ActAbout->OnExecute = [this] { ActAboutExecute(); };
    ActExit->OnExecute = [this] { ActExitExecute(); };

    ui::TFileDialogSpec& open = FileOpen1->Dialog();
    open.Title = "Restore From";
    open.Filter = kFileFilter;
    open.DefaultExt = "fa";
    open.PathMustExist = true;
    open.FileMustExist = true;
    FileOpen1->BeforeExecute = [this] { FileOpen1BeforeExecute(); };
    FileOpen1->Accept = [this] { FileOpen1Accept(); };
    // Ctrl+O belongs to the whole window, whichever page is active.
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FileOpen1->setShortcutContext(Qt::WindowShortcut);
    addAction(FileOpen1);

    ui::TFileDialogSpec& save = FileSaveAs1->Dialog();
    save.Filter = kFileFilter;
    save.DefaultExt = "fa";
    FileSaveAs1->BeforeExecute = [this] { FileSaveAs1BeforeExecute(); };
    FileSaveAs1->Accept = [this] { FileSaveAs1Accept(); };

    ui::BindButton(BtnSelectAll, ActSelectAll);
    ui::BindButton(BtnSelectNone, ActSelectNone);
    ui::BindButton(BtnProcess, ActProcess);
    ui::BindButton(BtnAbout, ActAbout);
    ui::BindButton(BtnExit, ActExit);
    ui::BindButton(BtnSaveSaveAs, FileSaveAs1);
    ui::BindButton(BtnRestoreFrom, FileOpen1);

    ui::Connect(BtnSaveFolder, &QPushButton::clicked, this, [this] { BtnSaveFolderClick(); });
    ui::Connect(BtnRestoreFolder, &QPushButton::clicked, this, [this] { BtnRestoreFolderClick(); });
    ui::Connect(BtnSaveMask, &QPushButton::clicked, this, [this] { BtnSaveMaskClick(); });
    ui::Connect(BtnRestoreMask, &QPushButton::clicked, this, [this] { BtnRestoreMaskClick(); });
    ui::Connect(lvSaveList, &ui::TListView::DblClick, this, [this] { lvSaveListDblClick(); });
    ui::Connect(lvRestoreList, &ui::TListView::DblClick, this, [this] { lvRestoreListDblClick(); });
    ui::ConnectIdle(this, [this] { ActSelectAllUpdate(); });

    auto* drops = new ui::TFileDrops(this);
    drops->Accepts = [this](QWidget* target, const std::vector<std::string>& paths) {
        return FormDragOver(target, paths);
    };
    drops->Dropped = [this](QWidget* target, const std::vector<std::string>& paths) { FormDragDrop(target, paths); };

    new ui::TAnchorKeeper(this, kDesignedClient);
    new ui::TAnchorKeeper(TabSheet1, kDesignedPage);
    new ui::TAnchorKeeper(TabSheet2, kDesignedPage);

    if (ui::Application().MainWindow() == nullptr) ui::Application().SetMainWindow(this);
    FormCreate();
}

TFormMain::~TFormMain()
{
    FormDestroy();
}

void TFormMain::FormCreate()
{
    const std::string caption = ui::ToBytes(windowTitle());
    AppName = caption;
    ui::Application().SetTitle(caption);
    setMinimumSize(width(), kMinimumOuterHeight - kDesignedFrame.height());
    FSavedList = std::make_unique<TSavedList>();
}

void TFormMain::FormDestroy()
{
    FSavedList.reset();
}

std::string TFormMain::ProgramFileName() const
{
    return FProgramFileName.empty() ? sys::ProgramFileName() : FProgramFileName;
}

void TFormMain::FormShow()
try {
    PageControl1->setCurrentIndex(0);

    // The program's folder; only the root keeps its delimiter. Installed
    // among the system's programs, whose folder holds nothing of the
    // user's, the program starts in the user's home folder instead.
    std::string folder = sys::ExtractFilePath(ProgramFileName());
    if (folder != "/" && sys::EndsWithPathDelimiter(folder)) folder.pop_back();
    if (IsSystemProgramFolder(folder)) folder = ui::FileNameToBytes(QDir::homePath());
    SetText(edSaveFolder, folder);
    edRestoreFolder->setText(edSaveFolder->text());

    ReadSettings();
} catch (...) {
    RethrowShown();
}

void TFormMain::ListRemembered()
try {
    if (sys::DirectoryExists(Text(edSaveFolder)))
        BtnSaveMaskClick();
    else
        edSaveFolder->clear();

    if (sys::DirectoryExists(Text(edRestoreFolder)))
        BtnRestoreMaskClick();
    else
        edRestoreFolder->clear();

    const std::string listFile = Text(edRestoreFrom);
    if (sys::FileExists(listFile)) {
        FileOpen1->Dialog().FileName = listFile;
        try {
            FileOpen1Accept();
        } catch (...) {
            // Not loaded: the field no longer names it.
            if (FSavedListPath != listFile) edRestoreFrom->clear();
            throw;
        }
    } else {
        edRestoreFrom->clear();
    }
} catch (...) {
    RethrowShown();
}

void TFormMain::showEvent(QShowEvent* event)
{
    // The start-up sequence runs once. Its settings place and fill the
    // window before it first shows; the listings, which can take long,
    // wait until the window is on the screen, so that their progress and
    // any error box show over it rather than alone. Until then no input
    // reaches the window.
    if (!FShown && !event->spontaneous()) {
        FShown = true;
        try {
            FormShow();
        } catch (...) {
            FStartError = std::current_exception();
        }
        FStartHold = std::make_unique<ui::TInputHold>();
        if (QWindow* handle = windowHandle(); handle != nullptr)
            handle->installEventFilter(this);
        else
            QTimer::singleShot(0, this, [this] { FinishStartUp(); });
    }
    QWidget::showEvent(event);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // The first exposure: the rest of the start-up runs once the window
    // has painted.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { FinishStartUp(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::FinishStartUp()
{
    FStartHold.reset();
    // Closed before it came to this, the window has nothing more to show.
    if (isVisible()) {
        // An error in the steps before the window showed ends the sequence.
        if (FStartError)
            ui::Guard([error = std::exchange(FStartError, nullptr)] { std::rethrow_exception(error); });
        else
            ui::Guard([this] { ListRemembered(); });
        if (!FStartListFile.empty()) ui::Guard([this] { OpenListFile(FStartListFile); });
    }
    FStartedUp = true;
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    NoteGeometryChange(event->spontaneous());
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    NoteGeometryChange(event->spontaneous());
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    ui::Guard([this] { FormClose(); });
    event->accept();
}

void TFormMain::FormClose()
try {
    WriteSettings();
} catch (...) {
    RethrowShown();
}

void TFormMain::ActSelectAllUpdate()
{
    const bool savePage = PageControl1->currentIndex() == 0;
    const ui::TListView* list = savePage ? lvSaveList : lvRestoreList;
    const int count = list->Count();
    const int selected = list->SelCount();
    const bool complete = (savePage ? FSaveListing : FRestoreListing).Complete;
    SetEnabled(ActSelectAll, count > 0 && selected < count);
    SetEnabled(ActSelectNone, count > 0 && selected > 0);
    SetEnabled(ActProcess, selected > 0 && (!savePage || !edSaveSaveAs->text().isEmpty()));
    // A listing cut short by Cancel or an error says so until the next one.
    QString counter = ui::ToQString(sys::Format(complete ? "%d of %d" : "%d of %d (list incomplete)", selected, count));
    if (!savePage) ShowRestoreCounts(counter);
    SetCaption(savePage ? txtSaveCount : txtRestoreCount, counter);
    SetEnabled(BtnSaveMask, !edSaveFolder->text().isEmpty() && !edSaveMask->text().isEmpty());
}

void TFormMain::ShowRestoreCounts(QString& counter)
{
    // Once a loaded list is set against rows listed and looked up in
    // full: how many rows differ from it and how many of its records have
    // no row, added to the counter where its box has room for them, and
    // always in its tool tip.
    QString tip;
    if (FRestoreListing.Complete && FSavedColumn.Complete && !FSavedListPath.empty()) {
        const TRestoreCounts counts{static_cast<size_t>(lvRestoreList->MarkedCount()), FMissingRecords};
        const QString added = counter + QLatin1Char(' ') + ui::ToQString(CountsText(counts));
        if (txtRestoreCount->fontMetrics().horizontalAdvance(added) <= txtRestoreCount->contentsRect().width())
            counter = added;
        tip = ui::ToQString(CountsDescription(counts));
    }
    if (txtRestoreCount->toolTip() != tip) {
        txtRestoreCount->setToolTip(tip);
        txtRestoreCount->setAccessibleDescription(tip);
    }
}

void TFormMain::ActSelectAllExecute()
{
    (PageControl1->currentIndex() == 0 ? lvSaveList : lvRestoreList)->SelectAll();
}

void TFormMain::ActSelectNoneExecute()
{
    (PageControl1->currentIndex() == 0 ? lvSaveList : lvRestoreList)->SelectNone();
}

void TFormMain::ActProcessExecute()
try {
    if (PageControl1->currentIndex() == 0)
        SaveProperties();
    else
        RestoreProperties();
} catch (...) {
    RethrowShown();
}

void TFormMain::ActAboutExecute()
{
    ShowAbout(kDescription, kFirstYear, 0);
}

void TFormMain::ActExitExecute()
{
    close();
}

void TFormMain::BrowseFolder(QLineEdit* edit)
{
    std::string folder = Text(edit);
    if (!sys::DirectoryExists(folder)) folder.clear();
    if (ui::TDialogs::Instance().BrowseForFolder(this, kFolderInstruction, folder)) SetText(edit, folder);
}

void TFormMain::BtnSaveFolderClick()
{
    BrowseFolder(edSaveFolder);
}

void TFormMain::BtnRestoreFolderClick()
{
    BrowseFolder(edRestoreFolder);
}

void TFormMain::BtnSaveMaskClick()
try {
    RefreshSaveList();
} catch (...) {
    RethrowShown();
}

void TFormMain::BtnRestoreMaskClick()
try {
    RefreshRestoreList();
    ShowSavedProperties();
} catch (...) {
    RethrowShown();
}

void TFormMain::FileOpen1BeforeExecute()
{
    FileOpen1->Dialog().FileName = Text(edRestoreFrom);
}

void TFormMain::FileSaveAs1BeforeExecute()
{
    FileSaveAs1->Dialog().FileName = Text(edSaveSaveAs);
}

void TFormMain::FileOpen1Accept()
try {
    const std::string fileName = FileOpen1->Dialog().FileName;
    {
        // A long list is read aside while the window repaints. Cancelled,
        // the load ends as a failing one does: nothing changes.
        ui::TProgress progress(this, "Reading the list file");
        auto loaded = std::make_unique<TSavedList>();
        try {
            progress.RunAside([&] { loaded->LoadFromFile(fileName); });
        } catch (const EListTooShort& e) {
            throw EShown(TooShortMessage(fileName, e));
        }
        if (progress.Cancelled()) throw ui::ECancelled();
        FSavedList = std::move(loaded);
        FSavedListPath = fileName;
    }
    SetText(edRestoreFrom, fileName);
    ShowSavedProperties();
    WriteSettings();
} catch (...) {
    RethrowShown();
}

void TFormMain::OpenListFile(const std::string& path)
{
    // As Ctrl+O with path chosen: on the "Restore" page, its errors shown
    // as the command shows them. The path is kept whole, so the list is
    // found again at the next start from any folder.
    PageControl1->setCurrentIndex(1);
    FileOpen1->Dialog().FileName = sys::ExpandFileName(path);
    FileOpen1Accept();
}

void TFormMain::FileSaveAs1Accept()
try {
    SetText(edSaveSaveAs, FileSaveAs1->Dialog().FileName);
    WriteSettings();
} catch (...) {
    RethrowShown();
}

void TFormMain::lvSaveListDblClick()
{
    OpenFirstSelected(lvSaveList, FSaveListing);
}

void TFormMain::lvRestoreListDblClick()
{
    OpenFirstSelected(lvRestoreList, FRestoreListing);
}

namespace {

// What a drag of paths brings: one folder, or one list file (by its
// suffix, as the Open dialog offers them); anything else is none of these.
enum class TDragged { Other, Folder, ListFile };

TDragged DraggedKind(const std::vector<std::string>& paths)
{
    if (paths.size() != 1) return TDragged::Other;
    const std::string& path = paths.front();
    if (sys::DirectoryExists(path)) return TDragged::Folder;
    const std::string name = sys::ExtractFileName(path);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const bool listSuffix = name.size() > 3 && name[name.size() - 3] == '.' && lower(name[name.size() - 2]) == 'f' &&
                            lower(name.back()) == 'a';
    if (listSuffix && sys::FileExists(path))
        return TDragged::ListFile;
    return TDragged::Other;
}

}  // namespace

bool TFormMain::FormDragOver(QWidget*, const std::vector<std::string>& paths) const
{
    return DraggedKind(paths) != TDragged::Other;
}

void TFormMain::FormDragDrop(QWidget* target, const std::vector<std::string>& paths)
{
    switch (DraggedKind(paths)) {
    case TDragged::ListFile:
        OpenListFile(paths.front());
        break;
    case TDragged::Folder: {
        // The page under the pointer; over the buttons below the pages, the
        // page on show.
        bool savePage = PageControl1->currentIndex() == 0;
        if (TabSheet1 == target || TabSheet1->isAncestorOf(target)) savePage = true;
        if (TabSheet2 == target || TabSheet2->isAncestorOf(target)) savePage = false;
        // As a folder picked with "..." and listed with "->". The root
        // keeps its delimiter, any other folder has none.
        std::string folder = paths.front();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        PageControl1->setCurrentIndex(savePage ? 0 : 1);
        if (savePage) {
            SetText(edSaveFolder, folder);
            if (!edSaveMask->text().isEmpty()) BtnSaveMaskClick();
        } else {
            SetText(edRestoreFolder, folder);
            BtnRestoreMaskClick();
        }
        break;
    }
    case TDragged::Other: break;
    }
}

void TFormMain::OpenFirstSelected(const ui::TListView* list, const TListing& listing)
{
    const int row = list->FirstSelected();
    if (row < 0) return;
    // The row's own file: in the folder it was listed from.
    ui::TDialogs::Instance().OpenDocument(sys::JoinPath(listing.Folder, list->Caption(row)));
}
