#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestUtil.h"
#include "sys/IniFiles.h"

using sys::TIniFile;

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    testutil::TempDir Dir;
    std::string Path = Dir / "KelmidApps.ini";

    void Write(const std::string& bytes) { testutil::WriteFile(Path, bytes); }
    std::string Read() { return testutil::ReadFile(Path); }
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Dir.Path())) names.push_back(e.path().filename().string());
        return names;
    }
};

// The message of the refusal that action raises, or a note that it raised none.
std::string Refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const sys::EIniFileException& e) {
        return e.Message();
    }
    return "(no refusal)";
}

// --- reading -----------------------------------------------------------------

TEST_F(IniFileTest, MissingFileGivesDefaultsAndStaysMissing) {
    TIniFile ini(Path);
    EXPECT_EQ(ini.FileName(), Path);
    EXPECT_EQ(ini.ReadString("Zorvane Last", "SaveMask", "*.*"), "*.*");
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 192), 192);
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, MissingSectionOrKeyGivesDefault) {
    Write("[Zorvane Window]\r\nLeft=5\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", 103), 103);
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 7), 7);
    EXPECT_EQ(ini.ReadString("Zorvane Window", "Lef", "d"), "d");
}

TEST_F(IniFileTest, NamesAreTrimmedAndCaseInsensitive) {
    Write("  [ zorvane WINDOW ]  \r\n  LEFT\t =  12  \r\nsavecolumn0=80\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), 12);
    EXPECT_EQ(ini.ReadInteger(" Zorvane Window ", " left ", 0), 12);
    EXPECT_EQ(ini.ReadString("ZORVANE WINDOW", "SaveColumn0", ""), "80");
    // Only ASCII letters fold: an accented capital is another name.
    Write("[\xc3\xa9t\xc3\xa9]\r\nk=1\r\n");
    EXPECT_EQ(ini.ReadString("\xc3\x89T\xc3\x89", "k", "none"), "none");
    EXPECT_EQ(ini.ReadString("\xc3\xa9T\xc3\xa9", "K", "none"), "1");
}

TEST_F(IniFileTest, LinesEndInCROrLFOrBoth) {
    Write("[A]\nx=1\ry=2\r\nz=3");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
    EXPECT_EQ(ini.ReadString("A", "z", ""), "3");
}

struct ValueCase {
    std::string Stored;  // text after "="
    std::string Read;
};

class IniValue : public IniFileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(IniValue, ReadsTrimmedAndUnquoted) {
    Write("[S]\r\nkey=" + GetParam().Stored + "\r\n");
    EXPECT_EQ(TIniFile(Path).ReadString("S", "key", "default"), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniValue,
    ::testing::Values(ValueCase{"plain", "plain"}, ValueCase{"  padded \t", "padded"}, ValueCase{"", ""},
                      ValueCase{"a=b", "a=b"}, ValueCase{"\"quoted\"", "quoted"}, ValueCase{"'single'", "single"},
                      ValueCase{" \" in side \" ", " in side "}, ValueCase{"\"\"", ""}, ValueCase{"\"", "\""},
                      ValueCase{"'", "'"}, ValueCase{"\"mixed'", "\"mixed'"}, ValueCase{"\"a\"b\"", "a\"b"},
                      ValueCase{"x\"y\"", "x\"y\""}, ValueCase{"; not a comment", "; not a comment"},
                      ValueCase{"/home/user/My Files", "/home/user/My Files"},
                      ValueCase{"\xff\xfe bytes", "\xff\xfe bytes"}));

TEST_F(IniFileTest, AtMost2047BytesComeBack) {
    const std::string longValue(3000, 'v');
    Write("[S]\r\nlong=" + longValue + "\r\nexact=" + std::string(2047, 'e') + "\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("S", "long", ""), std::string(2047, 'v'));
    EXPECT_EQ(ini.ReadString("S", "exact", ""), std::string(2047, 'e'));
    EXPECT_EQ(ini.ReadString("S", "missing", std::string(2048, 'd')), std::string(2047, 'd'));
}

struct IntegerValueCase {
    std::string Stored;
    int32_t Read;  // with the default -99
};

class IniInteger : public IniFileTest, public ::testing::WithParamInterface<IntegerValueCase> {};

TEST_P(IniInteger, FollowsTheIntegerRule) {
    Write("[Zorvane Window]\r\nWidth=" + GetParam().Stored + "\r\n");
    EXPECT_EQ(TIniFile(Path).ReadInteger("Zorvane Window", "Width", -99), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniInteger,
                         ::testing::Values(IntegerValueCase{"32", 32}, IntegerValueCase{"0x20", 32},
                                           IntegerValueCase{"$20", 32}, IntegerValueCase{"+32", 32},
                                           IntegerValueCase{"-419", -419}, IntegerValueCase{"  32  ", 32},
                                           IntegerValueCase{"\"32\"", 32}, IntegerValueCase{"$FFFFFFFF", -1},
                                           IntegerValueCase{"", -99}, IntegerValueCase{"abc", -99},
                                           IntegerValueCase{"32x", -99}, IntegerValueCase{"3 2", -99},
                                           IntegerValueCase{"2147483648", -99}, IntegerValueCase{"1.5", -99}));

TEST_F(IniFileTest, FirstSectionAndFirstKeyOfANameWin) {
    Write("top=0\r\n[A]\r\nk=first\r\nK=second\r\n[B]\r\nk=b\r\n[a]\r\nk=third\r\nonly=later\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("A", "k", ""), "first");
    EXPECT_EQ(ini.ReadString("A", "only", "none"), "none");
    EXPECT_EQ(ini.ReadString("B", "k", ""), "b");
    EXPECT_EQ(ini.ReadString("", "top", "none"), "none");  // keys before any section belong to none
}

TEST_F(IniFileTest, CommentsAndLinesWithoutEqualsAreNotKeys) {
    Write("[S]\r\n;k=commented\r\n  ; k=also\r\nk\r\nk = real\r\n");
    EXPECT_EQ(TIniFile(Path).ReadString("S", "k", ""), "real");
}

// --- writing -----------------------------------------------------------------

TEST_F(IniFileTest, FirstWriteCreatesFileAndSection) {
    TIniFile ini(Path);
    ini.WriteString("Zorvane Last", "SaveMask", "*.*");
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nSaveMask=*.*\r\n");
    ini.WriteInteger("Zorvane Window", "Left", -192);
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nSaveMask=*.*\r\n\r\n[Zorvane Window]\r\nLeft=-192\r\n");
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), -192);
    EXPECT_EQ(ini.ReadString("Zorvane Last", "SaveMask", ""), "*.*");
}

TEST_F(IniFileTest, NewSectionFollowsAnExistingBlankLineWithoutAnother) {
    Write("[A]\r\nx=1\r\n\r\n");
    TIniFile(Path).WriteString("B", "y", "2");
    EXPECT_EQ(Read(), "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, NewSectionInAnEmptyFileHasNoBlankLineBefore) {
    Write("");
    TIniFile(Path).WriteString("B", "y", "2");
    EXPECT_EQ(Read(), "[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, ReplacingAValueKeepsTheKeySpellingAndEverythingElse) {
    Write("[Zorvane Last]\r\n  saveFOLDER = /old \r\nSaveMask=*.txt\r\n");
    TIniFile(Path).WriteString("zorvane last", "SaveFolder", "/new place");
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nsaveFOLDER=/new place\r\nSaveMask=*.txt\r\n");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheSectionsLastKey) {
    Write("[A]\r\nx=1\r\n; note\r\n\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile(Path).WriteString("A", "z", "3");
    EXPECT_EQ(Read(), "[A]\r\nx=1\r\nz=3\r\n; note\r\n\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, NewKeyInASectionWithoutKeysGoesRightAfterItsHeader) {
    Write("[A]\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile(Path).WriteString("a", "k", "v");
    EXPECT_EQ(Read(), "[A]\r\nk=v\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, WriteGoesToTheFirstOfDuplicateSections) {
    Write("[A]\r\nk=1\r\n[A]\r\nk=2\r\n");
    TIniFile ini(Path);
    ini.WriteString("A", "k", "9");
    ini.WriteString("A", "n", "new");
    EXPECT_EQ(Read(), "[A]\r\nk=9\r\nn=new\r\n[A]\r\nk=2\r\n");
}

TEST_F(IniFileTest, OtherProgramsLinesStayAndLineEndsBecomeCRLF) {
    const std::string others =
        "; shared by several programs\n"
        "[Other App]\n"
        "  Weird Key  =  spaced value  \r\n"
        "no equals sign here\r"
        "\t\n"
        "[Other App Last]\r\n"
        "File=\xff\xfe raw\n";
    Write(others);
    TIniFile ini(Path);
    ini.WriteInteger("Zorvane Window", "Left", 10);
    ini.WriteString("Zorvane Last", "SaveMask", "*.fa");
    ini.EraseSection("Zorvane Window");
    const std::string expectedOthers =
        "; shared by several programs\r\n"
        "[Other App]\r\n"
        "  Weird Key  =  spaced value  \r\n"
        "no equals sign here\r\n"
        "\t\r\n"
        "[Other App Last]\r\n"
        "File=\xff\xfe raw\r\n";
    EXPECT_EQ(Read(), expectedOthers + "\r\n[Zorvane Last]\r\nSaveMask=*.fa\r\n");
    EXPECT_EQ(ini.ReadString("Other App", "weird key", ""), "spaced value");
}

TEST_F(IniFileTest, EraseSectionRemovesHeaderAndLinesUpToTheNextHeader) {
    Write("[Keep]\r\na=1\r\n\r\n[Zorvane Window]\r\nLeft=1\r\n; c\r\n\r\n[Keep2]\r\nb=2\r\n[zorvane window]\r\nLeft=2\r\n");
    TIniFile ini(Path);
    ini.EraseSection("Zorvane Window");
    EXPECT_EQ(Read(), "[Keep]\r\na=1\r\n\r\n[Keep2]\r\nb=2\r\n[zorvane window]\r\nLeft=2\r\n");
    // The next section of that name now comes first.
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), 2);
    ini.EraseSection("Zorvane Window");
    EXPECT_EQ(Read(), "[Keep]\r\na=1\r\n\r\n[Keep2]\r\nb=2\r\n");
}

TEST_F(IniFileTest, EraseOfAMissingSectionChangesNothing) {
    Write("[A]\nx=1\n");
    TIniFile ini(Path);
    ini.EraseSection("B");
    EXPECT_EQ(Read(), "[A]\nx=1\n");
    fs::remove(Path);
    ini.EraseSection("B");
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, WrittenValuesReadBack) {
    TIniFile ini(Path);
    for (const std::string& v : {std::string("/home/a b/c"), std::string(""), std::string("x=y;z"),
                                 std::string("[not a section]"), std::string("\xc3\xa9\xff")}) {
        ini.WriteString("S", "k", v);
        EXPECT_EQ(ini.ReadString("S", "k", "default"), v);
    }
    ini.WriteInteger("S", "n", INT32_MIN);
    EXPECT_EQ(ini.ReadString("S", "n", ""), "-2147483648");
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), INT32_MIN);
}

// --- refusals ------------------------------------------------------------------

TEST_F(IniFileTest, WriteIntoAMissingFolderIsRefused) {
    const std::string path = Dir / "no such folder/KelmidApps.ini";
    TIniFile ini(path);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + path);
    EXPECT_EQ(Refusal([&] { ini.WriteInteger("S", "k", 1); }), "Unable to write to " + path);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("S"); }), "Unable to write to " + path);
}

TEST_F(IniFileTest, ValueWithALineBreakIsRefusedAndNothingChanges) {
    Write("[S]\r\nk=old\r\n");
    TIniFile ini(Path);
    for (const std::string& v : {std::string("a\rb"), std::string("a\nb"), std::string("a\r\n[X]\r\nb=c")}) {
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", v); }), "Unable to write to " + Path);
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "new", v); }), "Unable to write to " + Path);
    }
    EXPECT_EQ(Refusal([&] { ini.WriteString("S\nT", "k", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k\r", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Read(), "[S]\r\nk=old\r\n");
}

TEST_F(IniFileTest, PathNamingAFolderIsRefused) {
    fs::create_directory(Path);
    TIniFile ini(Path);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
}

TEST_F(IniFileTest, ReadOnlyFolderOrFileIsRefused) {
    if (testutil::IsRoot()) GTEST_SKIP() << "root may write anywhere";
    Write("[S]\r\nk=old\r\n");
    testutil::Chmod(Path, 0444);
    TIniFile ini(Path);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("S"); }), "Unable to write to " + Path);
    testutil::Chmod(Path, 0644);
    testutil::Chmod(Dir.Path(), 0555);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("Missing"); }), "Unable to write to " + Path);
    testutil::Chmod(Dir.Path(), 0755);
    EXPECT_EQ(Read(), "[S]\r\nk=old\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "old");
}

