// The main window: start-up, the idle-time update, selection, the folder
// listings, the folder and file buttons, double-click, layout.
#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "GuiTestUtil.h"
#include "ListFile.h"
#include "TestUtil.h"
#include "UFormMain.h"
#include "UKelmidApps.h"
#include "sys/Classes.h"
#include "sys/Search.h"
#include "sys/SysUtils.h"

namespace {

using guitest::Captions;
using guitest::SubItemsOf;
using Names = std::vector<std::string>;

// 2004-06-15 13:45:30 UTC: shown as "6/15/04 1:45:30 pm" with the regional
// settings the tests keep (nothing read from the machine) and TZ=UTC.
constexpr int64_t kTime = 1087307130;
constexpr const char* kAgeText = "6/15/04 1:45:30 pm";
// A mask whose names come from the folder "sub" while their properties are
// read from the page's folder: where such a name is a folder, its age
// cannot be read.
constexpr const char* kSubMask = "sub/*";

std::string Props(const char* attr)
{
    return std::string(attr) + " " + kAgeText;
}

std::string Bytes(const QString& text)
{
    return text.toStdString();
}

void RunLoopBriefly(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class FormMainTest : public ::testing::Test {
protected:
    std::string File(const std::string& name, int64_t mtime = kTime)
    {
        const std::string path = testutil::WriteFile(Dir / name, "data");
        testutil::SetMtime(path, mtime);
        return path;
    }

    std::string Folder(const std::string& name)
    {
        const std::string path = Dir / name;
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        return path;
    }

    // Creates the window as if its program file were in programFolder and
    // shows it, which runs the start-up sequence. settings runs in place of
    // reading remembered values.
    TFormMain& Start(const std::string& programFolder, std::function<void(TFormMain&)> settings = {})
    {
        Form = std::make_unique<TFormMain>();
        Form->SetProgramFileName(sys::JoinPath(programFolder, "Zorvane"));
        if (settings) Form->OnSettingsRead = [this, settings] { settings(*Form); };
        Form->show();
        guitest::WaitForStartUp(*Form);
        return *Form;
    }

    TFormMain& Start() { return Start(Dir.Path()); }

    void Update() { Form->ActSelectAllUpdate(); }

    testutil::ScopedTimeZone Utc{"UTC"};
    testutil::TempDir Dir;
    guitest::TScriptedDialogs Dialogs;
    std::unique_ptr<TFormMain> Form;
};

// --- Creation and start-up -------------------------------------------------

TEST_F(FormMainTest, CreationSetsTheCaptionAsProgramNameAndApplicationTitle)
{
    TFormMain form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zorvane 1.0"));
    EXPECT_EQ(AppName, "Zorvane 1.0");
    EXPECT_EQ(ui::Application().Title(), "Zorvane 1.0");
    EXPECT_EQ(form.SavedList().Count(), 0);
    // The minimum width is the width at creation; the minimum outer height
    // of 250 less the designed frame.
    EXPECT_EQ(form.minimumSize(), QSize(411, 250 - 27));
    EXPECT_EQ(form.size(), QSize(411, 320));
}

TEST_F(FormMainTest, StartUpListsTheProgramsFolderOnBothPages)
{
    File("b.txt");
    File("a.txt");
    TFormMain& form = Start();
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(Bytes(form.edSaveFolder->text()), Dir.Path());
    EXPECT_EQ(Bytes(form.edRestoreFolder->text()), Dir.Path());
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, "a.txt"), (Names{Props("---A")}));
    EXPECT_EQ(Captions(*form.lvRestoreList), (Names{"a.txt", "b.txt"}));
    // No list file loaded: the saved column reads "N/A".
    EXPECT_EQ(SubItemsOf(*form.lvRestoreList, "b.txt"), (Names{Props("---A"), "N/A"}));
    EXPECT_TRUE(form.edRestoreFrom->text().isEmpty());
    EXPECT_EQ(form.edSaveMask->text(), QStringLiteral("*.*"));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FormMainTest, ProgramInTheRootFolderGivesTheRootWithItsDelimiter)
{
    // The root's own listing does not matter here; only the folder texts.
    TFormMain& form = Start("/");
    EXPECT_EQ(Bytes(form.edSaveFolder->text()), "/");
    EXPECT_EQ(Bytes(form.edRestoreFolder->text()), "/");
}

// Installed among the system's programs, the program starts in the user's
// home folder rather than listing its own folder; elsewhere (a build or an
// unpacked folder) it keeps its own, as the tests above show.
TEST_F(FormMainTest, AnInstalledProgramStartsInTheHomeFolder)
{
    const std::string home = Folder("home");
    testutil::WriteFile(home + "/mine.txt", "data");
    const char* before = std::getenv("HOME");
    const std::string saved = before ? before : "";
    ::setenv("HOME", home.c_str(), 1);
    for (const char* installed : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games", "/usr/sbin"}) {
        TFormMain& form = Start(installed);
        EXPECT_EQ(Bytes(form.edSaveFolder->text()), home) << installed;
        EXPECT_EQ(Bytes(form.edRestoreFolder->text()), home) << installed;
        EXPECT_EQ(Captions(*form.lvSaveList), (Names{"mine.txt"})) << installed;
        Form.reset();
        std::remove(IniFileName.c_str());
    }
    if (before) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
    EXPECT_FALSE(IsSystemProgramFolder(Dir.Path()));
    EXPECT_FALSE(IsSystemProgramFolder("/usr/bin/sub"));
}

// What a screen reader says for each control a user can reach with Tab:
// its own name, never a bare "..." or "->", and the file buttons say what
// they choose, also as a tooltip.
TEST_F(FormMainTest, EveryControlHasANameThatSaysWhatItIs)
{
    TFormMain& form = Start();
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name).toStdString() : std::string();
    };
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isEnabled() || widget->isWindow()) continue;
        if (widget->parentWidget() != form.TabSheet1 && widget->parentWidget() != form.TabSheet2 &&
            widget->parentWidget() != &form)
            continue;  // parts of a control (a view's viewport, the tab bar's buttons)
        if (widget == form.PageControl1) continue;  // its pages' tabs carry the names
        const std::string said = name(widget);
        EXPECT_FALSE(said.empty()) << widget->objectName().toStdString();
        EXPECT_NE(said, "...") << widget->objectName().toStdString();
        EXPECT_NE(said, "->") << widget->objectName().toStdString();
    }
    EXPECT_EQ(name(form.BtnSaveSaveAs), "Choose the list file to save to");
    EXPECT_EQ(form.BtnSaveSaveAs->toolTip().toStdString(), "Choose the list file to save to");
    EXPECT_EQ(name(form.BtnRestoreFrom), "Choose a list file to restore from");
    EXPECT_EQ(form.BtnRestoreFrom->toolTip().toStdString(), "Choose a list file to restore from");
    EXPECT_EQ(name(form.edRestoreFrom), "Restore from");
    EXPECT_EQ(name(form.lvSaveList), "Files to save");
    EXPECT_EQ(name(form.lvRestoreList), "Files to restore");
}

