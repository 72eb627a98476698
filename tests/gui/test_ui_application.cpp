// The application object: the error display's text rule, the guard around
// handlers, message boxes, and the idle-time hook.
#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

#include "GuiTestUtil.h"
#include "sys/SysUtils.h"
#include "ui/Application.h"

namespace {

using guitest::TScriptedDialogs;

// Both texts are compared as bytes, so a case may hold text that is not valid UTF-8.
struct TErrorTextCase {
    const char* Message;
    const char* Shown;
};

class ErrorTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

TEST_P(ErrorTextTest, AppendsAPeriodAfterCharactersAboveIt)
{
    EXPECT_EQ(ui::TApplication::ErrorText(GetParam().Message), GetParam().Shown);
}

// Only the last byte decides. A period is added when that byte is above '.' (0x2E): '/' is 0x2F
// and gets one, while '-' (0x2D), ')' and a carriage return do not. Bytes from 0x80 up count as
// above it, so they must be compared as unsigned: 0xA9 and 0xE9 would be negative in a signed
// char. An empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorTextTest,
    ::testing::Values(TErrorTextCase{"", ""}, TErrorTextCase{"Done.", "Done."},
                      TErrorTextCase{"List index out of bounds (1)", "List index out of bounds (1)"},
                      TErrorTextCase{"\"/tmp/a\" doesn't exist.", "\"/tmp/a\" doesn't exist."},
                      TErrorTextCase{"say \"x\"", "say \"x\""}, TErrorTextCase{"stop!", "stop!"},
                      TErrorTextCase{"a,", "a,"}, TErrorTextCase{"a-", "a-"}, TErrorTextCase{"a ", "a "},
                      TErrorTextCase{"Stream write error", "Stream write error."},
                      TErrorTextCase{"code 5", "code 5."}, TErrorTextCase{"note:", "note:."},
                      TErrorTextCase{"why?", "why?."}, TErrorTextCase{"a/", "a/."},
                      TErrorTextCase{"line\r", "line\r"}, TErrorTextCase{"caf\xc3\xa9", "caf\xc3\xa9."},
                      TErrorTextCase{"raw\xe9", "raw\xe9."}));

// The application object is shared by the whole test program, so the title is saved before each
// test and put back afterwards. Dialogs records the boxes in place of showing them.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FTitle = ui::Application().Title();
        ui::Application().SetTitle("Zorvane 1.0");
    }
    void TearDown() override { ui::Application().SetTitle(FTitle); }

    TScriptedDialogs Dialogs;
    std::string FTitle;
};

TEST_F(GuardTest, HandsTheProgramsErrorToTheErrorDisplay)
{
    bool after = false;
    ui::Guard([&] {
        throw sys::EError("Unable to get file attributes of \"/x\".\r\rsecond line");
        // Reached only if the throw did not leave the handler; the check on after proves that
        // Guard does not resume it.
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    // The carriage returns stay in the text; only the real box turns them
    // into line breaks.
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Unable to get file attributes of \"/x\".\r\rsecond line.");
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "Zorvane 1.0");
    EXPECT_EQ(Dialogs.Boxes[0].Flags, 0x10u);
}

TEST_F(GuardTest, HandsOtherStandardErrorsToTheErrorDisplay)
{
    ui::Guard([] { throw std::runtime_error("bad thing"); });
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "bad thing.");
}

TEST_F(GuardTest, ConnectedHandlersRunInsideTheGuard)
{
    QObject sender;
    QObject context;
    int runs = 0;
    // Qt does not support exceptions that pass through its signal delivery, so ui::Connect has to
    // catch them around the handler itself.
    ui::Connect(&sender, &QObject::objectNameChanged, &context, [&] {
        ++runs;
        throw sys::EError("failed");
    });
    sender.setObjectName(QStringLiteral("x"));  // the error must not reach Qt
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "failed.");
}

TEST_F(GuardTest, NoBoxWithoutAnError)
{
    int runs = 0;
    ui::Guard([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(GuardTest, MessageBoxGoesThroughTheSeamAndReturnsTheAnswer)
{
    // The scripted answer is No, so the result below can only come from the script and not from a
    // default Yes.
    Dialogs.BoxAnswers = {ui::IDNO};
    EXPECT_EQ(ui::Application().MessageBox("\"a\" already exists.\r\rOverwrite?", "Warning",
                                           ui::MB_YESNO | ui::MB_ICONWARNING),
              ui::IDNO);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "Warning");
    // The two flags reach the dialogs unchanged, joined in one number.
    EXPECT_EQ(Dialogs.Boxes[0].Flags, 0x34u);
}

// Runs the event loop until it has waited once (or a timeout).
void RunLoopBriefly(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(IdleTest, RunsWhenTheLoopIsAboutToWaitAndTheWindowIsUsable)
{
    QWidget window;
    int runs = 0;
    ui::ConnectIdle(&window, [&] { ++runs; });

    // The handler is connected while the window is still hidden, so the loop may wait here without
    // running it.
    RunLoopBriefly();
    EXPECT_EQ(runs, 0) << "hidden window";

    window.show();
    RunLoopBriefly();
    EXPECT_GT(runs, 0);

    window.setEnabled(false);
    // The count starts again only after the window is disabled, so runs from the visible phase are
    // not counted.
    runs = 0;
    RunLoopBriefly();
    EXPECT_EQ(runs, 0) << "disabled window";
    window.setEnabled(true);

    QDialog modal;
    modal.setModal(true);
    // show() returns at once, unlike exec(), so the test's own loop can run while the modal window
    // is open.
    modal.show();
    runs = 0;
    RunLoopBriefly();
    EXPECT_EQ(runs, 0) << "modal window open";
    modal.hide();

    runs = 0;
    RunLoopBriefly();
    EXPECT_GT(runs, 0);
}

TEST(IdleTest, AQuietHandlerLetsTheLoopSleep)
{
    // A handler that changes nothing must not wake the loop again: in a
    // quiet 200 ms the loop waits only a few times.
    QWidget window;
    window.show();
    // Lets the events of showing the window pass before the handler is connected, so they do not
    // add to the count.
    RunLoopBriefly();
    int runs = 0;
    ui::ConnectIdle(&window, [&] { ++runs; });
    RunLoopBriefly(200);
    EXPECT_GE(runs, 1);
    // The limit is loose on purpose of timing: a handler that woke the loop each time would run
    // far more than 20 times in 200 ms.
    EXPECT_LT(runs, 20);
}

}  // namespace
