// The real dialogs behind the seam, driven by a timer while they are open.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TestUtil.h"
#include "sys/SysUtils.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"

namespace {

// Calls act with the modal widget once one is open; gives up after a while
// so that a failing test cannot hang.
void WhenModal(std::function<void(QWidget*)> act, int triesLeft = 200)
{
    // Must be called before the dialog is opened, because opening it blocks the caller; the timer
    // then fires inside the dialog's own event loop. The lambda is mutable so that act can be
    // moved out of it.
    QTimer::singleShot(10, [act = std::move(act), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            act(modal);
        } else if (triesLeft > 0) {
            // Each try is a new single shot 10 ms later, so the default of 200 gives up after
            // about two seconds. A modal window that is found ends the chain, so act runs at most
            // once.
            WhenModal(std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal window opened";
        }
    });
}

// Filter is a list of "description|patterns" pairs split by bars, and Qt is the same list in the
// form QFileDialog takes.
struct TFilterCase {
    const char* Filter;
    const char* Qt;
};

class QtNameFiltersTest : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(QtNameFiltersTest, OneNameFilterPerPair)
{
    EXPECT_EQ(ui::QtNameFilters(GetParam().Filter), GetParam().Qt);
}

// Semicolons between patterns become blanks, and pairs are joined with ";;". The patterns are put
// in brackets after the description only where it does not show them yet: "Text" becomes "Text
// (*.txt *.text)", but "File Age files (*.fa)" does not get a second "(*.fa)". An empty filter
// gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Pairs, QtNameFiltersTest,
    ::testing::Values(TFilterCase{"File Age files (*.fa)|*.fa", "File Age files (*.fa)"},
                      TFilterCase{"Text|*.txt;*.text", "Text (*.txt *.text)"},
                      TFilterCase{"File Age files (*.fa)|*.fa|All files (*.*)|*.*",
                                  "File Age files (*.fa);;All files (*.*)"},
                      TFilterCase{"", ""}));

// Values copied from the box while it is open, so that the test can check them after the call has
// returned.
struct TBoxSeen {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// Opens a real message box, notes what it shows and clicks press. The box's return value goes to
// answer. The button named by press must be one that flags puts on the box, since it is looked up
// there and clicked.
TBoxSeen ShowAndPress(const std::string& text, const std::string& caption, unsigned flags,
                      QMessageBox::StandardButton press, int& answer)
{
    TBoxSeen seen;
    // Capturing seen by reference works because MessageBox below does not return before the box is
    // closed, and the box is closed from this handler.
    WhenModal([&seen, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "not a message box";
            // Closing the wrong window lets the blocked call return, so the test fails instead of
            // hanging.
            modal->close();
            return;
        }
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        seen.Buttons = box->standardButtons();
        // A box may have no default button; Default then stays NoButton.
        if (box->defaultButton()) seen.Default = box->standardButton(box->defaultButton());
        box->button(press)->click();
    });
    answer = ui::TQtDialogs().MessageBox(nullptr, text, caption, flags);
    return seen;
}

TEST(QtMessageBoxTest, ErrorBoxShowsLineBreaksForCarriageReturns)
{
    int answer = 0;
    const TBoxSeen seen =
        ShowAndPress("first\r\rsecond", "Zorvane 1.0", ui::MB_OK | ui::MB_ICONERROR, QMessageBox::Ok, answer);
    EXPECT_EQ(seen.Title, QStringLiteral("Zorvane 1.0"));
    // Each carriage return becomes one line break, so the empty line between the two parts is
    // kept.
    EXPECT_EQ(seen.Text, QStringLiteral("first\n\nsecond"));
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(answer, ui::IDOK);
}

