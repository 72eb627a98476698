// Small things a careful desktop program gets right: what assistive tools
// and tooltips say of the fields and lists, boxes whose every line shows
// at a large font, and dialogs that fit a small screen.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "UFormMain.h"
#include "UKelmidApps.h"
#include "sys/IniFiles.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

extern char** environ;

namespace {

// Calls act with the modal widget once one is open and has been laid out;
// gives up after a while so that a failing test cannot hang.
void WhenModal(std::function<void(QWidget*)> act, int triesLeft = 200)
{
    QTimer::singleShot(10, [act = std::move(act), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
            act(modal);
        } else if (triesLeft > 0) {
            WhenModal(std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal window opened";
        }
    });
}

// For its lifetime the application's font is font.
class TScopedAppFont {
public:
    explicit TScopedAppFont(const QFont& font) { QApplication::setFont(font); }
    ~TScopedAppFont() { QApplication::setFont(FBefore); }
    TScopedAppFont(const TScopedAppFont&) = delete;
    TScopedAppFont& operator=(const TScopedAppFont&) = delete;

private:
    QFont FBefore = QApplication::font();
};

// A label whose text does not fit inside its box, described; empty when
// every label's does.
std::string ClippedLabels(const QWidget* window)
{
    std::string clipped;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const QRect box = label->contentsRect();
        const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(box, flags, label->text());
        const QRect inWindow(label->mapTo(window, box.topLeft()), box.size());
        if (needed.height() > box.height() || needed.width() > box.width() || !window->rect().contains(inWindow))
            clipped += "\"" + label->text().toStdString() + "\" needs " + std::to_string(needed.width()) + "x" +
                       std::to_string(needed.height()) + " in " + std::to_string(box.width()) + "x" +
                       std::to_string(box.height()) + "; ";
    }
    return clipped;
}

constexpr const char* kOwnRun = "ZORVANE_TEST_OWN_RUN";

// True in a run of this test program of its own, whose environment has
// set added: the test's checks go there. Elsewhere starts that run for
// the test alone, and fails the test when that run fails.
bool InARunOfItsOwn(const std::vector<std::pair<std::string, std::string>>& set)
{
    if (qEnvironmentVariableIsSet(kOwnRun)) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : set) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    env.push_back(std::string(kOwnRun) + "=1");
    std::vector<char*> rawEnv;
    for (std::string& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), rawEnv.data()) != 0) {
        ADD_FAILURE() << "cannot start the test program again";
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its own run failed (its output is above)";
    return false;
}

// The offscreen platform with one screen of width x height pixels.
std::pair<std::string, std::string> OffscreenScreen(const testutil::TempDir& dir, int width, int height)
{
    const std::string config = testutil::WriteFile(
        dir / "screen.json",
        "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": " + std::to_string(width) +
            ", \"height\": " + std::to_string(height) + ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    return {"QT_QPA_PLATFORM", "offscreen:configfile=" + config};
}

class WindowDetailsTest : public ::testing::Test {
protected:
    testutil::TempDir Dir;
};

// The fields and lists a user reaches with Tab say what they hold both as
// a tooltip and, for assistive tools, as a description beside their name.
TEST_F(WindowDetailsTest, TheListFileFieldAndBothListsHaveATooltipAndADescription)
{
    guitest::TScriptedDialogs dialogs;
    std::unique_ptr<TFormMain> form = guitest::StartForm(Dir.Path());
    for (QWidget* widget : std::vector<QWidget*>{form->edRestoreFrom, form->lvSaveList, form->lvRestoreList}) {
        const std::string name = widget->objectName().toStdString();
        EXPECT_FALSE(widget->toolTip().isEmpty()) << name;
        EXPECT_FALSE(widget->accessibleDescription().isEmpty()) << name;
        EXPECT_NE(widget->accessibleDescription(), widget->accessibleName()) << name << ": says more than the name";
    }
}

// On an 800 x 600 screen at 144 dots per inch the window's 8 pt font is
// half as large again in pixels, and Qt's pixels are as much larger: every
// line of the About box still shows whole, within the screen, also with
// the window's font enlarged.
TEST_F(WindowDetailsTest, EveryLineOfTheAboutBoxShowsAtALargeFont)
{
    if (!InARunOfItsOwn({OffscreenScreen(Dir, 800, 600), {"QT_FONT_DPI", "144"}})) return;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        QWidget owner;
        QFont font = ui::WindowFont();
        font.setPointSizeF(font.pointSizeF() * scale);
        owner.setFont(font);
        owner.show();
        ui::Application().SetMainWindow(&owner);
        AppName = "Zorvane 1.0";
        std::string clipped = "not shown";
        QRect frame;
        WhenModal([&](QWidget* modal) {
            clipped = ClippedLabels(modal);
            frame = modal->frameGeometry();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
            else modal->close();
        });
        ShowAbout("Saves and restores file attributes and/or age.", 2026, 0);
        EXPECT_EQ(clipped, "") << "at " << scale << " times the font";
        EXPECT_TRUE(area.contains(frame)) << "at " << scale << " times the font: " << frame.width() << "x"
                                          << frame.height() << " at " << frame.x() << "," << frame.y();
        ui::Application().SetMainWindow(nullptr);
    }
}