TEST_F(FormMainTest, ProgramFolderGoneLeavesBothFoldersEmpty)
{
    TFormMain& form = Start(Dir / "gone");
    EXPECT_TRUE(form.edSaveFolder->text().isEmpty());
    EXPECT_TRUE(form.edRestoreFolder->text().isEmpty());
    EXPECT_EQ(form.lvSaveList->Count(), 0);
    EXPECT_EQ(form.lvRestoreList->Count(), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FormMainTest, RememberedSaveFolderGone)
{
    File("a.txt");
    TFormMain& form = Start(Dir.Path(), [this](TFormMain& f) { f.edSaveFolder->setText(QString::fromStdString(Dir / "gone")); });
    EXPECT_TRUE(form.edSaveFolder->text().isEmpty());
    EXPECT_EQ(form.lvSaveList->Count(), 0);
    EXPECT_EQ(Captions(*form.lvRestoreList), (Names{"a.txt"}));
    Update();
    EXPECT_FALSE(form.BtnSaveMask->isEnabled()) << "until a folder is chosen";
}

TEST_F(FormMainTest, RememberedRestoreFolderGone)
{
    File("a.txt");
    TFormMain& form =
        Start(Dir.Path(), [this](TFormMain& f) { f.edRestoreFolder->setText(QString::fromStdString(Dir / "gone")); });
    EXPECT_TRUE(form.edRestoreFolder->text().isEmpty());
    EXPECT_EQ(form.lvRestoreList->Count(), 0);
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"a.txt"}));
    form.PageControl1->setCurrentIndex(1);
    Update();
    EXPECT_TRUE(form.BtnRestoreMask->isEnabled());
}

TEST_F(FormMainTest, RememberedListFileGone)
{
    TFormMain& form = Start(Dir.Path(), [this](TFormMain& f) {
        f.edRestoreFrom->setText(QString::fromStdString(Dir / "gone.fa"));
    });
    EXPECT_TRUE(form.edRestoreFrom->text().isEmpty());
    EXPECT_EQ(form.SavedList().Count(), 0);
}

TEST_F(FormMainTest, RememberedFolderInsteadOfAListFileCountsAsGone)
{
    const std::string folder = Folder("sub");
    TFormMain& form =
        Start(Dir.Path(), [folder](TFormMain& f) { f.edRestoreFrom->setText(QString::fromStdString(folder)); });
    EXPECT_TRUE(form.edRestoreFrom->text().isEmpty());
}

TEST_F(FormMainTest, RememberedListFileIsLoadedAndShown)
{
    File("a.txt");
    File("b.txt");
    // 0x21 read-only and archive; 2004-06-15 13:45:30 packed.
    const int32_t age = static_cast<int32_t>((((2004 - 1980) << 9 | 6 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 15));
    const std::string listFile = Dir / "saved.lst";
    sys::TStringList records;
    records.Add(BuildRecord(Dir / "a.txt", "a.txt", 0x21, age));
    WriteListFile(listFile, "Zorvane 1.0", records);

    TFormMain& form =
        Start(Dir.Path(), [listFile](TFormMain& f) { f.edRestoreFrom->setText(QString::fromStdString(listFile)); });
    EXPECT_EQ(Bytes(form.edRestoreFrom->text()), listFile);
    EXPECT_EQ(form.SavedList().Count(), 1);
    EXPECT_EQ(SubItemsOf(*form.lvRestoreList, "a.txt"), (Names{Props("---A"), Props("--RA")}));
    EXPECT_EQ(SubItemsOf(*form.lvRestoreList, "b.txt"), (Names{Props("---A"), "N/A"}));
}

TEST_F(FormMainTest, AnErrorEndsTheStartUpWithItsBoxOverTheShownWindow)
{
    File("a.txt");
    testutil::WriteFile(Folder("sub") + "/old.txt", "data");
    const std::string old = Folder("old.txt");
    const std::string remembered = Dir / "remembered.fa";
    TFormMain& form = Start(Dir.Path(), [remembered](TFormMain& f) {
        f.edSaveMask->setText(QString::fromLatin1(kSubMask));
        f.edRestoreFrom->setText(QString::fromStdString(remembered));
    });
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "\"" + old + "\" doesn't exist.");
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "Zorvane 1.0");
    EXPECT_EQ(Dialogs.Boxes[0].Flags, 0x10u);
    EXPECT_TRUE(Dialogs.Boxes[0].OwnerShown);
    // The later steps did not run: the restore page is neither listed nor
    // cleared, and the remembered list file is not examined.
    EXPECT_EQ(Bytes(form.edRestoreFolder->text()), Dir.Path());
    EXPECT_EQ(form.lvRestoreList->Count(), 0);
    EXPECT_EQ(Bytes(form.edRestoreFrom->text()), remembered);
    EXPECT_TRUE(form.isVisible());
}

// A remembered list that fails, whether it cannot be read as a list or a
// record of it stops the fill of the column: the box shows over the window.
struct TBadListCase {
    const char* Name;
    const char* Content;
    const char* Message;  // the box's first line
};

class BadRememberedListTest : public FormMainTest, public ::testing::WithParamInterface<TBadListCase> {};

TEST_P(BadRememberedListTest, ShowsItsErrorOverTheShownWindow)
{
    File("a.txt");
    const std::string listFile = testutil::WriteFile(Dir / "remembered.fa", GetParam().Content);
    Start(Dir.Path(), [listFile](TFormMain& f) { f.edRestoreFrom->setText(QString::fromStdString(listFile)); });
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    const std::string& text = Dialogs.Boxes[0].Text;
    EXPECT_EQ(text.substr(0, text.find('\r')), GetParam().Message);
    EXPECT_TRUE(Dialogs.Boxes[0].OwnerShown);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BadRememberedListTest,
    ::testing::Values(TBadListCase{"Empty", "", "List index out of bounds (0)"},
                      TBadListCase{"BadRecord",
                                   "// This file is generated by Zorvane 1.0.\r\n// Do not edit!\r\n\r\na.txt,1x,1\r\n",
                                   "'1x' is not a valid integer value."}),
    [](const ::testing::TestParamInfo<TBadListCase>& param) { return std::string(param.param.Name); });

// The remembered folders are listed once the window is on the screen, so
// that a long listing shows its progress over the window, not alone.
struct TListedFirstCase {
    const char* Name;
    bool SaveFolderGone;
};

class ListedOnceShownTest : public FormMainTest, public ::testing::WithParamInterface<TListedFirstCase> {};

