// The window under a real window manager (scripts/test-wm runs these on
// Xvfb with openbox; elsewhere they skip): the stored position is the
// frame's, and restarting puts the frame back where it was.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "UKelmidApps.h"
#include "sys/IniFiles.h"
#include "ui/Application.h"
#include "ui/Progress.h"

namespace {

bool UnderAWindowManager()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

TEST(WindowManagerTest, FiveRestartsPutTheFrameWhereItWas)
{
    if (!UnderAWindowManager()) GTEST_SKIP() << "needs the xcb platform under a window manager (scripts/test-wm)";
    testutil::TempDir dir;
    {
        sys::TIniFile ini(IniFileName);
        ini.WriteInteger("Zorvane Window", "Left", 150);
        ini.WriteInteger("Zorvane Window", "Top", 120);
    }
    for (int run = 1; run <= 5; ++run) {
        std::unique_ptr<TFormMain> form = guitest::StartForm(dir.Path());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Wait for the window manager's frame.
        (void)QTest::qWaitFor([&] { return form->frameGeometry() != form->geometry(); }, 3000);
        QTest::qWait(200);
        EXPECT_NE(form->frameGeometry(), form->geometry()) << "run " << run << ": no frame";
        EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(150, 120)) << "run " << run;
        if (const char* shot = std::getenv("ZORVANE_SCREENSHOT"); shot != nullptr && run == 5)
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
        form->close();
        const sys::TIniFile ini(IniFileName);
        EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", -1), 150) << "run " << run;
        EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", -1), 120) << "run " << run;
    }
}

// A remembered place off the screen, the frame drawn by a real window
// manager: the whole frame comes onto the screen, and the stored place
// stays as it was, the window not having been moved by the user.
TEST(WindowManagerTest, AStoredPlaceOffTheScreenComesOntoItWithItsFrame)
{
    if (!UnderAWindowManager()) GTEST_SKIP() << "needs the xcb platform under a window manager (scripts/test-wm)";
    testutil::TempDir dir;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int left = area.right() - 150;
    const int top = area.bottom() - 100;
    {
        sys::TIniFile ini(IniFileName);
        ini.WriteInteger("Zorvane Window", "Left", left);
        ini.WriteInteger("Zorvane Window", "Top", top);
    }
    std::unique_ptr<TFormMain> form = guitest::StartForm(dir.Path());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    (void)QTest::qWaitFor([&] { return form->frameGeometry() != form->geometry(); }, 3000);
    QTest::qWait(200);
    EXPECT_TRUE(area.contains(form->frameGeometry()))
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " " << form->frameGeometry().width()
        << "x" << form->frameGeometry().height();
    form->close();
    const sys::TIniFile ini(IniFileName);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", -1), left);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", -1), top);
}

// A start with a remembered folder of a few thousand files: the window is
// on the screen, its frame drawn, before the listing begins, and the
// listing's progress shows over it (each step of the listing seems to take
// a second, so its progress shows at once).
TEST(WindowManagerTest, TheWindowShowsBeforeTheRememberedFolderIsListed)
{
    if (!UnderAWindowManager()) GTEST_SKIP() << "needs the xcb platform under a window manager (scripts/test-wm)";
    testutil::TempDir dir;
    const std::string folder = dir / "remembered";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) testutil::WriteFile(folder + "/file" + std::to_string(i) + ".txt", "");
    {
        sys::TIniFile ini(IniFileName);
        ini.WriteString("Zorvane Last", "SaveFolder", folder);
    }
    guitest::TScriptedProgress progress(1000);
    bool shot = false;
    bool windowFramed = false;
    progress.AtStep = [&](ui::TProgress& work) {
        if (shot || !work.Shown() || work.Text().rfind("Listing files", 0) != 0) return;
        shot = true;
        QWidget* window = ui::Application().MainWindow();
        windowFramed = window != nullptr && window->frameGeometry() != window->geometry();
        // Time for the window manager to map and frame the progress box.
        QTest::qWait(700);
        guitest::SaveScreenshot("start-window-first");
    };
    std::unique_ptr<TFormMain> form = guitest::StartForm(dir.Path());
    EXPECT_TRUE(progress.WindowShownAtFirstStep);
    EXPECT_TRUE(shot) << "the progress never showed";
    EXPECT_TRUE(windowFramed) << "no frame about the window while the listing ran";
    EXPECT_EQ(form->lvSaveList->Count(), kFiles);
    form->close();
}

bool AtScaleTwo()
{
    return UnderAWindowManager() && QGuiApplication::primaryScreen()->devicePixelRatio() >= 2;
}

// At scale 2 a real error box over the window draws its icon with twice the
// pixels of its size.
TEST(WindowManagerAtScaleTwoTest, AMessageBoxDrawsItsIconWithThePixelsOfTheScale)
{
    if (!AtScaleTwo()) GTEST_SKIP() << "needs xcb under a window manager at QT_SCALE_FACTOR=2 (scripts/test-wm)";
    testutil::TempDir dir;
    std::unique_ptr<TFormMain> form = guitest::StartForm(dir.Path());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QSize pixels;
    int size = 0;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no message box";
            return;
        }
        (void)QTest::qWaitForWindowExposed(box);
        QTest::qWait(500);
        size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            pixels = label->pixmap().size();
        guitest::SaveScreenshot("message-box-scale-2");
        box->button(QMessageBox::Ok)->click();
    });
    ui::Application().MessageBox("The folder \"/media/backup\" doesn't exist.", "Zorvane 1.0",
                                 ui::MB_OK | ui::MB_ICONERROR);
    ASSERT_GT(size, 0);
    EXPECT_EQ(pixels, QSize(2 * size, 2 * size));
    form->close();
}

}  // namespace
