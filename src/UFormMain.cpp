#include "UFormMain.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QShowEvent>
#include <QTabBar>
#include <QWindow>

#include <exception>
#include <vector>

#include "FileProps.h"
#include "FolderListing.h"
#include "RestoreFile.h"
#include "UDlgRestore.h"
#include "UKelmidApps.h"
#include "sys/IniFiles.h"
#include "sys/SysUtils.h"
#include "ui/Anchors.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Keys.h"
#include "ui/Progress.h"
#include "ui/Strings.h"
#include "ui/Tabs.h"

namespace {

// The designed layout, at 96 pixels per inch.
constexpr QSize kDesignedClient(411, 320);
constexpr QSize kDesignedPage(387, 242);
constexpr QPoint kDesignedPosition(192, 103);
// Frame of the designed outer size (419 x 347) around the client area. Qt
// sizes the client area, while the minimum height and the stored size are
// the outer window's: this frame converts between the two both ways, so
// the size stays the same from one run to the next whatever frame the
// window manager draws.
constexpr QSize kDesignedFrame(419 - 411, 347 - 320);
constexpr int kMinimumOuterHeight = 250;

constexpr const char* kFileFilter = "File Age files (*.fa)|*.fa";
constexpr const char* kFolderInstruction = "Select folder of the files.";
constexpr const char* kDescription = "Saves and restores file attributes and/or age.";
constexpr uint16_t kFirstYear = 2026;

std::string Text(const QLineEdit* edit)
{
    return ui::FileNameToBytes(edit->text());
}

void SetText(QLineEdit* edit, const std::string& text)
{
    edit->setText(ui::FileNameToQString(text));
}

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

// Lists the files of folder that match mask into list through the core's
// listing, which skips everything that is not a file. An error ends the
// listing at that entry, whose row keeps its name only; the rows present
// are shown in name order and the error goes on.
void RefreshList(ui::TListView* list, const std::string& folder, const std::string& mask, bool savedColumn)
{
    list->BeginListing();
    struct TEndListing {
        ui::TListView* List;
        ~TEndListing() { List->EndListing(); }
    } endListing{list};

    std::vector<TListedFile> files;
    const int subItems = savedColumn ? 2 : 1;
    size_t done = 0;
    // The rows go in in slices, with the loop turning between them; each
    // file's name is freed once its row holds it, so the rows never take
    // twice their room.
    auto fill = [&](ui::TProgress& progress) {
        size_t nameBytes = 0;
        for (const TListedFile& file : files) nameBytes += file.Name.size();
        list->ReserveFiles(files.size(), nameBytes);
        for (size_t i = 0; i < files.size(); ++i) {
            TListedFile& file = files[i];
            list->AddFile(file.Name, file.Attr, file.Age, file.Read ? subItems : 0);
            std::string().swap(file.Name);
            if (i % 4096 == 4095) progress.Step(done);
        }
        std::vector<TListedFile>().swap(files);
    };
    // Cancelled, the listing ends as a failure would, keeping the rows found.
    ui::TProgress progress(list->window(), "Listing files");
    bool complete = false;
    try {
        complete = ListFolder(folder, mask, files, [&](size_t count) {
            done = count;
            return progress.Step(count);
        });
    } catch (...) {
        fill(progress);  // the rows read before the failure, and the failing one
        throw;
    }
    fill(progress);
    if (!complete || progress.Cancelled()) throw ui::ECancelled();
}

}  // namespace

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
{
    PageControl1->setCurrentIndex(0);

    // The program's folder; only the root keeps its delimiter.
    std::string folder = sys::ExtractFilePath(ProgramFileName());
    if (folder != "/" && sys::EndsWithPathDelimiter(folder)) folder.pop_back();
    SetText(edSaveFolder, folder);
    edRestoreFolder->setText(edSaveFolder->text());

    ReadSettings();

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
        FileOpen1Accept();
    } else {
        edRestoreFrom->clear();
    }
}

void TFormMain::showEvent(QShowEvent* event)
{
    // The start-up sequence runs once, before the window first shows; its
    // error box shows first, and the window then shows as far as it got.
    if (!FShown && !event->spontaneous()) {
        FShown = true;
        ui::Guard([this] { FormShow(); });
    }
    QWidget::showEvent(event);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    ui::Guard([this] { FormClose(); });
    event->accept();
}

