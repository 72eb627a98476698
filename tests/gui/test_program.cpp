// The window program's command line: a list file to open, help and version
// without a display, and a clear message (not an abort) without one.
#include <QApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GuiTestUtil.h"
#include "ListFile.h"
#include "TestUtil.h"
#include "UFormMain.h"
#include "sys/SysUtils.h"
#include "ui/Strings.h"

extern char** environ;

namespace {

struct TRun {
    std::string Out;
    std::string Err;
    int Code = -1;
};

// Runs the window program with args, in the test's environment less the
// variables named in unset and with those in set.
TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& unset,
                const std::vector<std::pair<std::string, std::string>>& set = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset) drop = drop || name == u;
        for (const auto& s : set) drop = drop || name == s.first;
        if (!drop) env.push_back(entry);
    }
    for (const auto& s : set) env.push_back(s.first + "=" + s.second);
    std::vector<std::string> argv{ZORVANE_GUI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgs;
    for (std::string& a : argv) rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);
    std::vector<char*> rawEnv;
    for (std::string& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);

    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    TRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << rawArgs[0];
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Out, &run.Err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, 20000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST(ProgramTest, HelpAndVersionAnswerWithoutADisplay)
{
    for (const char* option : {"--help", "-h"}) {
        const TRun help = RunProgram({option}, kNoDisplay);
        EXPECT_EQ(help.Code, 0) << option;
        EXPECT_EQ(help.Out.rfind("Usage: zorvane [OPTION]... [LIST.fa]\n", 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find("--version"), std::string::npos);
        EXPECT_EQ(help.Err, "");
    }
    const TRun version = RunProgram({"--version"}, kNoDisplay);
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, "Zorvane 1.0\n");
    EXPECT_EQ(version.Err, "");
}

// Without a display the program says so and ends with 1; a display that
// cannot be reached ends the same way, not in an abort with a core dump.
TEST(ProgramTest, WithoutADisplayItSaysSoAndEndsWithOne)
{
    const TRun none = RunProgram({}, kNoDisplay);
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
    EXPECT_NE(none.Err.find("zorvane: no display"), std::string::npos) << none.Err;

    const TRun unreachable = RunProgram({}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"},
                                        {{"DISPLAY", ":7319"}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(unreachable.Code, 1) << unreachable.Err;
    EXPECT_NE(unreachable.Err.find("zorvane: cannot open a window"), std::string::npos) << unreachable.Err;
}

TEST(ProgramTest, AnUnknownOptionOrASecondFileIsRefused)
{
    const std::vector<std::pair<std::string, std::string>> offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    const TRun option = RunProgram({"--bogus"}, {}, offscreen);
    EXPECT_EQ(option.Code, 2);
    EXPECT_NE(option.Err.find("unknown option --bogus"), std::string::npos) << option.Err;
    const TRun two = RunProgram({"a.fa", "b.fa"}, {}, offscreen);
    EXPECT_EQ(two.Code, 2);
    EXPECT_NE(two.Err.find("only one list file"), std::string::npos) << two.Err;
}

class StartListTest : public ::testing::Test {
protected:
    testutil::TempDir Dir;
    guitest::TScriptedDialogs Dialogs;
    std::unique_ptr<TFormMain> Form;

    TFormMain& Start(const std::string& listFile)
    {
        Form = std::make_unique<TFormMain>();
        Form->SetProgramFileName(sys::JoinPath(Dir.Path(), "Zorvane"));
        Form->SetStartListFile(listFile);
        Form->show();
        guitest::WaitForStartUp(*Form);
        return *Form;
    }
};

// The list given opens on the "Restore" page as Ctrl+O would open it: the
// rows show its saved values, the path is kept whole, the settings hold it.
TEST_F(StartListTest, TheListGivenOpensOnTheRestorePage)
{
    testutil::WriteFile(Dir / "a.txt", "data");
    testutil::SetMtime(Dir / "a.txt", 1'600'000'000);
    testutil::WriteFile(Dir / "list.fa", "// This file is generated by Zorvane 1.0.\r\n// Do not edit!\r\n\r\n"
                                         "a.txt,33,1008867459\r\n");
    guitest::TScopedCurrentDir cwd(Dir.Path());
    TFormMain& form = Start("list.fa");
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(form.SavedList().Count(), 1);
    EXPECT_EQ(ui::FileNameToBytes(form.edRestoreFrom->text()), Dir / "list.fa");
    // Saved: read-only and archive.
    EXPECT_EQ(guitest::SubItemsOf(*form.lvRestoreList, "a.txt").at(1).substr(0, 5), "--RA ");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// A list that cannot be read shows the Open command's error, and nothing
// is loaded.
TEST_F(StartListTest, AListThatCannotBeReadShowsTheOpenCommandsError)
{
    TFormMain& form = Start(Dir / "missing.fa");
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text.rfind("Cannot open file \"" + Dir / "missing.fa" + "\".", 0), 0u)
        << Dialogs.Boxes[0].Text;
    EXPECT_TRUE(Dialogs.Boxes[0].OwnerShown) << "over the window";
    EXPECT_EQ(form.SavedList().Count(), 0);
    EXPECT_TRUE(form.edRestoreFrom->text().isEmpty());
}

}  // namespace
