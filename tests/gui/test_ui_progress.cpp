// Progress of long work: when the indicator shows, what Cancel does, the
// input kept away from the window meanwhile, the busy cursor.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "GuiTestUtil.h"
#include "ui/Progress.h"

namespace {

using guitest::TScriptedProgress;

TEST(ProgressTest, ShowsAfterAMomentWithTheCountAndCancels)
{
    TScriptedProgress script(100);  // each step takes 100 ms
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvane 1.0"));
    ui::TProgress progress(&window, "Listing files");
    EXPECT_TRUE(progress.Step(0));
    EXPECT_TRUE(progress.Step(1));
    EXPECT_FALSE(progress.Shown()) << "not before 0.3 s";
    EXPECT_TRUE(progress.Step(2));
    EXPECT_TRUE(progress.Step(3));
    ASSERT_TRUE(progress.Shown());
    EXPECT_EQ(progress.Text(), "Listing files: 3");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(progress.LongestGap(), 100);

    auto* dialog = window.findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Zorvane 1.0"));
    QPushButton* cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_FALSE(progress.Step(4));
}

TEST(ProgressTest, CountsOfAKnownTotal)
{
    TScriptedProgress script(0);
    ui::TProgress progress(nullptr, "Restoring the selected files", 7);
    progress.Step(2);
    EXPECT_EQ(progress.Text(), "Restoring the selected files: 2 of 7");
}

TEST(ProgressTest, KeepsInputFromTheWindowWhileWorkRunsAndRestoresTheCursor)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Other command"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
        TScriptedProgress script(100);
        ui::TProgress progress(&window, "Saving");
        progress.Step(0);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 0);
        // A close request is refused while the work runs.
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(ProgressTest, WorkAsideRunsToItsEndWhileTheLoopTurnsAndItsErrorGoesOn)
{
    TScriptedProgress script(100, 0);  // Cancel at the first step
    QWidget window;
    ui::TProgress progress(&window, "Reading the list file");
    std::atomic<bool> finished{false};
    int stepsBefore = 0;
    ui::TProgress::OnStep = [&](ui::TProgress& p, size_t) {
        if (!finished) ++stepsBefore;
        p.Cancel();
    };
    progress.RunAside([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    });
    EXPECT_TRUE(finished) << "Cancel does not cut the work short";
    EXPECT_GT(stepsBefore, 0) << "stepped while the work ran";
    EXPECT_TRUE(progress.Cancelled());

    ui::TProgress failing(nullptr, "Reading the list file");
    EXPECT_THROW(failing.RunAside([] { throw std::runtime_error("Stream read error"); }), std::runtime_error);
}

TEST(ProgressTest, QuickWorkShowsNothing)
{
    TScriptedProgress script(1);
    ui::TProgress progress(nullptr, "Listing files");
    for (size_t i = 0; i < 100; ++i) ASSERT_TRUE(progress.Step(i));
    EXPECT_FALSE(progress.Shown());
}

}  // namespace
