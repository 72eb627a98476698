// Progress of long work: when the indicator shows, what Cancel does, the
// input kept away from the window meanwhile, the busy cursor.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GuiTestUtil.h"
#include "ui/Progress.h"

namespace {

using guitest::TScriptedProgress;

// Runs work under ui::TProgress, by direct Step calls and by the two calls that run it on another
// thread, and checks the box, the text, the cursor and the answers to the work. Each test makes a
// TScriptedProgress before its progress object and gives it the milliseconds a step takes, so
// whether the box shows follows from the number of steps. Step answers whether to go on: true
// until Cancel, false after it. OnStep is a static hook shared by all progress objects, called
// with the progress object and its count.
TEST(ProgressTest, ShowsAfterAMomentWithTheCountAndCancels)
{
    TScriptedProgress script(100);  // each step takes 100 ms
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zorvane 1.0"));
    ui::TProgress progress(&window, "Listing files");
    EXPECT_TRUE(progress.Step(0));
    // At 100 ms a step, two steps stay below the 0.3 s and four are past it. Shown is not checked
    // after Step(2), where the time is close to the limit.
    EXPECT_TRUE(progress.Step(1));
    EXPECT_FALSE(progress.Shown()) << "not before 0.3 s";
    EXPECT_TRUE(progress.Step(2));
    EXPECT_TRUE(progress.Step(3));
    ASSERT_TRUE(progress.Shown());
    EXPECT_EQ(progress.Text(), "Listing files: 3");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(progress.LongestGap(), 100);

    // The box is a child of the window passed to the progress object, which is how the tests find
    // it.
    auto* dialog = window.findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Zorvane 1.0"));
    QPushButton* cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(progress.Cancelled());
    // This answer is how a loop doing the work learns that it has to stop.
    EXPECT_FALSE(progress.Step(4));
}

// The count grows from one digit to seven while the box is up: every digit
// stays in sight, the box keeps its size, has no minimise or maximise box,
// and stands over its window.
TEST(ProgressTest, TheTextIsNeverCutAsTheCountGrows)
{
    struct TCase {
        const char* What;
        // The last case passes 0, the others a real total.
        size_t Total;
        size_t Last;
    };
    for (const TCase& c : {TCase{"Reading the selected files", 1000000, 1000000},
                           TCase{"Restoring the selected files", 1000000, 302080},
                           TCase{"Listing files", 0, 1000000}}) {
        TScriptedProgress script(100);
        QWidget window;
        window.setGeometry(40, 60, 411, 320);
        window.show();
        ui::TProgress progress(&window, c.What, c.Total);
        // Brings the box up while the count still has one digit, so its size is taken with the
        // text at its shortest.
        for (size_t done : {size_t(0), size_t(1), size_t(2), size_t(3)}) progress.Step(done);
        ASSERT_TRUE(progress.Shown()) << c.What;
        auto* dialog = window.findChild<QDialog*>();
        ASSERT_NE(dialog, nullptr);
        const QSize size = dialog->size();
        // Equal minimum and maximum sizes leave no room for resizing.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed size";
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << "the window manager is told which boxes to draw";
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        // The distance is the horizontal and the vertical offset added up, so 2 pixels off each
        // way still passes.
        EXPECT_LE((dialog->frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 4)
            << "over the window";
        // Adds a digit at each step. For 302080 it goes 10, 100 and so on to 100000, and the call
        // after the loop supplies the last count, which is no power of ten.
        for (size_t done = 10; done <= c.Last; done *= 10) progress.Step(done);
        progress.Step(c.Last);
        // Lets pending layout and paint events run before the label is measured.
        QApplication::processEvents();
        auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), progress.Text());
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << progress.Text();
        EXPECT_EQ(dialog->size(), size) << "the box keeps its size";
    }
}

