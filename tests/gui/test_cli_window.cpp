// The window and zorvane-cli on the same folder: each opens the other's
// list file, and both write the same bytes for the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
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

    // Opens list, lists the Restore page and restores every row, word and age.
    void RestoreEveryRow(TFormMain& form, const std::string& list)
    {
        Dialogs.FileAnswers.push_back(list);
        form.FileOpen1->trigger();
        form.PageControl1->setCurrentIndex(1);
        form.BtnRestoreMask->click();
        guitest::SelectRows(*form.lvRestoreList, guitest::Captions(*form.lvRestoreList));
        Dialogs.ModalAnswers.push_back([](QDialog& dialog) {
            auto* restore = dynamic_cast<TDlgRestore*>(&dialog);
            if (restore) restore->edProperties->setCurrentIndex(0);
            return int(QDialog::Accepted);
        });
        guitest::PressProcess(form);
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

    // The command line writes the window's bytes, the exact time a fourth
    // field of each record; with --dos-only, the first three fields alone.
    const std::string cliList = Dir / "cli.fa";
    const clitest::TRun save = clitest::RunCli({"save", Src, "-o", cliList});
    ASSERT_EQ(save.Code, 0) << save.Err;
    EXPECT_EQ(testutil::ReadFile(cliList), testutil::ReadFile(windowList));
    EXPECT_NE(testutil::ReadFile(cliList).find("\r\nro.txt,33," + std::to_string(kA.Age()) +
                                               ",2004-06-15T13:45:30.000000000Z\r\n"),
              std::string::npos);
    const std::string dosList = Dir / "dos.fa";
    const clitest::TRun dosSave = clitest::RunCli({"save", Src, "-o", dosList, "--dos-only"});
    ASSERT_EQ(dosSave.Code, 0) << dosSave.Err;
    // Each record's last field (the time, the only one without quotes or a comma) cut.
    std::string threeFields = testutil::ReadFile(windowList);
    for (size_t end = threeFields.find("\r\n\r\n") + 4; (end = threeFields.find("\r\n", end)) != std::string::npos;) {
        const size_t comma = threeFields.rfind(',', end);
        threeFields.erase(comma, end - comma);
        end = comma + 2;
    }
    EXPECT_EQ(testutil::ReadFile(dosList), threeFields);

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
    RestoreEveryRow(*form, cliList);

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

// The last-write time to the nanosecond, as stat reports it.
struct TNs {
    int64_t Seconds;
    long Nanoseconds;
    friend bool operator==(const TNs&, const TNs&) = default;
};

void PrintTo(const TNs& t, std::ostream* out)
{
    *out << t.Seconds << "." << t.Nanoseconds;
}

TNs MtimeNs(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

void SetMtimeNs(const std::string& path, const TNs& t)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t.Seconds), t.Nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A list the window saves brings every time back to the nanosecond
// whatever the time zone and daylight saving at save and at restore: saved
// in Berlin in winter, restored by the window in Berlin in summer and by
// zorvane-cli in New York in summer; odd seconds, times before 1980 and
// after 2107, and a read-only file's time alike.
TEST_F(CliWindowTest, AWindowsListRestoresExactlyAcrossTimeZonesAndDaylightSaving)
{
    const std::map<std::string, TNs> times = {
        {"odd.txt", {1614834367, 123456789}},     // 2021-03-04 05:06:07, an odd second
        {"summer.txt", {1625140800, 999999999}},  // 2021-07-01, daylight saving in both zones
        {"winter.txt", {1609502400, 1}},          // 2021-01-01
        {"old.txt", {170812800, 500000000}},      // 1975-06-01
        {"late.txt", {4354819200, 42}},           // 2108-01-01
        {"ro.txt", {1300000001, 250000000}},
    };
    const auto disturb = [&] {
        for (const auto& [name, t] : times) SetMtimeNs(sys::JoinPath(Src, name), {t.Seconds + 3600 * 24 * 3 + 1, 0});
    };
    const auto expectRestored = [&](const char* how) {
        for (const auto& [name, t] : times) EXPECT_EQ(MtimeNs(sys::JoinPath(Src, name)), t) << how << ": " << name;
    };
    for (const auto& [name, t] : times) {
        Make(name, name == "ro.txt" ? 0x21 : 0x20, kA);
        SetMtimeNs(sys::JoinPath(Src, name), t);
    }
    const std::string listFile = Dir / "list.fa";
    std::unique_ptr<TFormMain> form;
    {
        // Berlin's offset in winter, whatever today's date: the zone's own
        // rules follow the clock, which no test can set within its process.
        testutil::ScopedTimeZone winterBerlin{"CET-1"};
        form = guitest::StartForm(Src);
        ASSERT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Boxes[0].Text;
        form->PageControl1->setCurrentIndex(0);
        guitest::SelectRows(*form->lvSaveList, guitest::Captions(*form->lvSaveList));
        form->edSaveSaveAs->setText(QString::fromStdString(listFile));
        guitest::PressProcess(*form);
    }
    EXPECT_NE(testutil::ReadFile(listFile).find("\r\nodd.txt,32," + std::to_string(TMoment{2021, 3, 4, 6, 6, 6}.Age()) +
                                                ",2021-03-04T05:06:07.123456789Z\r\n"),
              std::string::npos)
        << testutil::ReadFile(listFile);

    disturb();
    {
        // Berlin in summer: daylight saving in force all year round.
        testutil::ScopedTimeZone summerBerlin{"CET-1CEST,0/0,J365/25"};
        RestoreEveryRow(*form, listFile);
    }
    ASSERT_FALSE(Dialogs.Boxes.empty());
    EXPECT_EQ(Dialogs.Boxes.back().Text, "Attributes and/or age of the files has been restored.\r6 files changed.");
    expectRestored("the window");
    EXPECT_EQ(GetAttr(sys::JoinPath(Src, "ro.txt")), 0x21u);

    disturb();
    clitest::TRunHow summerNewYork;
    // NO_FAKE_STAT: the clock is faked, the files' times are read as they are.
    summerNewYork.Env = {"TZ=America/New_York", "NO_FAKE_STAT=1"};
    if (clitest::RunProgram({"faketime", "2026-07-15 12:00:00", "true"}).Code == 0)
        summerNewYork.Prefix = {"faketime", "2026-07-15 12:00:00"};
    else
        summerNewYork.Env[0] = "TZ=EST5EDT,0/0,J365/25";  // New York in summer all year round
    const clitest::TRun restore = clitest::RunCli({"restore", listFile, Src, "--what", "age"}, summerNewYork);
    EXPECT_EQ(restore.Code, 0) << restore.Out << restore.Err;
    expectRestored("zorvane-cli");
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
