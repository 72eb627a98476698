// The main window: two pages, "Save" and "Restore", each listing a folder,
// and a row of command buttons below them.
#pragma once

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ListFile.h"
#include "RestoreJudge.h"
#include "ui/Actions.h"
#include "ui_UFormMain.h"

namespace ui {
class TAnchorKeeper;
class TInputHold;
}

// True for the folders the system installs programs in (/usr/bin,
// /usr/local/bin, ...): a program there starts in the user's home folder.
bool IsSystemProgramFolder(const std::string& folder);

class TFormMain : public QWidget, public Ui::TFormMain {
    Q_OBJECT

public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Actions of ActionList1.
    ui::TAction* ActSelectAll;
    ui::TAction* ActSelectNone;
    ui::TAction* ActProcess;
    ui::TAction* ActAbout;
    ui::TAction* ActExit;
    ui::TFileOpen* FileOpen1;
    ui::TFileSaveAs* FileSaveAs1;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    // The idle-time update of the whole window.
    void ActSelectAllUpdate();
    void ActSelectAllExecute();
    void ActSelectNoneExecute();
    void ActProcessExecute();
    void ActAboutExecute();
    void ActExitExecute();
    void BtnSaveFolderClick();
    void BtnRestoreFolderClick();
    void BtnSaveMaskClick();
    void BtnRestoreMaskClick();
    void FileOpen1BeforeExecute();
    void FileOpen1Accept();
    void FileSaveAs1BeforeExecute();
    void FileSaveAs1Accept();
    void lvSaveListDblClick();
    void lvRestoreListDblClick();
    // Files dragged onto the window: a folder onto a page lists it there,
    // a list file anywhere opens as Ctrl+O does; nothing else is taken.
    bool FormDragOver(QWidget* target, const std::vector<std::string>& paths) const;
    void FormDragDrop(QWidget* target, const std::vector<std::string>& paths);

    const TSavedList& SavedList() const { return *FSavedList; }

    // The program file whose folder is the default folder; the running
    // program's unless set (tests place it elsewhere).
    void SetProgramFileName(const std::string& path) { FProgramFileName = path; }
    // A list file to open on the "Restore" page once the start-up sequence
    // has run, as the Open command does (the program's argument).
    void SetStartListFile(const std::string& path) { FStartListFile = path; }
    void OpenListFile(const std::string& path);
    // The start-up sequence has run to its end (or stopped at an error):
    // its listings and list file come once the window is on the screen.
    bool StartedUp() const { return FStartedUp; }

    // Runs at the end of the settings step of the start-up sequence, so
    // that tests can put remembered values in place.
    std::function<void()> OnSettingsRead;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RefreshSaveList();
    void RefreshRestoreList();
    void ShowSavedProperties();
    void SaveProperties();
    void RestoreProperties();
    void ReadSettings();
    void WriteSettings();
    // The start-up sequence's steps that list the remembered folders and
    // load the remembered list file, run once the window is on the screen.
    void ListRemembered();
    void FinishStartUp();

    // Frame of the designed outer size (419 x 347) around the client area. Qt
    // sizes the client area, while the minimum height and the stored size are
    // the outer window's: this frame converts between the two both ways, so
    // the size stays the same from one run to the next whatever frame the
    // window manager draws.
    static constexpr QSize kDesignedFrame = QSize(419 - 411, 347 - 320);
    // The designed place of the frame, at 96 pixels per inch.
    static constexpr QPoint kDesignedPosition = QPoint(192, 103);

    // An edit's text as the name's bytes, and back.
    static std::string Text(const QLineEdit* edit);
    static void SetText(QLineEdit* edit, const std::string& text);

    std::string ProgramFileName() const;
    void BrowseFolder(QLineEdit* edit);

    // Where a page's rows came from: the folder and mask of its last
    // listing, and whether that listing ran to its end. Process and the
    // double-click act on this folder, whatever the folder edit shows.
    struct TListing {
        std::string Folder;
        std::string Mask;
        bool Complete = true;
        // The rows whose file's time has no age, with what they show (the
        // rest show the word and age their row holds).
        std::unordered_map<int, TShownProperties> NoAge;
    };
    void OpenFirstSelected(const ui::TListView* list, const TListing& listing);
    static void RefreshList(ui::TListView* list, TListing& listing, const std::string& folder,
                            const std::string& mask, bool savedColumn);
    // Adds to the "Restore" page's counter text what its rows come to
    // against the loaded list.
    void ShowRestoreCounts(QString& counter);
    // Reads the files of the given rows of the "Restore" page afresh.
    void ReReadRestoreRows(const std::vector<int>& rows) noexcept;
    // What a row of the "Restore" page shows as its file's current
    // properties; false where it shows none.
    bool RestoreRowShown(int row, TShownProperties& shown) const;
    // Marks a row of the "Restore" page whose saved properties differ
    // from its current ones.
    void JudgeRestoreRow(int row, const TSavedList::TSaved& saved, int64_t utcOffsetSeconds);

    // How far the "Restore" page's "Saved Properties" column shows the
    // loaded list: every row, or the rows above StoppedAt, where its fill
    // stopped at that row's failure, or at Cancel (or before it began).
    // Process acts only on saved values the rows show.
    struct TSavedColumn {
        bool Complete = true;
        bool Cancelled = false;
        int StoppedAt = 0;
    };
    // Why Process must not act on the "Restore" page's rows as they are,
    // whichever are selected; empty when it may.
    std::string RestoreRowsRefusal() const;
    // The message of a record of the loaded list that fails, then the list
    // file and the record's line.
    std::string BadRecordMessage(const std::string& message, int line) const;

    // A message the window made for showing: names in it already show as
    // the lists show them. Any other message of a command has its names
    // shown so by RethrowShown, so that a line break or a byte that is no
    // UTF-8 in a name cannot break the message or get lost.
    struct EShown : sys::EError {
        using EError::EError;
    };
    [[noreturn]] static void RethrowShown();

    // The frame rectangle moved (or shrunk) onto its screen from the one
    // remembered.
    QRect FitOnScreen(const QRect& frame) const;
    // The place and size stored change only once the user has moved or
    // resized the window: not when the program placed it, nor when the
    // window system rounded that place or a change of scale moved it.
    QRect Frame() const;
    void NoteGeometryChange(bool fromWindowSystem);
    QRect FRemembered;      // the frame as read from the settings
    QRect FPlaced;          // where the program (or a change of scale) last put it
    qreal FPlacedScale = 0;
    bool FPlacing = false;
    bool FUserPlaced = false;

    std::unique_ptr<TSavedList> FSavedList;
    std::string FSavedListPath;  // the file FSavedList was loaded from
    TListing FSaveListing;
    TListing FRestoreListing;
    TSavedColumn FSavedColumn;
    size_t FMissingRecords = 0;  // of the loaded list, as the last complete fill found
    std::string FProgramFileName;
    std::string FStartListFile;
    bool FShown = false;
    // From the first show until the window is on the screen: input held
    // back and the start-up's error, if any, kept to show over the window.
    std::unique_ptr<ui::TInputHold> FStartHold;
    std::exception_ptr FStartError;
    bool FStartedUp = false;
};