// A box of the window speaks in the window's font, not the default one.
TEST(QtMessageBoxTest, ABoxTakesItsWindowsFont)
{
    QWidget window;
    QFont font(QStringLiteral("DejaVu Sans Mono"), 13);
    window.setFont(font);
    window.show();
    QFont seen;
    WhenModal([&seen](QWidget* modal) {
        // The font is copied while the box is open, since the box may not be used after the call.
        seen = modal->font();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    ui::TQtDialogs().MessageBox(&window, "text", "About", ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(seen.family(), window.font().family());
    EXPECT_EQ(seen.pointSize(), 13);
}

TEST(QtMessageBoxTest, WarningAsksYesOrNoWithYesTheDefault)
{
    int answer = 0;
    // No is pressed first although Yes is the default, which shows that the answer follows the
    // click. The second run presses Yes, so a fixed answer cannot pass.
    TBoxSeen seen = ShowAndPress("Overwrite?", "Warning", ui::MB_YESNO | ui::MB_ICONWARNING, QMessageBox::No, answer);
    EXPECT_EQ(seen.Icon, QMessageBox::Warning);
    EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.Default, QMessageBox::Yes);
    EXPECT_EQ(answer, ui::IDNO);
    seen = ShowAndPress("Overwrite?", "Warning", ui::MB_YESNO | ui::MB_ICONWARNING, QMessageBox::Yes, answer);
    EXPECT_EQ(answer, ui::IDYES);
}

TEST(QtMessageBoxTest, InformationHasOneOkButton)
{
    int answer = 0;
    const TBoxSeen seen = ShowAndPress("Saved.", "Information", ui::MB_OK | ui::MB_ICONINFORMATION,
                                       QMessageBox::Ok, answer);
    EXPECT_EQ(seen.Title, QStringLiteral("Information"));
    EXPECT_EQ(seen.Icon, QMessageBox::Information);
    EXPECT_EQ(seen.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// At scale 2 a box's icon is drawn with twice its pixels, from a drawing
// that has them, not a small picture enlarged (blocky edges). The box
// draws the icon its style gives, at the style's size.
struct TIconCase {
    // Used as the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* Name;
    unsigned Flags;
    QStyle::StandardPixmap Which;
};

class QtMessageBoxIconTest : public ::testing::TestWithParam<TIconCase> {};

TEST_P(QtMessageBoxIconTest, HasThePixelsForScaleTwo)
{
    const TIconCase& c = GetParam();
    int size = 0;
    QSize atScaleTwo;
    WhenModal([&](QWidget* modal) {
        // The size and the icon are asked of the box's own style, with the box as the widget, so a
        // style that treats this box differently is measured as it draws.
        size = modal->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, modal);
        const QIcon icon = modal->style()->standardIcon(c.Which, nullptr, modal);
        // The pixmap's size is in device pixels: an icon size of 32 should give 64 by 64 at scale
        // 2. An icon made only from small pictures is not enlarged by QIcon and would come out
        // smaller.
        atScaleTwo = icon.pixmap(QSize(size, size), 2.0).size();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    ui::TQtDialogs().MessageBox(nullptr, "text", "Zorvane 1.0", ui::MB_OK | c.Flags);
    // The size stays 0 if the handler never ran, and the comparison below would then mean nothing.
    ASSERT_GT(size, 0);
    EXPECT_EQ(atScaleTwo, QSize(2 * size, 2 * size));
}

INSTANTIATE_TEST_SUITE_P(Icons, QtMessageBoxIconTest,
                         ::testing::Values(TIconCase{"Error", ui::MB_ICONERROR, QStyle::SP_MessageBoxCritical},
                                           TIconCase{"Warning", ui::MB_ICONWARNING, QStyle::SP_MessageBoxWarning},
                                           TIconCase{"Information", ui::MB_ICONINFORMATION,
                                                     QStyle::SP_MessageBoxInformation},
                                           TIconCase{"Question", ui::MB_ICONQUESTION, QStyle::SP_MessageBoxQuestion}),
                         [](const ::testing::TestParamInfo<TIconCase>& param) { return std::string(param.param.Name); });

TEST(QtFileDialogTest, SaveDialogAddsTheDefaultSuffixAndDoesNotAskAboutOverwriting)
{
    testutil::TempDir dir;
    testutil::WriteFile(dir / "old.fa", "x");
    ui::TFileDialogSpec request;
    request.Kind = ui::TFileDialogSpec::TKind::Save;
    request.Filter = "File Age files (*.fa)|*.fa";
    request.DefaultExt = "fa";
    // The name has no extension, so the ".fa" in the result has to come from the default suffix.
    request.FileName = dir / "list";

    QString title;
    QStringList filters;
    QString suffix;
    // Starts as the opposite of the expected value, so the check fails if the handler did not get
    // to read the option.
    bool confirms = true;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QFileDialog*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "not a file dialog";
            modal->close();
            return;
        }
        title = box->windowTitle();
        filters = box->nameFilters();
        suffix = box->defaultSuffix();
        confirms = !box->testOption(QFileDialog::DontConfirmOverwrite);
        // The call is virtual, so going through QDialog still runs QFileDialog's own accept, which
        // adds the suffix and checks the name.
        static_cast<QDialog*>(box)->accept();  // QFileDialog::accept is protected
    });
    // The request is both input and output: on success its FileName is replaced by the chosen
    // path.
    ASSERT_TRUE(ui::TQtDialogs().ExecuteFileDialog(nullptr, request));
    EXPECT_EQ(request.FileName, dir / "list.fa");
    EXPECT_FALSE(title.isEmpty()) << "the platform's own title";
    EXPECT_EQ(filters, QStringList{QStringLiteral("File Age files (*.fa)")});
    EXPECT_EQ(suffix, QStringLiteral("fa"));
    EXPECT_FALSE(confirms);

    // An existing file is taken as it is, without a question.
    request.FileName = dir / "old.fa";
    WhenModal([](QWidget* modal) {
        if (auto* box = qobject_cast<QFileDialog*>(modal)) static_cast<QDialog*>(box)->accept();  // QFileDialog::accept is protected
        else modal->close();
    });
    // A question about overwriting would be a second modal box that nothing in this test answers,
    // so the call would not return.
    ASSERT_TRUE(ui::TQtDialogs().ExecuteFileDialog(nullptr, request));
    EXPECT_EQ(request.FileName, dir / "old.fa");
}

TEST(QtFileDialogTest, OpenDialogHasItsTitleAndAcceptsOnlyExistingFiles)
{
    testutil::TempDir dir;
    testutil::WriteFile(dir / "saved.fa", "x");
    ui::TFileDialogSpec request;
    request.Kind = ui::TFileDialogSpec::TKind::Open;
    request.Title = "Restore From";
    request.Filter = "File Age files (*.fa)|*.fa";
    request.DefaultExt = "fa";
    request.FileMustExist = true;
    request.PathMustExist = true;
    // A name given beforehand is preselected, which is why accepting without any typing is enough
    // to choose it.
    request.FileName = dir / "saved.fa";

    QString title;
    // Set to a mode other than the expected one, so that ExistingFile can only have been read from
    // the dialog.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList preset;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QFileDialog*>(modal);
        if (box == nullptr) {
            // No failure is recorded here: closing makes the call return false, and the
            // ASSERT_TRUE below reports it.
            modal->close();
            return;
        }
        title = box->windowTitle();
        mode = box->fileMode();
        preset = box->selectedFiles();
        static_cast<QDialog*>(box)->accept();  // QFileDialog::accept is protected
    });
    ASSERT_TRUE(ui::TQtDialogs().ExecuteFileDialog(nullptr, request));
    EXPECT_EQ(title, QStringLiteral("Restore From"));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(preset, QStringList{QString::fromStdString(dir / "saved.fa")});
    EXPECT_EQ(request.FileName, dir / "saved.fa");

    // Cancelled: false, and the name stays.
    WhenModal([](QWidget* modal) { modal->close(); });
    // The same request is used again, still holding the accepted name, which a cancelled dialog
    // must not clear or change.
    EXPECT_FALSE(ui::TQtDialogs().ExecuteFileDialog(nullptr, request));
    EXPECT_EQ(request.FileName, dir / "saved.fa");
}