void TFormMain::FormClose()
{
    WriteSettings();
}

void TFormMain::ActSelectAllUpdate()
{
    const bool savePage = PageControl1->currentIndex() == 0;
    const ui::TListView* list = savePage ? lvSaveList : lvRestoreList;
    const int count = list->Count();
    const int selected = list->SelCount();
    SetEnabled(ActSelectAll, count > 0 && selected < count);
    SetEnabled(ActSelectNone, count > 0 && selected > 0);
    SetEnabled(ActProcess, selected > 0 && (!savePage || !edSaveSaveAs->text().isEmpty()));
    SetCaption(savePage ? txtSaveCount : txtRestoreCount, ui::ToQString(sys::Format("%d of %d", selected, count)));
    SetEnabled(BtnSaveMask, !edSaveFolder->text().isEmpty() && !edSaveMask->text().isEmpty());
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
{
    if (PageControl1->currentIndex() == 0)
        SaveProperties();
    else
        RestoreProperties();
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
{
    RefreshSaveList();
}

void TFormMain::BtnRestoreMaskClick()
{
    RefreshRestoreList();
    ShowSavedProperties();
}

void TFormMain::RefreshSaveList()
{
    RefreshList(lvSaveList, Text(edSaveFolder), ui::ToBytes(edSaveMask->text()), false);
}

void TFormMain::RefreshRestoreList()
{
    RefreshList(lvRestoreList, Text(edRestoreFolder), ui::ToBytes(edRestoreMask->text()), true);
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
{
    const std::string fileName = FileOpen1->Dialog().FileName;
    {
        // A long list is read aside while the window repaints. Cancelled,
        // the load ends as a failing one does: nothing changes.
        ui::TProgress progress(this, "Reading the list file");
        auto loaded = std::make_unique<TSavedList>();
        progress.RunAside([&] { loaded->LoadFromFile(fileName); });
        if (progress.Cancelled()) throw ui::ECancelled();
        FSavedList = std::move(loaded);
    }
    SetText(edRestoreFrom, fileName);
    ShowSavedProperties();
    WriteSettings();
}

void TFormMain::FileSaveAs1Accept()
{
    SetText(edSaveSaveAs, FileSaveAs1->Dialog().FileName);
    WriteSettings();
}

void TFormMain::ShowSavedProperties()
{
    lvRestoreList->BeginUpdate();
    struct TEndUpdate {
        ui::TListView* List;
        ~TEndUpdate() { List->EndUpdate(); }
    } endUpdate{lvRestoreList};
    // The loop turns between rows now and then. Cancelled, the fill stops
    // at that row as a failing lookup would: the rows above show their new
    // texts, the rows below keep theirs, and the command ends there.
    ui::TProgress progress(this, "Looking up saved properties", static_cast<size_t>(lvRestoreList->Count()));
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    for (int i = 0; i < lvRestoreList->Count(); ++i) {
        if (!progress.Step(static_cast<size_t>(i))) throw ui::ECancelled();
        const std::string& name = lvRestoreList->Caption(i);
        std::optional<std::string> text = SavedPropertiesText(FSavedList->Saved(name), utcOffset);
        lvRestoreList->SetSubItem(i, 1, text ? std::move(*text) : std::string("N/A"));
    }
}

void TFormMain::lvSaveListDblClick()
{
    OpenFirstSelected(lvSaveList, edSaveFolder);
}

void TFormMain::lvRestoreListDblClick()
{
    OpenFirstSelected(lvRestoreList, edRestoreFolder);
}

void TFormMain::OpenFirstSelected(const ui::TListView* list, const QLineEdit* folderEdit)
{
    const int row = list->FirstSelected();
    if (row < 0) return;
    ui::TDialogs::Instance().OpenDocument(sys::JoinPath(Text(folderEdit), list->Caption(row)));
}

void TFormMain::SaveProperties()
{
    const std::string saveAs = Text(edSaveSaveAs);
    if (sys::FileExists(saveAs)) {
        const std::string question = sys::Format("\"%s\" already exists.\r\rOverwrite?", saveAs.c_str());
        if (ui::Application().MessageBox(question, "Warning", ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
            return;
    }

    // The records go to a new file beside the target as they are made;
    // the target is replaced only once every one is made, so a file that
    // cannot be read, or Cancel, leaves the old list file as it was.
    // Worker threads read the files and make the records a batch at a
    // time; between batches the window's loop runs.
    const std::string folder = Text(edSaveFolder);
    {
        // Gone, with its indicator and busy cursor, before the message shows.
        ui::TProgress progress(this, "Reading the selected files", static_cast<size_t>(lvSaveList->SelCount()));
        size_t done = 0;
        TListFileWriter writer(saveAs, ui::Application().Title(), [&progress, &done] { return progress.Step(done); });
        TRecordMaker maker(folder);
        constexpr size_t kBatch = 1024;  // rows read between two turns of the loop
        std::vector<std::string> names(kBatch);
        std::vector<std::string_view> views;
        views.reserve(kBatch);
        std::string text;
        const int count = lvSaveList->Count();
        for (int i = 0; i < count;) {
            if (!progress.Step(done)) throw ui::ECancelled();
            views.clear();
            for (; i < count && views.size() < kBatch; ++i) {
                if (!lvSaveList->Selected(i)) continue;
                std::string& name = names[views.size()];
                name = lvSaveList->Caption(i);
                views.push_back(name);
            }
            text.clear();
            maker.Append(views, text);
            writer.Add(text);
            done += views.size();
        }
        if (!writer.Commit()) throw ui::ECancelled();
    }

    ui::Application().MessageBox(sys::Format("Attributes and age of the files are saved in \"%s\".", saveAs.c_str()),
                                 "Information", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TFormMain::RestoreProperties()
{
    const int choice = ExecuteRestoreDialog();
    if (choice == -1) return;
    const TRestoreWhat what = choice == 0 ? TRestoreWhat::Both : choice == 1 ? TRestoreWhat::Attrs : TRestoreWhat::Age;

    const std::string folder = Text(edRestoreFolder);
    bool cancelled = false;
    int restored = 0;
    int skipped = 0;
    // Cancelled, the restore stops after the file in hand and says how far it got.
    auto progress = std::make_unique<ui::TProgress>(this, "Restoring the selected files",
                                                    static_cast<size_t>(lvRestoreList->SelCount()));
    // The selected rows' saved values are looked up a part at a time, in
    // the list's order, and each part restored together. A lookup that
    // fails ends the command at its row once the rows before it are
    // restored, so it is raised only then.
    constexpr size_t kPart = 4096;
    std::vector<TRestoreEntry> entries;
    std::exception_ptr lookupFailure;
    size_t handled = 0;
    const auto step = [&](size_t index) {
        cancelled = !progress->Step(handled + index);
        return !cancelled;
    };
    for (int row = 0; row < lvRestoreList->Count() && !cancelled;) {
        entries.clear();
        for (; row < lvRestoreList->Count() && entries.size() < kPart && !lookupFailure; ++row) {
            if (!lvRestoreList->Selected(row)) continue;
            const std::string& name = lvRestoreList->Caption(row);
            try {
                const TSavedList::TSaved saved = FSavedList->Saved(name);
                TRestoreEntry& entry = entries.emplace_back(name, static_cast<uint32_t>(saved.Attr), saved.Age);
                entry.HasTime = saved.HasTime;
                entry.SavedTime = saved.Time;
            } catch (const sys::EError&) {
                lookupFailure = std::current_exception();
            }
        }
        const size_t done = RestoreFiles(folder, entries, what, step);
        for (size_t i = 0; i < done; ++i) ++(entries[i].HasRecord() ? restored : skipped);
        handled += done;
        if (lookupFailure && !cancelled) {
            cancelled = !progress->Step(handled);
            if (!cancelled) std::rethrow_exception(lookupFailure);
        }
        if (lookupFailure) break;
    }

    progress.reset();

    std::string message = "Attributes and/or age of the files has been restored.";
    if (cancelled)
        message = sys::Format("Restoring was cancelled after %d of the selected files had been restored.", restored);
    if (restored == 0 && skipped > 0 && !cancelled)
        message = "None of the selected files has saved properties; nothing was restored.";
    else if (skipped > 0)
        message += sys::Format("\r\r%d of the selected files have no saved properties and were left unchanged.", skipped);
    ui::Application().MessageBox(message, "Information", ui::MB_OK | ui::MB_ICONINFORMATION);

    RefreshRestoreList();
    ShowSavedProperties();
}

namespace {

std::string WindowSection()
{
    return StripVersion(ui::Application().Title()) + " Window";
}

std::string LastSection()
{
    return StripVersion(ui::Application().Title()) + " Last";
}

struct TTextKey {
    const char* Key;
    QLineEdit* TFormMain::*Edit;
};

const TTextKey kTextKeys[] = {
    {"SaveFolder", &TFormMain::edSaveFolder},     {"SaveMask", &TFormMain::edSaveMask},
    {"SaveSaveAs", &TFormMain::edSaveSaveAs},     {"RestoreFolder", &TFormMain::edRestoreFolder},
    {"RestoreMask", &TFormMain::edRestoreMask},   {"RestoreFrom", &TFormMain::edRestoreFrom},
};

}  // namespace

void TFormMain::ReadSettings()
{
    const sys::TIniFile ini(IniFileName);
    const std::string window = WindowSection();
    // Each value is a move or resize of its own, so the size limits apply.
    // A value equal to the present one is left alone: while the window is
    // being shown its frame is not known yet, and moving it to where it
    // seems to be would shift it by the frame.
    const int left = ini.ReadInteger(window, "Left", x());
    const int top = ini.ReadInteger(window, "Top", y());
    const int outerWidth = width() + kDesignedFrame.width();
    const int newWidth = ini.ReadInteger(window, "Width", outerWidth);
    if (newWidth != outerWidth) resize(newWidth - kDesignedFrame.width(), height());
    const int outerHeight = height() + kDesignedFrame.height();
    const int newHeight = ini.ReadInteger(window, "Height", outerHeight);
    if (newHeight != outerHeight) resize(width(), newHeight - kDesignedFrame.height());
    // Left and Top are the frame's, and the position goes last: a resize
    // hands the window system the inner position again. Before the window
    // is first mapped its frame is not known, so the window system is told
    // to put the frame there; placing the inner window there instead moved
    // the window up by the title bar and left by the border at every run.
    if (left != x() || top != y()) {
        move(left, top);
        if (QWindow* handle = windowHandle(); handle != nullptr) handle->setFramePosition(QPoint(left, top));
    }
    for (int i = 0; i < lvSaveList->ColumnCount(); ++i)
        lvSaveList->SetColumnWidth(i, ini.ReadInteger(window, "SaveColumn" + std::to_string(i), lvSaveList->ColumnWidth(i)));
    for (int i = 0; i < lvRestoreList->ColumnCount(); ++i)
        lvRestoreList->SetColumnWidth(
            i, ini.ReadInteger(window, "RestoreColumn" + std::to_string(i), lvRestoreList->ColumnWidth(i)));

    const std::string last = LastSection();
    for (const TTextKey& key : kTextKeys) {
        QLineEdit* edit = this->*key.Edit;
        SetText(edit, ini.ReadString(last, key.Key, Text(edit)));
    }
    if (OnSettingsRead) OnSettingsRead();
}

void TFormMain::WriteSettings()
{
    // One replace of the file holds the whole step; a value that cannot be
    // written is refused after all the others are.
    sys::TIniFile ini(IniFileName);
    ini.BeginUpdate();
    const std::string window = WindowSection();
    // Minimized or maximized, the size last stored in the normal state stays.
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        ini.EraseSection(window);
        ini.WriteInteger(window, "Left", x());
        ini.WriteInteger(window, "Top", y());
        ini.WriteInteger(window, "Width", width() + kDesignedFrame.width());
        ini.WriteInteger(window, "Height", height() + kDesignedFrame.height());
    }
    for (int i = 0; i < lvSaveList->ColumnCount(); ++i)
        ini.WriteInteger(window, "SaveColumn" + std::to_string(i), lvSaveList->ColumnWidth(i));
    for (int i = 0; i < lvRestoreList->ColumnCount(); ++i)
        ini.WriteInteger(window, "RestoreColumn" + std::to_string(i), lvRestoreList->ColumnWidth(i));

    const std::string last = LastSection();
    ini.EraseSection(last);
    for (const TTextKey& key : kTextKeys) ini.WriteString(last, key.Key, Text(this->*key.Edit));
    ini.EndUpdate();
}