// --- the replace ---------------------------------------------------------------

TEST_F(IniFileTest, ReplaceLeavesNoTemporaryFilesAndKeepsPermissions) {
    Write("[S]\r\nk=1\r\n");
    testutil::Chmod(Path, 0640);
    TIniFile ini(Path);
    for (int i = 0; i < 20; ++i) ini.WriteInteger("S", "k", i);
    ini.EraseSection("S");
    EXPECT_EQ(Entries(), std::vector<std::string>{"KelmidApps.ini"});
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(), "");
}

TEST_F(IniFileTest, NewFileGetsTheUsualModeLessTheUmask) {
    const mode_t old = ::umask(027);
    TIniFile(Path).WriteString("S", "k", "v");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, RefusedWriteLeavesNoTemporaryFile) {
    Write("[S]\r\nk=1\r\n");
    TIniFile ini(Path);
    EXPECT_NE(Refusal([&] { ini.WriteString("S", "k", "a\nb"); }), "(no refusal)");
    EXPECT_EQ(Entries(), std::vector<std::string>{"KelmidApps.ini"});
}

TEST_F(IniFileTest, SymbolicLinkIsWrittenThrough) {
    fs::create_directory(Dir / "real");
    testutil::WriteFile(Dir / "real/settings.ini", "[Other]\r\nx=1\r\n");
    fs::create_symlink("real/settings.ini", Path);
    TIniFile ini(Path);
    ini.WriteString("S", "k", "v");
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(testutil::ReadFile(Dir / "real/settings.ini"), "[Other]\r\nx=1\r\n\r\n[S]\r\nk=v\r\n");
    EXPECT_EQ(ini.ReadString("s", "K", ""), "v");
}

TEST_F(IniFileTest, DanglingSymbolicLinkCreatesItsTarget) {
    fs::create_directory(Dir / "real");
    fs::create_symlink(Dir / "real/new.ini", Path);
    TIniFile(Path).WriteString("S", "k", "v");
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(testutil::ReadFile(Dir / "real/new.ini"), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    Write("[S]\r\nk=changed by another program\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "changed by another program");
    Write("[S]\r\n");
    ini.WriteString("S", "j", "1");
    EXPECT_EQ(Read(), "[S]\r\nj=1\r\n");
}

}  // namespace