TEST(QtFolderPickerTest, ShowsFoldersOnlyWithTheCurrentFolderPreselected)
{
    testutil::TempDir dir;
    const std::string folder = dir / "pick";
    // The folder has to exist before the picker opens, because it is to be preselected and then
    // accepted.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    QStringList preset;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QFileDialog*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        title = box->windowTitle();
        mode = box->fileMode();
        dirsOnly = box->testOption(QFileDialog::ShowDirsOnly);
        preset = box->selectedFiles();
        static_cast<QDialog*>(box)->accept();  // QFileDialog::accept is protected
    });
    // Passed by reference: the folder to preselect going in, and the chosen one coming out.
    std::string chosen = folder;
    ASSERT_TRUE(ui::TQtDialogs().BrowseForFolder(nullptr, "Select folder of the files.", chosen));
    EXPECT_EQ(title, QStringLiteral("Select folder of the files."));
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(dirsOnly);
    EXPECT_EQ(preset, QStringList{QString::fromStdString(folder)});
    EXPECT_EQ(chosen, folder) << "no trailing delimiter";

    WhenModal([](QWidget* modal) { modal->close(); });
    // A fresh copy, so that a change made by the cancelled picker would show.
    std::string kept = folder;
    EXPECT_FALSE(ui::TQtDialogs().BrowseForFolder(nullptr, "Select folder of the files.", kept));
    EXPECT_EQ(kept, folder);
}

}  // namespace