TEST_P(ListedOnceShownTest, TheFirstListingStartsWithTheWindowOnTheScreen)
{
    const std::string folder = Folder("remembered");
    testutil::WriteFile(folder + "/a.txt", "data");
    testutil::WriteFile(folder + "/b.txt", "data");
    const bool saveGone = GetParam().SaveFolderGone;
    guitest::TScriptedProgress progress(0);
    TFormMain& form = Start(Dir.Path(), [&](TFormMain& f) {
        f.edSaveFolder->setText(QString::fromStdString(saveGone ? Dir / "gone" : folder));
        f.edRestoreFolder->setText(QString::fromStdString(folder));
    });
    EXPECT_EQ(progress.FirstWork.substr(0, 14), "Listing files:") << progress.FirstWork;
    EXPECT_TRUE(progress.WindowShownAtFirstStep);
    EXPECT_EQ(Captions(*form.lvRestoreList), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(form.lvSaveList->Count(), saveGone ? 0 : 2);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, ListedOnceShownTest,
                         ::testing::Values(TListedFirstCase{"SaveFolder", false},
                                           TListedFirstCase{"RestoreFolderOnly", true}),
                         [](const ::testing::TestParamInfo<TListedFirstCase>& param) {
                             return std::string(param.param.Name);
                         });

// Until the start-up has listed the folders no command can start: a click
// made meanwhile is dropped, and one made afterwards works.
TEST_F(FormMainTest, AClickBeforeTheStartUpListingsIsDropped)
{
    File("a.txt");
    Form = std::make_unique<TFormMain>();
    Form->SetProgramFileName(Dir / "Zorvane");
    Form->show();
    ASSERT_FALSE(Form->StartedUp());
    QTest::mouseClick(Form->BtnSaveFolder, Qt::LeftButton);
    EXPECT_TRUE(Dialogs.Folders.empty());
    guitest::WaitForStartUp(*Form);
    EXPECT_EQ(Captions(*Form->lvSaveList), (Names{"a.txt"}));
    EXPECT_TRUE(Dialogs.Folders.empty());
    Dialogs.FolderAnswers = {std::nullopt};
    QTest::mouseClick(Form->BtnSaveFolder, Qt::LeftButton);
    EXPECT_EQ(Dialogs.Folders.size(), 1u);
}

TEST_F(FormMainTest, TheSavePageIsActiveAfterStartUp)
{
    Form = std::make_unique<TFormMain>();
    Form->SetProgramFileName(Dir / "Zorvane");
    Form->PageControl1->setCurrentIndex(1);
    Form->show();
    guitest::WaitForStartUp(*Form);
    EXPECT_EQ(Form->PageControl1->currentIndex(), 0);
}

// --- Idle-time update ------------------------------------------------------

struct TIdleCase {
    const char* Name;
    int Page;
    std::vector<int> Selected;
    const char* SaveAs;
    bool SelectAll, SelectNone, Process;
    const char* Counter;
};

class IdleUpdateTest : public FormMainTest, public ::testing::WithParamInterface<TIdleCase> {};

TEST_P(IdleUpdateTest, EnablesTheCommandsAndFillsTheCounterOfTheActivePage)
{
    const TIdleCase& c = GetParam();
    File("a");
    File("b");
    File("c");
    TFormMain& form = Start();
    form.PageControl1->setCurrentIndex(c.Page);
    ui::TListView* list = c.Page == 0 ? form.lvSaveList : form.lvRestoreList;
    for (int row : c.Selected) list->SetSelected(row, true);
    form.edSaveSaveAs->setText(QString::fromLatin1(c.SaveAs));
    Update();
    EXPECT_EQ(form.ActSelectAll->isEnabled(), c.SelectAll);
    EXPECT_EQ(form.ActSelectNone->isEnabled(), c.SelectNone);
    EXPECT_EQ(form.ActProcess->isEnabled(), c.Process);
    EXPECT_EQ(Bytes((c.Page == 0 ? form.txtSaveCount : form.txtRestoreCount)->text()), c.Counter);
    // Buttons follow their actions.
    EXPECT_EQ(form.BtnSelectAll->isEnabled(), c.SelectAll);
    EXPECT_EQ(form.BtnSelectNone->isEnabled(), c.SelectNone);
    EXPECT_EQ(form.BtnProcess->isEnabled(), c.Process);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, IdleUpdateTest,
    ::testing::Values(TIdleCase{"SaveNoneSelected", 0, {}, "list.fa", true, false, false, "0 of 3"},
                      TIdleCase{"SaveSomeSelectedNoTarget", 0, {0, 2}, "", true, true, false, "2 of 3"},
                      TIdleCase{"SaveBlankTargetCounts", 0, {1}, " ", true, true, true, "1 of 3"},
                      TIdleCase{"SaveAllSelected", 0, {0, 1, 2}, "x", false, true, true, "3 of 3"},
                      TIdleCase{"RestoreNoneSelected", 1, {}, "", true, false, false, "0 of 3"},
                      TIdleCase{"RestoreSelectedWithoutListFile", 1, {1}, "", true, true, true, "1 of 3"},
                      TIdleCase{"RestoreAllSelected", 1, {0, 1, 2}, "", false, true, true, "3 of 3"}),
    [](const ::testing::TestParamInfo<TIdleCase>& param) { return std::string(param.param.Name); });

TEST_F(FormMainTest, EmptyListDisablesSelectionCommands)
{
    TFormMain& form = Start();
    for (int page : {0, 1}) {
        form.PageControl1->setCurrentIndex(page);
        Update();
        EXPECT_FALSE(form.ActSelectAll->isEnabled());
        EXPECT_FALSE(form.ActSelectNone->isEnabled());
        EXPECT_FALSE(form.ActProcess->isEnabled());
        EXPECT_EQ(Bytes((page == 0 ? form.txtSaveCount : form.txtRestoreCount)->text()), "0 of 0");
    }
}

TEST_F(FormMainTest, TheInactivePagesCounterKeepsItsLastText)
{
    File("a");
    File("b");
    TFormMain& form = Start();
    EXPECT_TRUE(form.txtRestoreCount->text().isEmpty()) << "no idle moment on that page yet";
    Update();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "0 of 2");
    EXPECT_TRUE(form.txtRestoreCount->text().isEmpty());
    form.PageControl1->setCurrentIndex(1);
    form.lvRestoreList->SetSelected(0, true);
    form.lvSaveList->SetSelected(1, true);
    Update();
    EXPECT_EQ(Bytes(form.txtRestoreCount->text()), "1 of 2");
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "0 of 2");
}

struct TMaskButtonCase {
    const char* Folder;
    const char* Mask;
    bool Enabled;
};