// On an 800 x 600 screen at 144 dots per inch (533 x 400 of Qt's pixels)
// and with a larger desktop font besides, the folder picker still fits the
// screen's free area, its buttons within reach.
TEST_F(WindowDetailsTest, TheFolderPickerFitsASmallScreenAtALargeFont)
{
    if (!InARunOfItsOwn({OffscreenScreen(Dir, 800, 600), {"QT_FONT_DPI", "144"}})) return;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(533, 400));
    for (const int points : {9, 14, 20}) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        TScopedAppFont large(font);
        QRect frame;
        std::vector<QRect> buttons;
        WhenModal([&](QWidget* modal) {
            frame = modal->frameGeometry();
            for (const QDialogButtonBox* row : modal->findChildren<QDialogButtonBox*>())
                for (const QAbstractButton* button : row->buttons())
                    if (button->isVisible()) buttons.push_back(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
            modal->close();
        });
        std::string folder = Dir.Path();
        ui::TQtDialogs().BrowseForFolder(nullptr, "Select folder of the files.", folder);
        EXPECT_TRUE(area.contains(frame)) << points << " pt: " << frame.width() << "x" << frame.height() << " at "
                                          << frame.x() << "," << frame.y();
        EXPECT_EQ(buttons.size(), 2u) << points << " pt";
        for (const QRect& button : buttons)
            EXPECT_TRUE(area.contains(button)) << points << " pt: button at " << button.x() << "," << button.y();
    }
}

// A session at another font DPI (144: Qt's pixels half as large again, the
// 800 x 600 screen 533 x 400 of them) moves and shrinks the window onto
// the screen, and the window system rounds its place; none of that is the
// user's doing, so what is stored stays as it was. Moved or resized by the
// user, the new place is stored.
TEST_F(WindowDetailsTest, ASessionAtAnotherDpiChangesNoStoredPlace)
{
    if (!InARunOfItsOwn({OffscreenScreen(Dir, 800, 600), {"QT_FONT_DPI", "144"}})) return;
    guitest::TScriptedDialogs dialogs;
    struct TCase {
        const char* Name;
        const char* Stored;  // the window section before the session
        QRect Expected;      // Left, Top, Width and Height after it
    };
    const TCase cases[] = {
        {"nothing stored", "", QRect(192, 103, 419, 347)},
        {"a place that fits", "Left=101\r\nTop=33\r\nWidth=421\r\nHeight=349\r\n", QRect(101, 33, 421, 349)},
        {"a place off the smaller screen", "Left=600\r\nTop=450\r\nWidth=419\r\nHeight=347\r\n",
         QRect(600, 450, 419, 347)},
        {"a size larger than it", "Left=150\r\nTop=120\r\nWidth=600\r\nHeight=450\r\n", QRect(150, 120, 600, 450)},
    };
    const auto stored = [] {
        const sys::TIniFile ini(IniFileName);
        return QRect(ini.ReadInteger("Zorvane Window", "Left", -1), ini.ReadInteger("Zorvane Window", "Top", -1),
                     ini.ReadInteger("Zorvane Window", "Width", -1), ini.ReadInteger("Zorvane Window", "Height", -1));
    };
    for (const TCase& c : cases) {
        testutil::WriteFile(IniFileName, std::string("[Zorvane Window]\r\n") + c.Stored);
        std::unique_ptr<TFormMain> form = guitest::StartForm(Dir.Path());
        QApplication::processEvents();
        form->close();
        EXPECT_EQ(stored(), c.Expected) << c.Name;
    }
    // Moved, then resized, by the user.
    for (const bool resizing : {false, true}) {
        testutil::WriteFile(IniFileName, "[Zorvane Window]\r\nLeft=101\r\nTop=33\r\nWidth=421\r\nHeight=349\r\n");
        std::unique_ptr<TFormMain> form = guitest::StartForm(Dir.Path());
        QApplication::processEvents();
        if (resizing)
            form->resize(form->size() + QSize(10, 20));
        else
            form->move(form->pos() + QPoint(10, 20));
        form->close();
        EXPECT_EQ(stored(), resizing ? QRect(101, 33, 431, 369) : QRect(111, 53, 421, 349)) << resizing;
    }
}

}  // namespace