// --- Opening a file in the desktop's handler -------------------------------------

namespace opening {

// Takes the URLs the desktop would be handed, in its place.
class TUrlCatcher : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> Urls;

public slots:
    // QDesktopServices calls this by its name, given as the string "Open", so it must remain a
    // slot that takes a QUrl. A rename here would still compile but no URL would arrive.
    void Open(const QUrl& url) { Urls.push_back(url); }
};

struct TUrlCase {
    const char* Name;
    // Holds the name's raw bytes, which need not be valid UTF-8.
    std::string Path;
    const char* Encoded;
};

class OpenDocumentTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(OpenDocumentTest, HandsTheDesktopAUrlOfTheNamesOwnBytes)
{
    TUrlCatcher catcher;
    // The handler counts for the whole process and takes every "file" URL, so no real program is
    // started.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    ui::TQtDialogs().OpenDocument(GetParam().Path);
    // Removed before the first check, because a failed ASSERT leaves the function at once and Qt
    // would be left with a handler that points to the destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.Urls.size(), 1u);
    EXPECT_EQ(catcher.Urls[0].toEncoded().toStdString(), GetParam().Encoded);
    EXPECT_TRUE(catcher.Urls[0].isLocalFile());
}

// Bytes outside ASCII are escaped one by one as they stand in the name: 0xE9 0xFF gives %E9%FF,
// although it is not UTF-8, and must not turn into a replacement character. In the last case '#',
// '?' and '%' have to be escaped as %23, %3F and %25; left bare, '#' would start a fragment and
// '?' a query, and the path would end there.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenDocumentTest,
    ::testing::Values(TUrlCase{"Ascii", "/tmp/files/a.txt", "file:///tmp/files/a.txt"},
                      TUrlCase{"NotUtf8", "/tmp/files/caf\xe9\xff.txt", "file:///tmp/files/caf%E9%FF.txt"},
                      TUrlCase{"Utf8", "/tmp/files/caf\xc3\xa9.txt", "file:///tmp/files/caf%C3%A9.txt"},
                      TUrlCase{"Reserved", "/tmp/a b/#1?%.txt", "file:///tmp/a%20b/%231%3F%25.txt"}),
    [](const ::testing::TestParamInfo<TUrlCase>& param) { return std::string(param.param.Name); });

}  // namespace opening

#include "test_ui_dialogs.moc"