class MaskButtonTest : public FormMainTest, public ::testing::WithParamInterface<TMaskButtonCase> {};

TEST_P(MaskButtonTest, SaveRefreshNeedsAFolderAndAMaskRestoreRefreshIsAlwaysEnabled)
{
    TFormMain& form = Start();
    for (int page : {0, 1}) {
        form.PageControl1->setCurrentIndex(page);
        form.edSaveFolder->setText(QString::fromLatin1(GetParam().Folder));
        form.edSaveMask->setText(QString::fromLatin1(GetParam().Mask));
        form.edRestoreFolder->clear();
        form.edRestoreMask->clear();
        Update();
        EXPECT_EQ(form.BtnSaveMask->isEnabled(), GetParam().Enabled) << "page " << page;
        EXPECT_TRUE(form.BtnRestoreMask->isEnabled());
        EXPECT_TRUE(form.BtnSaveFolder->isEnabled());
        EXPECT_TRUE(form.BtnRestoreFolder->isEnabled());
        EXPECT_TRUE(form.BtnSaveSaveAs->isEnabled());
        EXPECT_TRUE(form.BtnRestoreFrom->isEnabled());
        EXPECT_TRUE(form.ActAbout->isEnabled());
        EXPECT_TRUE(form.ActExit->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, MaskButtonTest,
                         ::testing::Values(TMaskButtonCase{"/tmp", "*.*", true}, TMaskButtonCase{"", "*.*", false},
                                           TMaskButtonCase{"/tmp", "", false}, TMaskButtonCase{" ", " ", true}));

TEST_F(FormMainTest, TheIdleUpdateRunsFromTheEventLoopOnly)
{
    File("a");
    File("b");
    TFormMain& form = Start();
    RunLoopBriefly();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "0 of 2");

    // Selecting changes nothing by itself; the next idle moment does.
    form.ActSelectAll->trigger();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "0 of 2");
    RunLoopBriefly();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "2 of 2");
    EXPECT_FALSE(form.ActSelectAll->isEnabled());

    // Not while a modal window is open.
    QDialog modal(&form);
    modal.setModal(true);
    modal.show();
    form.lvSaveList->SetSelected(0, false);
    RunLoopBriefly();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "2 of 2");
    modal.hide();
    RunLoopBriefly();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "1 of 2");
}

// --- Select All, Select None, Process, About, Exit ---------------------------

TEST_F(FormMainTest, SelectAllAndNoneWorkOnTheActivePageOnly)
{
    File("a");
    File("b");
    File("c");
    TFormMain& form = Start();
    form.lvSaveList->SetSelected(1, true);
    form.PageControl1->setCurrentIndex(1);
    form.BtnSelectAll->click();
    EXPECT_EQ(form.lvRestoreList->SelCount(), 3);
    EXPECT_EQ(form.lvSaveList->SelCount(), 1);
    form.PageControl1->setCurrentIndex(0);
    Update();
    form.BtnSelectNone->click();
    EXPECT_EQ(form.lvSaveList->SelCount(), 0);
    EXPECT_EQ(form.lvRestoreList->SelCount(), 3);
}

TEST_F(FormMainTest, ButtonsShowTheirActionsCaptions)
{
    TFormMain& form = Start();
    EXPECT_EQ(form.BtnSelectAll->text(), QStringLiteral("Select &All"));
    EXPECT_EQ(form.BtnSelectNone->text(), QStringLiteral("Select &None"));
    EXPECT_EQ(form.BtnProcess->text(), QStringLiteral("&Process"));
    EXPECT_EQ(form.BtnAbout->text(), QStringLiteral("A&bout"));
    EXPECT_EQ(form.BtnExit->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(form.BtnSaveSaveAs->text(), QStringLiteral("..."));
    EXPECT_EQ(form.BtnRestoreFrom->text(), QStringLiteral("..."));
    EXPECT_EQ(form.BtnSaveFolder->text(), QStringLiteral("..."));
    EXPECT_EQ(form.BtnSaveMask->text(), QStringLiteral("->"));
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
}

TEST_F(FormMainTest, AboutShowsTheProgramsBox)
{
    TFormMain& form = Start();
    form.BtnAbout->click();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "About");
    EXPECT_EQ(Dialogs.Boxes[0].Flags, 0x40u);
    EXPECT_EQ(Dialogs.Boxes[0].Text.rfind("Zorvane 1.0\r\rSaves and restores file attributes and/or age.\r\r", 0), 0u);
}