TEST(ProgressTest, CountsOfAKnownTotal)
{
    // Steps take no time here, so the text is checked without counting on the box being up.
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
        // The inner block ends the progress object before the cursor and the button are checked
        // again; the script, made first, goes last.
        TScriptedProgress script(100);
        ui::TProgress progress(&window, "Saving");
        // One step of 100 ms is too short for the box to show, so input must be kept away even
        // before it is up.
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
    // Atomic because the work sets it on its own thread while the hook reads it on another.
    std::atomic<bool> finished{false};
    int stepsBefore = 0;
    ui::TProgress::OnStep = [&](ui::TProgress& p, size_t) {
        if (!finished) ++stepsBefore;
        p.Cancel();
    };
    progress.RunAside([&] {
        // A real wait, long enough for the loop to step several times before the work is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    });
    EXPECT_TRUE(finished) << "Cancel does not cut the work short";
    EXPECT_GT(stepsBefore, 0) << "stepped while the work ran";
    EXPECT_TRUE(progress.Cancelled());

    ui::TProgress failing(nullptr, "Reading the list file");
    // The error arises in the work but must come out of RunAside at the caller, with its type
    // kept.
    EXPECT_THROW(failing.RunAside([] { throw std::runtime_error("Stream read error"); }), std::runtime_error);
}

TEST(ProgressTest, WorkAsideThatReportsIsSteppedAtEachReportAndStopsWhereCancelLands)
{
    TScriptedProgress script(100);
    ui::TProgress progress(nullptr, "Listing files");
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<size_t> stepped;
    bool elsewhere = false;
    std::atomic<bool> quiet{false};  // the work runs without reporting
    int quietSteps = 0;
    ui::TProgress::OnStep = [&](ui::TProgress& p, size_t done) {
        if (std::this_thread::get_id() != windowThread) elsewhere = true;
        if (quiet) ++quietSteps;
        stepped.push_back(done);
        if (done >= 3) p.Cancel();
    };
    std::vector<bool> answers;
    // The work goes on reporting after Cancel, so that the answers at 4 and 5 are seen to stay
    // false. The silent stretch after 2 shows that steps also happen when no report comes in.
    progress.RunAsideStepping([&](const ui::TProgress::TAsideStep& step) {
        for (size_t i = 1; i <= 2; ++i) answers.push_back(step(i));
        quiet = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        quiet = false;
        for (size_t i = 3; i <= 5; ++i) answers.push_back(step(i));
    });
    EXPECT_FALSE(elsewhere) << "every step on the window's thread";
    EXPECT_GT(quietSteps, 0) << "the loop turns between reports";
    // Each report's answer is that of a step with its count: Cancel at 3
    // stops the work from that report on.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false, false}));
    // Steps between reports repeat the last count, and those before the first report carry 0.
    // Dropping both turns, for example, 0, 1, 2, 2, 2, 3, 4, 5 into 1, 2, 3, 4, 5, which shows
    // that no report was passed over.
    std::vector<size_t> reported;
    for (const size_t done : stepped)
        if (done != 0 && (reported.empty() || reported.back() != done)) reported.push_back(done);
    EXPECT_EQ(reported, (std::vector<size_t>{1, 2, 3, 4, 5}));

    ui::TProgress failing(nullptr, "Listing files");
    EXPECT_THROW(failing.RunAsideStepping([](const ui::TProgress::TAsideStep& step) {
        step(1);
        throw std::runtime_error("Unable to get file attributes");
    }),
                 std::runtime_error);
}

TEST(ProgressTest, QuickWorkShowsNothing)
{
    TScriptedProgress script(1);
    ui::TProgress progress(nullptr, "Listing files");
    // A hundred steps of 1 ms make 0.1 s, below the 0.3 s: the time passed decides, not the number
    // of steps.
    for (size_t i = 0; i < 100; ++i) ASSERT_TRUE(progress.Step(i));
    EXPECT_FALSE(progress.Shown());
}

}  // namespace
