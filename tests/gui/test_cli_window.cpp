// The window and zorvane-cli on the same folder: each opens the other's
// list file, and both write the same bytes for the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CliRun.h"
#include "FileProps.h"
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "UDlgRestore.h"
#include "UFormMain.h"
#include "sys/SysUtils.h"

namespace {

using guitest::TMoment;
using Names = std::vector<std::string>;

constexpr TMoment kA{2004, 6, 15, 13, 45, 30};
constexpr TMoment kB{2010, 1, 2, 3, 4, 6};
constexpr TMoment kC{1999, 12, 31, 23, 59, 58};

class CliWindowTest : public ::testing::Test {
public:
    CliWindowTest() { ::mkdir(Src.c_str(), 0755); }

    void Make(const std::string& name, uint32_t attr, const TMoment& moment)
    {
        const std::string path = testutil::WriteFile(sys::JoinPath(Src, name), "data");
        SetAttr(path, attr);
        testutil::SetMtime(path, moment.Unix());
    }

    testutil::ScopedTimeZone Utc{"UTC"};
    testutil::TempDir Dir;
    const std::string Src = Dir / "files";
    guitest::TScriptedDialogs Dialogs;
};

TEST_F(CliWindowTest, EachOpensTheOthersListAndBothWriteTheSameBytes)
{
    // The command line reads the regional settings of the C locale, the
    // ones the window tests keep.
    struct TCLocale {
        const char* Old = std::getenv("LC_ALL");
        std::string Saved = Old ? Old : "";
        TCLocale() { ::setenv("LC_ALL", "C", 1); }
        ~TCLocale()
        {
            if (Old)
                ::setenv("LC_ALL", Saved.c_str(), 1);
            else
                ::unsetenv("LC_ALL");
        }
    } cLocale;
    const Names names = {"a b,c.txt", "hidden.txt", "lat\xe9.txt", "ro.txt", "\"quoted\".txt"};
    Make(names[0], 0x20, kA);
    Make(names[1], 0x22, kB);
    Make(names[2], 0x24, kC);
    Make(names[3], 0x21, kA);
    Make(names[4], 0x20, kB);
    std::unique_ptr<TFormMain> form = guitest::StartForm(Src);

    // Saved by the window, all rows selected.
    const std::string windowList = Dir / "window.fa";
    form->PageControl1->setCurrentIndex(0);
    guitest::SelectRows(*form->lvSaveList, guitest::Captions(*form->lvSaveList));
    form->edSaveSaveAs->setText(QString::fromStdString(windowList));
    guitest::PressProcess(*form);

    // With --dos-only the command line writes the window's bytes; without
    // it, the exact time follows as a fourth field of each record.
    const std::string dosList = Dir / "dos.fa";
    const clitest::TRun dosSave = clitest::RunCli({"save", Src, "-o", dosList, "--dos-only"});
    ASSERT_EQ(dosSave.Code, 0) << dosSave.Err;
    EXPECT_EQ(testutil::ReadFile(dosList), testutil::ReadFile(windowList));
    const std::string cliList = Dir / "cli.fa";
    const clitest::TRun save = clitest::RunCli({"save", Src, "-o", cliList});
    ASSERT_EQ(save.Code, 0) << save.Err;
    EXPECT_NE(testutil::ReadFile(cliList).find("\r\nro.txt,33," + std::to_string(kA.Age()) +
                                               ",2004-06-15T13:45:30.000000000Z\r\n"),
              std::string::npos);

    const clitest::TRun compare = clitest::RunCli({"compare", windowList, Src, "--only-diff"});
    EXPECT_EQ(compare.Code, 0);
    EXPECT_EQ(compare.Out, "");

    // Changed, then restored by the window from the command line's list.
    for (const std::string& name : names) {
        SetAttr(sys::JoinPath(Src, name), 0x20);
        testutil::SetMtime(sys::JoinPath(Src, name), TMoment{2020, 7, 8, 9, 10, 12}.Unix());
    }
    // Every file differs now; the names come in the window's row order.
    std::string rows;
    for (const std::string& caption : guitest::Captions(*form->lvSaveList)) rows += caption + "\n";
    EXPECT_EQ(clitest::RunCli({"compare", cliList, Src, "--format", "paths", "--only-diff"}).Out, rows);
    Dialogs.FileAnswers.push_back(cliList);
    form->FileOpen1->trigger();
    form->PageControl1->setCurrentIndex(1);
    form->BtnRestoreMask->click();
    guitest::SelectRows(*form->lvRestoreList, guitest::Captions(*form->lvRestoreList));
    Dialogs.ModalAnswers.push_back([](QDialog& dialog) {
        auto* restore = dynamic_cast<TDlgRestore*>(&dialog);
        if (restore) restore->edProperties->setCurrentIndex(0);
        return int(QDialog::Accepted);
    });
    guitest::PressProcess(*form);

    const clitest::TRun after = clitest::RunCli({"compare", cliList, Src});
    EXPECT_EQ(after.Code, 0) << after.Out << after.Err;
    const clitest::TRun json = clitest::RunCli({"compare", cliList, Src, "--format", "json"});
    EXPECT_EQ(json.Code, 0) << json.Out << json.Err;
    const auto lines = [](const std::string& text) {
        Names result;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(text.substr(start, end - start));
        return result;
    };
    const Names texts = lines(after.Out);
    const Names objects = lines(json.Out);
    ASSERT_EQ(texts.size(), static_cast<size_t>(form->lvRestoreList->Count()));
    ASSERT_EQ(objects.size(), texts.size());
    // The command line's JSON holds the window's columns; its text output
    // shows a name as the window does, stray bytes as \xHH, each in the
    // window's row order.
    for (int i = 0; i < form->lvRestoreList->Count(); ++i) {
        const std::string name = form->lvRestoreList->Caption(i);
        const Names sub = guitest::SubItemsOf(*form->lvRestoreList, name);
        const std::string& text = texts[static_cast<size_t>(i)];
        EXPECT_EQ(text.substr(0, text.find('\t') + 1), sys::DisplayName(name) + "\t");
        EXPECT_EQ(text.substr(text.rfind('\t')), "\tsame") << text;
        EXPECT_NE(objects[static_cast<size_t>(i)].find("\"current\":\"" + sub[0] + "\",\"saved\":\"" + sub[1] + "\""),
                  std::string::npos)
            << objects[static_cast<size_t>(i)];
    }
}

TEST_F(CliWindowTest, ATreeListLoadsInTheWindowAndOnlyTheTopFoldersBareNamesFindRecords)
{
    Make("top.txt", 0x21, kA);
    ASSERT_EQ(::mkdir((Src + "/sub").c_str(), 0755), 0);
    const std::string sub = Src + "/sub";
    for (const char* name : {"c.txt", "b.txt"}) {
        const std::string path = testutil::WriteFile(sys::JoinPath(sub, name), "data");
        testutil::SetMtime(path, kB.Unix());
    }
    const std::string tree = Dir / "tree.fa";
    const clitest::TRun save = clitest::RunCli({"save", "-r", Src, "-o", tree});
    ASSERT_EQ(save.Code, 0) << save.Err;

    // The subfolder's rows are bare names: "sub/b.txt" is no record of
    // theirs. The top folder's files keep their bare names in a tree list.
    for (const auto& [folder, expected] : std::vector<std::pair<std::string, Names>>{
             {sub, {"N/A", "N/A"}}, {Src, {"--RA 6/15/04 1:45:30 pm"}}}) {
        std::unique_ptr<TFormMain> form = guitest::StartForm(folder);
        Dialogs.FileAnswers.push_back(tree);
        form->FileOpen1->trigger();
        form->PageControl1->setCurrentIndex(1);
        form->edRestoreFolder->setText(QString::fromStdString(folder));
        form->BtnRestoreMask->click();
        Names saved;
        for (const std::string& caption : guitest::Captions(*form->lvRestoreList))
            saved.push_back(guitest::SubItemsOf(*form->lvRestoreList, caption)[1]);
        EXPECT_EQ(saved, expected) << folder;
    }
}

}  // namespace