TEST_F(FormMainTest, ExitClosesTheWindow)
{
    TFormMain& form = Start();
    ASSERT_TRUE(form.isVisible());
    form.BtnExit->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// --- Listings ----------------------------------------------------------------

TEST_F(FormMainTest, ListingOrderSkipsAndProperties)
{
    for (const char* name : {"c.txt", "file9.txt", "B.txt", "file10.txt", "a.txt", "README"}) File(name);
    File(".hidden");
    testutil::Chmod(File("locked.txt"), 0444);
    Folder("sub");
    testutil::WriteFile(Dir / "sub/inner.txt", "x");
    TFormMain& form = Start();
    EXPECT_EQ(Captions(*form.lvSaveList),
              (Names{".hidden", "a.txt", "B.txt", "c.txt", "file10.txt", "file9.txt", "locked.txt", "README"}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, ".hidden"), (Names{Props("-H-A")}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, "locked.txt"), (Names{Props("--RA")}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, "README"), (Names{Props("---A")}));
    // The restore page: the same rows, each with exactly two sub-items.
    EXPECT_EQ(Captions(*form.lvRestoreList), Captions(*form.lvSaveList));
    for (int i = 0; i < form.lvRestoreList->Count(); ++i) EXPECT_EQ(form.lvRestoreList->Row(i).SubItems.size(), 2u);
}

TEST_F(FormMainTest, ListingsShowFilesOnlyAndADanglingLinkIsNoError)
{
    File("a.txt");
    ASSERT_EQ(::symlink("a.txt", (Dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (Dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (Dir / "loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
    TFormMain& form = Start();
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"a.txt", "link"}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, "link"), (Names{Props("---A")}));
    EXPECT_EQ(Captions(*form.lvRestoreList), (Names{"a.txt", "link"}));
    EXPECT_EQ(SubItemsOf(*form.lvRestoreList, "link"), (Names{Props("---A"), "N/A"}));
}

TEST_F(FormMainTest, RestoreRefreshLeavesTheSavedColumnToTheFill)
{
    TFormMain& form = Start();
    File("new.txt");
    form.PageControl1->setCurrentIndex(1);
    form.BtnRestoreMask->click();
    EXPECT_EQ(SubItemsOf(*form.lvRestoreList, "new.txt"), (Names{Props("---A"), "N/A"}));
    EXPECT_EQ(form.lvSaveList->Count(), 0) << "the other page is not listed";
}

struct TMaskCase {
    const char* Mask;
    Names Rows;
};

class ListingMaskTest : public FormMainTest, public ::testing::WithParamInterface<TMaskCase> {};

TEST_P(ListingMaskTest, ListsTheNamesTheMaskMatches)
{
    TFormMain& form = Start();
    for (const char* name : {"a.txt", "b.TXT", "ab.txt", "notes", "c.fa"}) File(name);
    form.edSaveMask->setText(QString::fromLatin1(GetParam().Mask));
    form.BtnSaveMask->setEnabled(true);
    form.BtnSaveMask->click();
    EXPECT_EQ(Captions(*form.lvSaveList), GetParam().Rows);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Masks, ListingMaskTest,
                         ::testing::Values(TMaskCase{"*.*", {"a.txt", "ab.txt", "b.TXT", "c.fa", "notes"}},
                                           TMaskCase{"*.txt", {"a.txt", "ab.txt", "b.TXT"}},
                                           TMaskCase{"?.txt", {"a.txt", "b.TXT"}},
                                           TMaskCase{"*.fa", {"c.fa"}}, TMaskCase{"none*", {}}, TMaskCase{"", {}}));

TEST_F(FormMainTest, AFolderThatDoesNotExistGivesAnEmptyListWithoutAMessage)
{
    File("a");
    TFormMain& form = Start();
    ASSERT_EQ(form.lvSaveList->Count(), 1);
    form.edSaveFolder->setText(QString::fromStdString(Dir / "gone"));
    form.BtnSaveMask->click();
    EXPECT_EQ(form.lvSaveList->Count(), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FormMainTest, AListingReplacesRowsAndSelection)
{
    File("a");
    File("b");
    TFormMain& form = Start();
    form.ActSelectAll->trigger();
    File("c");
    form.BtnSaveMask->click();
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"a", "b", "c"}));
    EXPECT_EQ(form.lvSaveList->SelCount(), 0);
    Update();
    EXPECT_EQ(Bytes(form.txtSaveCount->text()), "0 of 3");
}

TEST_F(FormMainTest, ANameThatIsNoUtf8KeepsItsBytes)
{
    const std::string raw = "caf\xe9.txt";
    File(raw);
    TFormMain& form = Start();
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{raw}));
    EXPECT_EQ(SubItemsOf(*form.lvSaveList, raw), (Names{Props("---A")}));
}

// A name that is not UTF-8 shows each such byte as \xHH, so two names
// never look alike; a line break shows as \n, so the whole name is seen.
// The folder edit shows its path the same way, and lists by its bytes.
TEST_F(FormMainTest, NamesThatAreNotUtf8OrHoldABreakShowEveryByte)
{
    const std::string folder = Folder("dir\xff");
    for (const char* name : {"b\xff.txt", "b\xfe.txt", "caf\xc3\xa9.txt", "line\nbreak", "tab\tand\x01"})
        testutil::WriteFile(folder + "/" + name, "data");
    TFormMain& form = Start(folder);
    EXPECT_EQ(form.edSaveFolder->text().toStdString(), Dir.Path() + "/dir\\xFF");
    ASSERT_EQ(form.lvSaveList->Count(), 5);
    std::vector<std::string> shown;
    const QAbstractItemModel* model = form.lvSaveList->model();
    for (int row = 0; row < model->rowCount(); ++row)
        shown.push_back(model->data(model->index(row, 0), Qt::DisplayRole).toString().toStdString());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"b\\xFE.txt", "b\\xFF.txt", "caf\xc3\xa9.txt", "line\\nbreak",
                                               "tab\\tand\\x01"}));
}

// The names the directory search returns, in its order.
Names SearchOrder(const std::string& folder)
{
    Names names;
    sys::TSearch search;
    sys::TSearchRec rec;
    if (search.FindFirst(folder + "/*.*", 0x3F, rec)) {
        do {
            if (!(rec.Attr & 0x18)) names.push_back(rec.Name);
        } while (search.FindNext(rec));
    }
    return names;
}

TEST_F(FormMainTest, AFailingEntryEndsTheListingAndKeepsTheRowsBeforeIt)
{
    TFormMain& form = Start();
    const std::string sub = Folder("sub");
    for (const char* name : {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "old"}) {
        File(name);
        testutil::WriteFile(sub + "/" + name, "data");
    }
    const std::string old = Dir / "old";
    ASSERT_EQ(::unlink(old.c_str()), 0);
    Folder("old");
    form.edSaveMask->setText(QString::fromLatin1(kSubMask));
    form.edRestoreMask->setText(QString::fromLatin1(kSubMask));
    const Names order = SearchOrder(sub);
    const auto at = std::find(order.begin(), order.end(), "old");
    ASSERT_NE(at, order.end());
    Names expected(order.begin(), at + 1);
    std::sort(expected.begin(), expected.end());  // plain lower-case ASCII names

    for (int page : {0, 1}) {
        form.PageControl1->setCurrentIndex(page);
        ui::TListView* list = page == 0 ? form.lvSaveList : form.lvRestoreList;
        (page == 0 ? form.BtnSaveMask : form.BtnRestoreMask)->click();
        ASSERT_EQ(Dialogs.Boxes.size(), size_t(page + 1));
        EXPECT_EQ(Dialogs.Boxes.back().Text, "\"" + old + "\" doesn't exist.");
        EXPECT_EQ(Captions(*list), expected);
        EXPECT_TRUE(SubItemsOf(*list, "old").empty()) << "the failing row has no sub-item";
        for (const std::string& name : expected) {
            if (name == "old") continue;
            // The restore page's fill did not run after the failure.
            const Names full = page == 0 ? Names{Props("---A")} : Names{Props("---A"), ""};
            EXPECT_EQ(SubItemsOf(*list, name), full);
        }
    }

    // The search was closed: once the file can be read the listing is whole.
    ASSERT_EQ(::rmdir(old.c_str()), 0);
    File("old");
    form.BtnRestoreMask->click();
    EXPECT_EQ(form.lvRestoreList->Count(), 9);
}

TEST_F(FormMainTest, AMaskWithAFolderPartReadsThePropertiesFromThePagesFolder)
{
    TFormMain& form = Start();
    Folder("sub");
    testutil::WriteFile(Dir / "sub/x.txt", "x");
    form.edSaveMask->setText(QStringLiteral("sub/*.txt"));
    form.BtnSaveMask->click();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Unable to get file attributes of \"" + Dir / "x.txt" + "\".");
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"x.txt"}));
    EXPECT_TRUE(SubItemsOf(*form.lvSaveList, "x.txt").empty());
}

TEST_F(FormMainTest, ARowLeftWithoutSubItemsStopsTheSavedColumnFill)
{
    TFormMain& form = Start();
    File("a");
    const std::string sub = Folder("sub");
    testutil::WriteFile(sub + "/a", "data");
    testutil::WriteFile(sub + "/old", "data");
    Folder("old");
    form.PageControl1->setCurrentIndex(1);
    form.edRestoreMask->setText(QString::fromLatin1(kSubMask));
    form.BtnRestoreMask->click();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    const std::string listFile = Dir / "saved.fa";
    WriteListFile(listFile, "Zorvane 1.0", sys::TStringList());
    Dialogs.FileAnswers = {listFile};
    form.FileOpen1->trigger();
    ASSERT_EQ(Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(Dialogs.Boxes[1].Text, "List index out of bounds (1)");
}

// --- Folder buttons, file actions, double-click -----------------------------

TEST_F(FormMainTest, FolderButtonPicksAFolderWithoutListingIt)
{
    File("a");
    const std::string other = Folder("other");
    TFormMain& form = Start();
    Dialogs.FolderAnswers = {other, std::nullopt};
    form.BtnSaveFolder->click();
    ASSERT_EQ(Dialogs.Folders.size(), 1u);
    EXPECT_EQ(Dialogs.Folders[0].Title, "Select folder of the files.");
    EXPECT_EQ(Dialogs.Folders[0].Preselected, Dir.Path());
    EXPECT_EQ(Bytes(form.edSaveFolder->text()), other);
    EXPECT_EQ(Captions(*form.lvSaveList), (Names{"a"})) << "only \"->\" lists";

    // Cancelled: nothing changes.
    form.BtnSaveFolder->click();
    EXPECT_EQ(Bytes(form.edSaveFolder->text()), other);
}

TEST_F(FormMainTest, FolderPickerPreselectsNothingForAFolderThatIsGone)
{
    TFormMain& form = Start();
    form.edRestoreFolder->setText(QString::fromStdString(Dir / "gone"));
    Dialogs.FolderAnswers = {std::string("/")};
    form.PageControl1->setCurrentIndex(1);
    form.BtnRestoreFolder->click();
    ASSERT_EQ(Dialogs.Folders.size(), 1u);
    EXPECT_EQ(Dialogs.Folders[0].Preselected, "");
    EXPECT_EQ(Bytes(form.edRestoreFolder->text()), "/");
}

TEST_F(FormMainTest, OpenActionRunsBeforeStepDialogAndAccept)
{
    TFormMain& form = Start();
    const std::string listFile = Dir / "saved.fa";
    WriteListFile(listFile, "Zorvane 1.0", sys::TStringList());
    form.edRestoreFrom->setText(QStringLiteral("/earlier/list.fa"));
    Dialogs.FileAnswers = {listFile};
    form.BtnRestoreFrom->click();
    ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
    const ui::TFileDialogSpec& shown = Dialogs.FileDialogs[0];
    EXPECT_EQ(shown.Kind, ui::TFileDialogSpec::TKind::Open);
    EXPECT_EQ(shown.Title, "Restore From");
    EXPECT_EQ(shown.Filter, "File Age files (*.fa)|*.fa");
    EXPECT_EQ(shown.DefaultExt, "fa");
    EXPECT_TRUE(shown.FileMustExist);
    EXPECT_TRUE(shown.PathMustExist);
    EXPECT_EQ(shown.FileName, "/earlier/list.fa") << "set by the before-step";
    EXPECT_EQ(Bytes(form.edRestoreFrom->text()), listFile) << "set by the accept step";
}

TEST_F(FormMainTest, CancelledOpenDialogChangesNothing)
{
    TFormMain& form = Start();
    form.edRestoreFrom->setText(QStringLiteral("/earlier/list.fa"));
    Dialogs.FileAnswers = {std::nullopt};
    form.FileOpen1->trigger();
    EXPECT_EQ(Dialogs.FileDialogs.size(), 1u);
    EXPECT_EQ(Bytes(form.edRestoreFrom->text()), "/earlier/list.fa");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FormMainTest, SaveAsActionPresetsAndTakesTheName)
{
    TFormMain& form = Start();
    form.edSaveSaveAs->setText(QStringLiteral("/earlier/out.fa"));
    Dialogs.FileAnswers = {std::string("/chosen/new.fa")};
    form.BtnSaveSaveAs->click();
    ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
    const ui::TFileDialogSpec& shown = Dialogs.FileDialogs[0];
    EXPECT_EQ(shown.Kind, ui::TFileDialogSpec::TKind::Save);
    EXPECT_EQ(shown.Title, "") << "the platform's own title";
    EXPECT_EQ(shown.Filter, "File Age files (*.fa)|*.fa");
    EXPECT_EQ(shown.DefaultExt, "fa");
    EXPECT_EQ(shown.FileName, "/earlier/out.fa");
    EXPECT_EQ(Bytes(form.edSaveSaveAs->text()), "/chosen/new.fa");
}

TEST_F(FormMainTest, AnErrorInTheAcceptStepGoesToTheErrorDisplay)
{
    TFormMain& form = Start();
    const std::string shortFile = testutil::WriteFile(Dir / "short.fa", "one line\r\n");
    Dialogs.FileAnswers = {shortFile};
    form.FileOpen1->trigger();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    const std::string& text = Dialogs.Boxes[0].Text;
    EXPECT_EQ(text.substr(0, text.find('\r')), "List index out of bounds (0)") << "the reason follows";
}

TEST_F(FormMainTest, CtrlOOpensTheRestoreFromDialogOnEitherPage)
{
    TFormMain& form = Start();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (int page : {0, 1}) {
        form.PageControl1->setCurrentIndex(page);
        Dialogs.FileAnswers = {std::nullopt};
        QWidget* target = page == 0 ? static_cast<QWidget*>(form.edSaveMask) : form.lvRestoreList;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(Dialogs.FileDialogs.size(), size_t(page + 1)) << "page " << page;
        EXPECT_EQ(Dialogs.FileDialogs.back().Title, "Restore From");
    }
}

TEST_F(FormMainTest, DoubleClickOpensTheFirstSelectedRowsFile)
{
    File("a");
    File("b");
    File("c");
    TFormMain& form = Start();
    form.lvSaveListDblClick();
    EXPECT_TRUE(Dialogs.Opened.empty()) << "no row selected";

    form.lvSaveList->SetSelected(2, true);
    form.lvSaveList->SetSelected(1, true);
    form.lvSaveListDblClick();
    ASSERT_EQ(Dialogs.Opened.size(), 1u);
    EXPECT_EQ(Dialogs.Opened[0], Dir / "b");

    // The row's file is in the folder it was listed from, whatever folder
    // was picked since without being listed.
    form.PageControl1->setCurrentIndex(1);
    form.lvRestoreList->SetSelected(0, true);
    form.edRestoreFolder->setText(QStringLiteral("/elsewhere/"));
    form.lvRestoreListDblClick();
    ASSERT_EQ(Dialogs.Opened.size(), 2u);
    EXPECT_EQ(Dialogs.Opened[1], Dir / "a");
}

// A double-click as the window system delivers it: a click, then the
// second press as a double-click.
void DoubleClick(QWidget* widget, const QPoint& pos)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

TEST_F(FormMainTest, DoubleClickWithTheMouse)
{
    File("a");
    File("b");
    TFormMain& form = Start();
    ui::TListView* list = form.lvSaveList;
    QApplication::processEvents();
    const QRect row = list->visualRect(list->model()->index(1, 0));
    ASSERT_TRUE(row.isValid());
    DoubleClick(list->viewport(), row.center());
    ASSERT_EQ(Dialogs.Opened.size(), 1u);
    EXPECT_EQ(Dialogs.Opened[0], Dir / "b");

    // On the empty area below the rows: the click clears the selection.
    const QPoint below(row.center().x(), list->viewport()->height() - 3);
    ASSERT_EQ(list->RowAt(below), -1);
    DoubleClick(list->viewport(), below);
    EXPECT_EQ(Dialogs.Opened.size(), 1u);
}

// --- Layout ------------------------------------------------------------------

TEST_F(FormMainTest, ControlsFollowTheirAnchorsWhenTheWindowIsResized)
{
    TFormMain& form = Start();
    QApplication::processEvents();
    struct TExpect {
        QWidget* Control;
        int MoveX, MoveY, GrowX, GrowY;  // share of the window's growth
    };
    const std::vector<TExpect> expects = {
        {form.PageControl1, 0, 0, 1, 1},  {form.BtnSelectAll, 1, 1, 0, 0},   {form.BtnExit, 1, 1, 0, 0},
        {form.Bevel1, 0, 0, 1, 1},        {form.Label1, 0, 0, 0, 0},         {form.edSaveFolder, 0, 0, 1, 0},
        {form.BtnSaveFolder, 1, 0, 0, 0}, {form.Label2, 1, 0, 0, 0},         {form.edSaveMask, 1, 0, 0, 0},
        {form.BtnSaveMask, 1, 0, 0, 0},   {form.Label7, 0, 0, 0, 0},         {form.txtSaveCount, 1, 0, 0, 0},
        {form.lvSaveList, 0, 0, 1, 1},    {form.Label3, 0, 1, 0, 0},         {form.edSaveSaveAs, 0, 1, 1, 0},
        {form.BtnSaveSaveAs, 1, 1, 0, 0}, {form.Label4, 0, 1, 0, 0},         {form.edRestoreFrom, 0, 1, 1, 0},
        {form.BtnRestoreFrom, 1, 1, 0, 0}, {form.lvRestoreList, 0, 0, 1, 1}, {form.txtRestoreCount, 1, 0, 0, 0},
    };
    // Both pages laid out at the designed size first.
    form.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    form.PageControl1->setCurrentIndex(0);
    std::vector<QRect> before;
    for (const TExpect& e : expects) before.push_back(e.Control->geometry());

    const int dx = 120, dy = 70;
    form.resize(form.width() + dx, form.height() + dy);
    form.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    for (size_t i = 0; i < expects.size(); ++i) {
        const TExpect& e = expects[i];
        const QRect now = e.Control->geometry();
        const std::string name = e.Control->objectName().toStdString();
        EXPECT_EQ(now.x() - before[i].x(), e.MoveX * dx) << name;
        EXPECT_EQ(now.y() - before[i].y(), e.MoveY * dy) << name;
        EXPECT_EQ(now.width() - before[i].width(), e.GrowX * dx) << name;
        EXPECT_EQ(now.height() - before[i].height(), e.GrowY * dy) << name;
    }
}

TEST_F(FormMainTest, TheWindowCannotBeMadeSmallerThanItsMinimum)
{
    TFormMain& form = Start();
    form.resize(200, 100);
    EXPECT_EQ(form.size(), QSize(411, 223));
    form.resize(600, 400);
    EXPECT_EQ(form.size(), QSize(600, 400));
}

TEST_F(FormMainTest, DesignedGeometryAtNinetySixDpi)
{
    TFormMain& form = Start();
    EXPECT_EQ(form.PageControl1->geometry(), QRect(8, 8, 395, 270));
    EXPECT_EQ(form.BtnSelectAll->geometry(), QRect(8, 287, 75, 25));
    EXPECT_EQ(form.BtnProcess->geometry(), QRect(168, 287, 75, 25));
    EXPECT_EQ(form.BtnExit->geometry(), QRect(328, 287, 75, 25));

    // Within a page the controls keep their designed distances to the
    // edges they are anchored to.
    EXPECT_EQ(form.TabSheet1->size(), QSize(387, 242));
    EXPECT_EQ(form.TabSheet1->mapTo(form.PageControl1, QPoint(0, 0)), QPoint(4, 24));
    const int w = 387;
    const int h = 242;
    EXPECT_EQ(form.Bevel1->geometry(), QRect(0, 0, w, h));
    EXPECT_EQ(form.edSaveFolder->geometry(), QRect(52, 12, w - 52 - (387 - 225), 21));
    EXPECT_EQ(form.BtnSaveFolder->geometry(), QRect(w - (387 - 226), 12, 21, 21));
    EXPECT_EQ(form.Label2->pos(), QPoint(w - (387 - 255), 16));
    EXPECT_EQ(form.edSaveMask->geometry(), QRect(w - (387 - 306), 12, 47, 21));
    EXPECT_EQ(form.BtnSaveMask->geometry(), QRect(w - (387 - 354), 12, 21, 21));
    EXPECT_EQ(form.Label7->pos(), QPoint(12, 40));
    EXPECT_EQ(form.txtSaveCount->geometry().right() + 1, w - (387 - 375));
    EXPECT_EQ(form.lvSaveList->geometry(), QRect(12, 56, w - 24, h - 56 - (242 - 206)));
    EXPECT_EQ(form.Label3->pos(), QPoint(12, h - (242 - 213)));
    EXPECT_EQ(form.edSaveSaveAs->geometry(), QRect(84, h - (242 - 209), w - 84 - (387 - 353), 21));
    EXPECT_EQ(form.BtnSaveSaveAs->geometry(), QRect(w - (387 - 354), h - (242 - 209), 21, 21));
    EXPECT_EQ(form.txtSaveCount->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    EXPECT_EQ(form.lvSaveList->ColumnWidth(0), 80);
    EXPECT_EQ(form.lvSaveList->ColumnWidth(1), 136);
    EXPECT_EQ(form.lvSaveList->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Properties"));
    EXPECT_EQ(form.lvRestoreList->ColumnCount(), 3);
    EXPECT_EQ(form.lvRestoreList->ColumnWidth(2), 136);
    EXPECT_EQ(form.lvRestoreList->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Current Properties"));
    EXPECT_EQ(form.lvRestoreList->model()->headerData(2, Qt::Horizontal).toString(),
              QStringLiteral("Saved Properties"));
    EXPECT_EQ(form.PageControl1->tabText(0), QStringLiteral("Save"));
    EXPECT_EQ(form.PageControl1->tabText(1), QStringLiteral("Restore"));
    EXPECT_TRUE(form.edSaveFolder->isReadOnly());
    EXPECT_TRUE(form.edRestoreFolder->isReadOnly());
    EXPECT_TRUE(form.edRestoreFrom->isReadOnly());
    EXPECT_FALSE(form.edSaveMask->isReadOnly());
    EXPECT_FALSE(form.edRestoreMask->isReadOnly());
    EXPECT_FALSE(form.edSaveSaveAs->isReadOnly());
}

TEST_F(FormMainTest, CaptionsFitBesideTheirControls)
{
    TFormMain& form = Start();
    const std::pair<QLabel*, QWidget*> pairs[] = {
        {form.Label1, form.edSaveFolder},    {form.Label2, form.edSaveMask},      {form.Label3, form.edSaveSaveAs},
        {form.Label5, form.edRestoreFolder}, {form.Label6, form.edRestoreMask},   {form.Label4, form.edRestoreFrom},
        {form.Label7, form.txtSaveCount},    {form.Label8, form.txtRestoreCount},
    };
    for (const auto& [label, beside] : pairs) {
        EXPECT_LT(label->geometry().right(), beside->geometry().left()) << label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
        EXPECT_LE(label->geometry().bottom(), beside->geometry().bottom() + 2) << label->objectName().toStdString();
    }
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(text) + 4, button->width())
            << button->objectName().toStdString();
    }
    // The counters hold large counts without clipping.
    for (QLabel* counter : {form.txtSaveCount, form.txtRestoreCount})
        EXPECT_LE(QFontMetrics(counter->font()).horizontalAdvance(QStringLiteral("1000000 of 1000000")),
                  counter->width());
}

TEST_F(FormMainTest, AcceleratorsAndFocusControls)
{
    TFormMain& form = Start();
    EXPECT_EQ(form.Label7->buddy(), form.lvSaveList);
    EXPECT_EQ(form.Label8->buddy(), form.lvRestoreList);
    EXPECT_EQ(form.Label1->buddy(), form.edSaveFolder);
    EXPECT_EQ(form.Label2->buddy(), form.edSaveMask);
    EXPECT_EQ(form.Label3->buddy(), form.edSaveSaveAs);
    EXPECT_EQ(form.Label5->buddy(), form.edRestoreFolder);
    EXPECT_EQ(form.Label6->buddy(), form.edRestoreMask);
    EXPECT_EQ(form.Label4->buddy(), nullptr);
    EXPECT_EQ(form.Label4->text(), QStringLiteral("Restore from:"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Fol&der:"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("File &mask:"));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("&Save as:"));
    EXPECT_EQ(form.Label7->text(), QStringLiteral("&Files:"));

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.edSaveMask->setFocus();
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(form.lvSaveList->hasFocus());
    form.PageControl1->setCurrentIndex(1);
    form.edRestoreMask->setFocus();
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(form.lvRestoreList->hasFocus()) << "the hidden page's label does not answer";
}

TEST_F(FormMainTest, TabOrder)
{
    TFormMain& form = Start();
    const std::vector<QWidget*> expected = {
        form.PageControl1,   form.edSaveFolder,     form.lvSaveList,    form.BtnSaveFolder,  form.edSaveMask,
        form.edSaveSaveAs,   form.BtnSaveSaveAs,    form.BtnSaveMask,   form.edRestoreFrom,  form.BtnRestoreFrom,
        form.edRestoreFolder, form.BtnRestoreFolder, form.lvRestoreList, form.edRestoreMask, form.BtnRestoreMask,
        form.BtnSelectAll,   form.BtnSelectNone,    form.BtnProcess,    form.BtnAbout,       form.BtnExit,
    };
    std::vector<QWidget*> chain;
    QWidget* w = form.PageControl1;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form.PageControl1 && chain.size() < 100);
    ASSERT_EQ(chain.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(chain[i], expected[i]) << i << ": " << chain[i]->objectName().toStdString() << " where "
                                         << expected[i]->objectName().toStdString() << " expected";
}

}  // namespace

// --- Alt keys ------------------------------------------------------------------

namespace altkeys {

struct TAltCase {
    int Page;
    const char* Edit;  // object name of the focused edit
    std::vector<Qt::Key> Keys;
};

class AltKeyTest : public FormMainTest, public ::testing::WithParamInterface<TAltCase> {};

TEST_P(AltKeyTest, AnAltKeyThatNoControlAnswersTypesNothing)
{
    TFormMain& form = Start(Dir.Path());
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.PageControl1->setCurrentIndex(GetParam().Page);
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(GetParam().Edit));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("a*"));
    edit->setFocus();
    for (const Qt::Key key : GetParam().Keys) QTest::keyClick(edit, key, Qt::AltModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("a*"));
    EXPECT_TRUE(edit->hasFocus());
    // Without Alt the same keys type as ever.
    QTest::keyClick(edit, Qt::Key_S);
    EXPECT_EQ(edit->text(), QStringLiteral("a*s"));
}

INSTANTIATE_TEST_SUITE_P(Pages, AltKeyTest,
                         ::testing::Values(TAltCase{1, "edRestoreMask", {Qt::Key_S, Qt::Key_E}},
                                           TAltCase{0, "edSaveMask", {Qt::Key_E, Qt::Key_Q, Qt::Key_1}},
                                           TAltCase{0, "edSaveSaveAs", {Qt::Key_Z, Qt::Key_Period}}));

}  // namespace altkeys

// --- Page tabs -----------------------------------------------------------------

TEST_F(FormMainTest, APageTabLightsUpUnderTheMousePointer)
{
    TFormMain& form = Start();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTabBar* tabs = form.PageControl1->tabBar();
    const QRect restoreTab = tabs->tabRect(1);
    QTest::mouseMove(tabs, tabs->tabRect(0).center());
    QTest::qWait(100);  // a real pointer moves in its own time
    const QImage plain = tabs->grab(restoreTab).toImage();
    QTest::mouseMove(tabs, restoreTab.center());
    (void)QTest::qWaitFor([&] { return tabs->grab(restoreTab).toImage() != plain; }, 2000);
    const QImage hot = tabs->grab(restoreTab).toImage();
    EXPECT_NE(plain, hot) << "the tab under the pointer looks the same";
}
