/*
 * Checks TIniFile against real files: what reads return, the exact bytes that writes and erases
 * leave, and which changes are refused. Most tests plant bytes with the fixture's Write, act
 * through a TIniFile on the same path, and compare the whole file with Read, so an unwanted change
 * anywhere in it shows. Refusal turns the exception of a refused write into text, and
 * WriteBothSections is the batched update that several groups share. Tests of the replace also
 * look at inode numbers and at the folder's entries, which tell a new file from a rewritten one
 * and reveal leftovers. The last group forks child processes that write at the same time or are
 * killed during a write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestUtil.h"
#include "sys/IniFiles.h"

using sys::TIniFile;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Names = std::vector<std::string>;

// Gives the bare file names, sorted because a directory is read in no particular order. Hidden
// files are included, so a forgotten temporary file cannot escape the comparisons.
Names EntriesOf(const std::string& folder) {
    Names names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class IniFileTest : public ::testing::Test {
protected:
    testutil::TempDir Dir;
    // Initialised from Dir, which must therefore stay declared before it: members are set up in
    // the order of their declaration. The file itself does not exist until a test writes it.
    std::string Path = Dir / "KelmidApps.ini";

    void Write(const std::string& bytes) { testutil::WriteFile(Path, bytes); }
    std::string Read() { return testutil::ReadFile(Path); }
    // The names in the folder, sorted.
    std::vector<std::string> Entries() { return EntriesOf(Dir.Path()); }
};

// The message of the refusal that action raises, or a note that it raised none.
std::string Refusal(const std::function<void()>& action) {
    // Only EIniFileException counts as a refusal. Any other exception passes through and fails the
    // test that called.
    try {
        action();
    } catch (const sys::EIniFileException& e) {
        return e.Message();
    }
    // This text differs from the expected message, so a write that wrongly succeeds fails the
    // comparison and says why.
    return "(no refusal)";
}

// --- reading -----------------------------------------------------------------

TEST_F(IniFileTest, MissingFileGivesDefaultsAndStaysMissing) {
    TIniFile ini(Path);
    EXPECT_EQ(ini.FileName(), Path);
    EXPECT_EQ(ini.ReadString("Zorvane Last", "SaveMask", "*.*"), "*.*");
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 192), 192);
    // Neither constructing the object nor reading through it may create the file.
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, MissingSectionOrKeyGivesDefault) {
    Write("[Zorvane Window]\r\nLeft=5\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", 103), 103);
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 7), 7);
    // "Lef" is the start of an existing key. It must not match, so names are compared over their
    // full length.
    EXPECT_EQ(ini.ReadString("Zorvane Window", "Lef", "d"), "d");
}

TEST_F(IniFileTest, NamesAreTrimmedAndCaseInsensitive) {
    Write("  [ zorvane WINDOW ]  \r\n  LEFT\t =  12  \r\nsavecolumn0=80\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), 12);
    // Blanks are trimmed from the names passed in as well as from those in the file, including the
    // ones inside the brackets.
    EXPECT_EQ(ini.ReadInteger(" Zorvane Window ", " left ", 0), 12);
    EXPECT_EQ(ini.ReadString("ZORVANE WINDOW", "SaveColumn0", ""), "80");
    // Only ASCII letters fold: an accented capital is another name.
    Write("[\xc3\xa9t\xc3\xa9]\r\nk=1\r\n");
    // The names differ in case both in the letter T and in the accented letter, whose second byte
    // is 89 in one and A9 in the other. The T folds and the accented letter does not, so the
    // lookup fails; the next line changes nothing but T and succeeds.
    EXPECT_EQ(ini.ReadString("\xc3\x89T\xc3\x89", "k", "none"), "none");
    EXPECT_EQ(ini.ReadString("\xc3\xa9T\xc3\xa9", "K", "none"), "1");
}

TEST_F(IniFileTest, LinesEndInCROrLFOrBoth) {
    // Four line endings in one text: LF, a lone CR, CR LF, and a last line that ends with the
    // file.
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
    // The default differs from each expected result, so a stored empty value, which must read as
    // "", cannot be mistaken for a missing key.
    EXPECT_EQ(TIniFile(Path).ReadString("S", "key", "default"), GetParam().Read);
}

// The order is trim, then remove one pair of equal quotes around the whole value. Blanks inside
// the quotes stay, so ' \" in side \" ' reads as ' in side '. A lone quote, a mixed pair or a
// quote that starts later in the value is left alone, and '\"a\"b\"' loses only its outer pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniValue,
    ::testing::Values(ValueCase{"plain", "plain"}, ValueCase{"  padded \t", "padded"}, ValueCase{"", ""},
                      ValueCase{"a=b", "a=b"}, ValueCase{"\"quoted\"", "quoted"}, ValueCase{"'single'", "single"},
                      ValueCase{" \" in side \" ", " in side "}, ValueCase{"\"\"", ""}, ValueCase{"\"", "\""},
                      ValueCase{"'", "'"}, ValueCase{"\"mixed'", "\"mixed'"}, ValueCase{"\"a\"b\"", "a\"b"},
                      ValueCase{"x\"y\"", "x\"y\""}, ValueCase{"; not a comment", "; not a comment"},
                      ValueCase{"/home/user/My Files", "/home/user/My Files"},
                      ValueCase{"\xff\xfe bytes", "\xff\xfe bytes"}));

// A value is cut to 2047 bytes when read, not refused. The limit holds for the default as well:
// 2048 bytes of 'd' come back as 2047.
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

// The value is trimmed and unquoted before it is converted, and the whole of it must be a number:
// "32x" and "3 2" give the default, not 32 or 3. Hexadecimal may use all 32 bits, so $FFFFFFFF is
// -1, while decimal 2147483648 is one above the largest int32_t and gives the default.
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
    // The later section [a] has the same name as [A] but is not merged with it, so a key found
    // there alone counts as missing.
    EXPECT_EQ(ini.ReadString("A", "only", "none"), "none");
    EXPECT_EQ(ini.ReadString("B", "k", ""), "b");
    EXPECT_EQ(ini.ReadString("", "top", "none"), "none");  // keys before any section belong to none
}

TEST_F(IniFileTest, CommentsAndLinesWithoutEqualsAreNotKeys) {
    // The line "k" has no equals sign and must not end the search for the key: the real one
    // follows it.
    Write("[S]\r\n;k=commented\r\n  ; k=also\r\nk\r\nk = real\r\n");
    EXPECT_EQ(TIniFile(Path).ReadString("S", "k", ""), "real");
}

// --- writing -----------------------------------------------------------------

TEST_F(IniFileTest, FirstWriteCreatesFileAndSection) {
    TIniFile ini(Path);
    ini.WriteString("Zorvane Last", "SaveMask", "*.*");
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nSaveMask=*.*\r\n");
    ini.WriteInteger("Zorvane Window", "Left", -192);
    // A new section is set off from what precedes it by one blank line, which the first section of
    // the file did not need.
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

// The replaced line is written anew as key=value. The indent and the blanks around the equals sign
// go, but the key stays "saveFOLDER" as the file spells it, not as the caller does.
TEST_F(IniFileTest, ReplacingAValueKeepsTheKeySpellingAndEverythingElse) {
    Write("[Zorvane Last]\r\n  saveFOLDER = /old \r\nSaveMask=*.txt\r\n");
    TIniFile(Path).WriteString("zorvane last", "SaveFolder", "/new place");
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nsaveFOLDER=/new place\r\nSaveMask=*.txt\r\n");
}

// The new key goes straight after x=1 and not at the end of the section, so the note and the blank
// lines keep their place before [B].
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
    // Writes must go to the section that reads use. A value put into the second [A] could not be
    // read back, since lookups stop at the first.
    ini.WriteString("A", "k", "9");
    ini.WriteString("A", "n", "new");
    EXPECT_EQ(Read(), "[A]\r\nk=9\r\nn=new\r\n[A]\r\nk=2\r\n");
}

TEST_F(IniFileTest, OtherProgramsLinesStayByteForByteLineEndsIncluded) {
    // Deliberately untidy: LF, CR LF and lone CR endings, odd blanks, a line without an equals
    // sign and bytes that are not valid UTF-8. Any tidying of foreign lines would change the
    // result.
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
    // Erasing takes the header, its key and the blank line after them. The blank line written
    // before the header stays and now sets off [Zorvane Last], which is why just one "\r\n" stands
    // between the two parts below.
    ini.EraseSection("Zorvane Window");
    // Only the lines written here end in CR LF.
    EXPECT_EQ(Read(), others + "\r\n[Zorvane Last]\r\nSaveMask=*.fa\r\n");
    EXPECT_EQ(ini.ReadString("Other App", "weird key", ""), "spaced value");
}

TEST_F(IniFileTest, EraseSectionRemovesHeaderAndLinesUpToTheNextHeader) {
    // The name occurs twice. One erase removes the first occurrence alone, so the second call
    // below has something left to do.
    Write("[Keep]\r\na=1\r\n\r\n[Zorvane Window]\r\nLeft=1\r\n; c\r\n\r\n[Keep2]\r\nb=2\r\n[zorvane window]\r\nLeft=2\r\n");
    TIniFile ini(Path);
    ini.EraseSection("Zorvane Window");
    // The comment before the next header is that section's.
    EXPECT_EQ(Read(), "[Keep]\r\na=1\r\n\r\n; c\r\n\r\n[Keep2]\r\nb=2\r\n[zorvane window]\r\nLeft=2\r\n");
    // The next section of that name now comes first.
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), 2);
    ini.EraseSection("Zorvane Window");
    EXPECT_EQ(Read(), "[Keep]\r\na=1\r\n\r\n; c\r\n\r\n[Keep2]\r\nb=2\r\n");
}

// A file before and after the erase. Name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct EraseCase {
    const char* Name;
    std::string Before;
    std::string After;  // the file once "Zorvane Window" is erased
};

class EraseKeeps : public IniFileTest, public ::testing::WithParamInterface<EraseCase> {};

// Comment lines at the end of our section stand before the next section's
// header and describe that section (or are another program's note at the
// end of the file): erasing ours keeps them, with the blank lines after the
// first of them. Blank lines alone, comments among our keys and lines that
// are neither go with our section.
TEST_P(EraseKeeps, CommentsBeforeTheNextSection) {
    Write(GetParam().Before);
    TIniFile(Path).EraseSection("Zorvane Window");
    EXPECT_EQ(Read(), GetParam().After);
}

// What is kept starts at the first comment after the last line that is neither comment nor blank.
// In "CommentsAndBlankLinesAmongThem" that last line is Left=1: the blank line after it goes, and
// everything from "; one" on stays. In the "stray" case that line stands behind the comment, so
// the comment goes too.
INSTANTIATE_TEST_SUITE_P(
    Cases, EraseKeeps,
    ::testing::Values(
        EraseCase{"CommentBeforeTheNextHeader", "[Zorvane Window]\r\nLeft=1\r\n; Other's settings\r\n[Other]\r\nk=v\r\n",
                  "; Other's settings\r\n[Other]\r\nk=v\r\n"},
        EraseCase{"CommentsAndBlankLinesAmongThem",
                  "[A]\r\n[Zorvane Window]\r\nLeft=1\r\n\r\n; one\r\n\r\n\t; two\n\r\n[Other]\r\n",
                  "[A]\r\n; one\r\n\r\n\t; two\n\r\n[Other]\r\n"},
        // A '#' line with '=' is a key in the profile format (new keys go
        // after it), so '#' begins no comment.
        EraseCase{"HashLineIsOurs", "[Zorvane Window]\r\nLeft=1\r\n# k=v\r\n[Other]\r\n", "[Other]\r\n"},
        EraseCase{"CommentAmongOurKeysGoes", "[Zorvane Window]\r\n; ours\r\nLeft=1\r\n; theirs\r\n[Other]\r\n",
                  "; theirs\r\n[Other]\r\n"},
        EraseCase{"LineWithoutEqualsAfterTheCommentGoes", "[Zorvane Window]\r\nLeft=1\r\n; c\r\nstray\r\n[Other]\r\n",
                  "[Other]\r\n"},
        EraseCase{"BlankLinesAloneGo", "[Zorvane Window]\r\nLeft=1\r\n\r\n\r\n[Other]\r\n", "[Other]\r\n"},
        EraseCase{"CommentAtTheEndOfTheFile", "[Other]\r\nk=v\r\n[Zorvane Window]\r\nLeft=1\r\n; the end\r\n",
                  "[Other]\r\nk=v\r\n; the end\r\n"},
        EraseCase{"SectionOfCommentsOnly", "[Zorvane Window]\r\n; c\r\n[Other]\r\n", "; c\r\n[Other]\r\n"}),
    [](const ::testing::TestParamInfo<EraseCase>& param) { return std::string(param.param.Name); });

TEST_F(IniFileTest, EraseOfAMissingSectionChangesNothing) {
    Write("[A]\nx=1\n");
    TIniFile ini(Path);
    ini.EraseSection("B");
    EXPECT_EQ(Read(), "[A]\nx=1\n");
    fs::remove(Path);
    // With the file gone, erasing must neither refuse nor leave an empty file behind.
    ini.EraseSection("B");
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, WrittenValuesReadBack) {
    TIniFile ini(Path);
    // Values with characters that mean something elsewhere in the format. "[not a section]" is
    // harmless because its line starts with "k=", and "x=y;z" because the first equals sign ends
    // the key and a semicolon inside a line starts no comment.
    for (const std::string& v : {std::string("/home/a b/c"), std::string(""), std::string("x=y;z"),
                                 std::string("[not a section]"), std::string("\xc3\xa9\xff")}) {
        ini.WriteString("S", "k", v);
        EXPECT_EQ(ini.ReadString("S", "k", "default"), v);
    }
    // The smallest int32_t has no positive counterpart, so code that negates the number before
    // printing or after reading would fail here.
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
    // Erasing from a file whose folder is missing is a refusal, unlike erasing from a missing file
    // in an existing folder, which does nothing.
    EXPECT_EQ(Refusal([&] { ini.EraseSection("S"); }), "Unable to write to " + path);
}

TEST_F(IniFileTest, ValueWithALineBreakIsRefusedAndNothingChanges) {
    Write("[S]\r\nk=old\r\n");
    TIniFile ini(Path);
    // Written raw, the third value would end its line, open a section [X] and add a key to it.
    for (const std::string& v : {std::string("a\rb"), std::string("a\nb"), std::string("a\r\n[X]\r\nb=c")}) {
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", v); }), "Unable to write to " + Path);
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "new", v); }), "Unable to write to " + Path);
    }
    EXPECT_EQ(Refusal([&] { ini.WriteString("S\nT", "k", "v"); }), "Unable to write to " + Path);
    // Names that could not be found again.
    EXPECT_EQ(Refusal([&] { ini.WriteString("S]", "k", "v"); }), "Unable to write to " + Path);
    // Each of these keys would be read as something else: "[k" as a header, " ;k" as a comment
    // once trimmed, and "k=j" as the key "k" with a value starting with "j=".
    for (const std::string key : {"[k", " ;k", "k=j"})
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", key, "v"); }), "Unable to write to " + Path) << key;
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k\r", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Read(), "[S]\r\nk=old\r\n");
}

TEST_F(IniFileTest, PathNamingAFolderIsRefused) {
    // A directory under the file's own name: reads fall back to the default and writes are
    // refused.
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
    // Twenty replaces in a row, so a temporary file left by even one of them would show in the
    // listing. The lock file is expected to stay.
    for (int i = 0; i < 20; ++i) ini.WriteInteger("S", "k", i);
    ini.EraseSection("S");
    EXPECT_EQ(Entries(), Names({"KelmidApps.ini", "KelmidApps.ini.lock"}));
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Erasing the last section leaves an empty file; it does not delete the file.
    EXPECT_EQ(Read(), "");
}

TEST_F(IniFileTest, ReplaceKeepsUserExtendedAttributes) {
    Write("[S]\r\nk=1\r\n");
    if (::setxattr(Path.c_str(), "user.DOSATTRIB", "0x22", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system holds no user extended attributes";
    // The value holds a NUL in its middle: 4 bytes, the NUL and 5 more make the length 10. An
    // attribute copied as a C string would arrive as "kept".
    ASSERT_EQ(::setxattr(Path.c_str(), "user.note", "kept\0bytes", 10, 0), 0);
    TIniFile(Path).WriteString("S", "k", "2");
    ASSERT_EQ(Read(), "[S]\r\nk=2\r\n");
    char value[32] = {};
    EXPECT_EQ(::getxattr(Path.c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_EQ(std::string(value, 4), "0x22");
    EXPECT_EQ(::getxattr(Path.c_str(), "user.note", value, sizeof value), 10);
    // The s suffix builds the string with its full length; a plain literal would end at the NUL
    // and compare 4 bytes against 10.
    EXPECT_EQ(std::string(value, 10), "kept\0bytes"s);
}

TEST_F(IniFileTest, NewFileGetsTheUsualModeLessTheUmask) {
    // The usual 0666 less 027 leaves 0640. The umask belongs to the whole process, so it is put
    // back right after the write and before any check can leave the test.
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
    // Not even a lock file appears: a value that cannot stand on one line is refused before
    // anything is created beside the file.
    EXPECT_EQ(Entries(), std::vector<std::string>{"KelmidApps.ini"});
}

TEST_F(IniFileTest, SymbolicLinkIsWrittenThrough) {
    fs::create_directory(Dir / "real");
    testutil::WriteFile(Dir / "real/settings.ini", "[Other]\r\nx=1\r\n");
    // The target is relative and must be resolved from the link's folder, not from the process's
    // current one.
    fs::create_symlink("real/settings.ini", Path);
    TIniFile ini(Path);
    ini.WriteString("S", "k", "v");
    // Renaming a new file onto Path itself would have turned the link into a regular file and left
    // the real file as it was.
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

// One TIniFile object lives through the outside changes. Its reads must not come from a copy kept
// earlier, and its write must build on the bytes now in the file, or the section's old key would
// come back.
TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    Write("[S]\r\nk=changed by another program\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "changed by another program");
    Write("[S]\r\n");
    ini.WriteString("S", "j", "1");
    EXPECT_EQ(Read(), "[S]\r\nj=1\r\n");
}

// --- other programs' bytes ---------------------------------------------------------

// The step the window makes: both sections erased and written anew.
void WriteBothSections(TIniFile& ini, const std::string& folder) {
    // From here to EndUpdate the changes are collected and reach the file as one replace, so no
    // reader sees it with a section missing.
    ini.BeginUpdate();
    ini.EraseSection("Zorvane Window");
    ini.WriteInteger("Zorvane Window", "Left", 150);
    ini.WriteInteger("Zorvane Window", "Top", 120);
    // Erasing Last after Window has been appended keeps the order stable. With "Window, Last" in
    // the file, the steps give "Last", "Last, Window", "Window" and "Window, Last" again. A
    // repeated call with the same values therefore leaves the same bytes.
    ini.EraseSection("Zorvane Last");
    ini.WriteString("Zorvane Last", "SaveFolder", folder);
    ini.WriteString("Zorvane Last", "SaveMask", "*.*");
    ini.EndUpdate();
}

struct ForeignCase {
    const char* Name;
    std::string Before;  // the file before, none of it ours
    std::string Added;   // what goes between it and our sections: a break, a blank line
};

class ForeignBytes : public IniFileTest, public ::testing::WithParamInterface<ForeignCase> {};

// Whatever another program keeps in the file, our write adds our lines and
// our erase takes them away; every other byte stays where and as it was.
TEST_P(ForeignBytes, SurviveOurWritesByteForByte) {
    const ForeignCase& c = GetParam();
    Write(c.Before);
    TIniFile ini(Path);
    WriteBothSections(ini, "/home/user");
    const std::string ours = "[Zorvane Window]\r\nLeft=150\r\nTop=120\r\n\r\n"
                             "[Zorvane Last]\r\nSaveFolder=/home/user\r\nSaveMask=*.*\r\n";
    // Compares the complete file: the foreign bytes, the separator and our two sections, with
    // nothing else changed.
    EXPECT_EQ(Read(), c.Before + c.Added + ours);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", 0), 120);
    EXPECT_EQ(ini.ReadString("zorvane last", "SAVEFOLDER", ""), "/home/user");
    // Written again with other values: only our lines change.
    WriteBothSections(ini, "/srv");
    // Builds the expected text from a copy of ours by exchanging the 10 characters of "/home/user"
    // for "/srv". The separator must not grow with the second write.
    EXPECT_EQ(Read(), c.Before + c.Added + std::string(ours).replace(ours.find("/home/user"), 10, "/srv"));
    ini.BeginUpdate();
    ini.EraseSection("Zorvane Window");
    ini.EraseSection("Zorvane Last");
    ini.EndUpdate();
    // The separator added by the first write stays after the erase, since it stands before our
    // header and so belongs to the text above.
    EXPECT_EQ(Read(), c.Before + c.Added);
}

// Added follows from how Before ends. "NoBreakAtTheEnd" needs one break to finish its line and one
// for the blank line, while "BlankLastLine" needs neither. In "LFCRIsTwoBreaks" the LF ends k=v
// and the CR ends an empty line, so the blank line is there already. A UTF-8 mark alone counts as
// an empty file. Literals with a NUL inside need the s suffix to keep their full length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignBytes,
    ::testing::Values(
        ForeignCase{"NulInAValue", "[Other]\r\nk=a\0b\r\nlater=kept\r\n"s, "\r\n"},
        ForeignCase{"NulLinesAndNulFirst", "\0\r\n[Other]\r\n\0\0\r\nx=1\r\n"s, "\r\n"},
        ForeignCase{"NoBreakAtTheEnd", "[Other]\nk=v", "\r\n\r\n"},
        ForeignCase{"BlankLastLine", "[Other]\nk=v\n\n", ""},
        ForeignCase{"LoneCRLines", "[Other]\rk=v\r; note\r", "\r\n"},
        ForeignCase{"LFCRIsTwoBreaks", "[Other]\n\rk=v\n\r", ""},
        ForeignCase{"Utf8Mark", "\xEF\xBB\xBF[Other]\r\nk=\xC3\xA9\r\n", "\r\n"},
        ForeignCase{"Utf8MarkAlone", "\xEF\xBB\xBF", ""},
        ForeignCase{"BinaryBytes", "\x01\x02\xff\xfe\x7f=\x1b[0m\r\n"s, "\r\n"},
        // Runs of NULs are no wide text, however many: a file zeroed by a
        // crash, another program's NUL-filled value.
        ForeignCase{"OnlyNuls", std::string(4, '\0'), "\r\n\r\n"},
        ForeignCase{"NulRunFirst", std::string(600, '\0') + "\r\n[Other]\r\nk=v\r\n", "\r\n"},
        ForeignCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ForeignCase>& param) { return std::string(param.param.Name); });

// The window's settings step erases its sections and writes them anew: a
// comment between our last key and the next section's header survives it,
// and the file is the same after each step.
TEST_F(IniFileTest, TheSettingsStepKeepsTheNextSectionsComment) {
    Write("[Zorvane Window]\r\nLeft=1\r\n; Other's settings\r\n[Other]\r\nk=v\r\n");
    TIniFile ini(Path);
    // The first step moves our sections from the top to the end of the file; the comment and
    // [Other] stay together and become its start.
    const std::string after = "; Other's settings\r\n[Other]\r\nk=v\r\n\r\n[Zorvane Window]\r\nLeft=150\r\nTop=120\r\n\r\n"
                              "[Zorvane Last]\r\nSaveFolder=/srv\r\nSaveMask=*.*\r\n";
    WriteBothSections(ini, "/srv");
    EXPECT_EQ(Read(), after);
    // The second step finds the sections at the end already and must not add another blank line or
    // reorder anything.
    WriteBothSections(ini, "/srv");
    EXPECT_EQ(Read(), after);
}

TEST_F(IniFileTest, OurSectionsAmongOthersChangeInPlaceAndNothingElseDoes) {
    const std::string before = "[A]\r\nbin=\0\x01\r\n"s;
    // This part has no line break at its end and LF endings inside; both must survive, since the
    // changes are made above it.
    const std::string after = "[B]\nk=\0\n; end"s;
    Write(before + "[Zorvane Last]\r\nSaveMask=*.txt\r\n" + after);
    TIniFile ini(Path);
    ini.WriteString("Zorvane Last", "SaveMask", "*.fa");
    ini.WriteString("Zorvane Last", "RestoreMask", "*");
    EXPECT_EQ(Read(), before + "[Zorvane Last]\r\nSaveMask=*.fa\r\nRestoreMask=*\r\n" + after);
    // A NUL ends the value read back, as in the caller's buffer.
    EXPECT_EQ(ini.ReadString("A", "bin", "d"), "");
    // The key exists, so the result is the empty text before the NUL and not the default "d".
    EXPECT_EQ(ini.ReadString("B", "k", "d"), "");
}

TEST_F(IniFileTest, ANulDoesNotHideTheLinesAfterIt) {
    // The NUL is the very first byte. Code that treats the file as one C string would see an empty
    // file and return the default.
    Write("\0[Other]\r\n[Zorvane Window]\r\nLeft=7\r\n"s);
    EXPECT_EQ(TIniFile(Path).ReadInteger("Zorvane Window", "Left", 0), 7);
}

struct WideCase {
    const char* Name;
    std::string Bytes;
};

class WideText : public IniFileTest, public ::testing::WithParamInterface<WideCase> {};

// Text in UTF-16 or UTF-32 cannot take our single-byte lines: it is refused
// whole, never rewritten, and reads as holding nothing.
TEST_P(WideText, IsRefusedAndKept) {
    const std::string bytes = GetParam().Bytes;
    Write(bytes);
    TIniFile ini(Path);
    // The refusal comes at EndUpdate, where the file's bytes are judged, and drops the whole
    // update.
    EXPECT_EQ(Refusal([&] { WriteBothSections(ini, "/x"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("Other"); }), "Unable to write to " + Path);
    EXPECT_EQ(Read(), bytes);
    // The decoded text of several cases does hold k=v under [Other]. The default comes back
    // because wide text is not decoded at all.
    EXPECT_EQ(ini.ReadString("Other", "k", "default"), "default");
    // The lock file is there because the refusal depends on what the file holds. No temporary file
    // is left beside it.
    EXPECT_EQ(Entries(), Names({"KelmidApps.ini", "KelmidApps.ini.lock"}));
}

// Puts a zero byte after each character, so "k" becomes 6B 00. This is right for ASCII input only.
std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += std::string(1, c) + std::string(1, '\0');
    return out;
}

// The same with the zero byte first: "k" becomes 00 6B.
std::string Utf16Be(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += std::string(1, '\0') + std::string(1, c);
    return out;
}

// Wide text must be recognised with a byte order mark and without one. The cases without a mark
// can be told by their pattern of zero bytes alone, which is also what sets them apart from the
// plain runs of NULs that ForeignBytes accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideText,
    ::testing::Values(WideCase{"Utf16LeWithMark", "\xFF\xFE" + Utf16Le("[Other]\r\nk=v\r\n")},
                      WideCase{"Utf16BeWithMark", "\xFE\xFF" + Utf16Be("[Other]\r\nk=v\r\n")},
                      WideCase{"Utf16LeWithoutMark", Utf16Le("[Other]\r\nk=v\r\n")},
                      WideCase{"Utf16BeWithoutMark", Utf16Be("[Other]\r\nk=v\r\n")},
                      // Past the first lines a narrow ending changes nothing.
                      WideCase{"Utf16LeThenNarrowLines", Utf16Le("[Other]\r\nk=" + std::string(300, 'v') + "\r\n") +
                                                             "[Zorvane Window]\r\nLeft=1\r\n"},
                      WideCase{"Utf32Le", "\xFF\xFE\0\0[\0\0\0]\0\0\0"s},
                      WideCase{"Utf32BeWithMark", "\0\0\xFE\xFF\0\0\0[\0\0\0]"s},
                      WideCase{"Utf32LeWithoutMark", "[\0\0\0O\0\0\0]\0\0\0\r\0\0\0\n\0\0\0"s}),
    [](const ::testing::TestParamInfo<WideCase>& param) { return std::string(param.param.Name); });

// A file of ours shortened by our own write can hold a quarter of NUL bytes
// and more, when another program keeps a NUL-filled value: it is still
// single-byte text, read and written as before.
TEST_F(IniFileTest, ANulFilledValueOfAnotherProgramNeverLocksUsOut) {
    // The sizes are chosen around a quarter. With the long folder the file has 456 bytes, and 4
    // times its 110 NULs is 440, just below that. After the write it has 157 bytes, far below 440.
    const std::string other = "[Other]\r\nblob=" + std::string(110, '\0') + "\r\n";
    Write("[Zorvane Last]\r\nSaveFolder=/" + std::string(300, 'a') + "\r\n" + other);
    TIniFile ini(Path);
    ini.WriteString("Zorvane Last", "SaveFolder", "/b");
    const std::string shortened = Read();
    // Guards the test's own premise: if the texts are changed so that NULs no longer make up more
    // than a quarter, the rest would prove nothing.
    ASSERT_GT(std::count(shortened.begin(), shortened.end(), '\0') * 4, static_cast<long>(shortened.size()));
    EXPECT_EQ(ini.ReadString("Zorvane Last", "SaveFolder", ""), "/b");
    ini.WriteString("Zorvane Last", "SaveMask", "*.txt");
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nSaveFolder=/b\r\nSaveMask=*.txt\r\n" + other);
}

// Erasing our section at the top would bring up another program's lines
// that read as UTF-16, and the file written so would read as holding
// nothing from then on: the erase is refused and the file stays readable.
TEST_F(IniFileTest, AnEraseThatWouldLeaveWideTextIsRefused) {
    const std::string bytes = "[Zorvane Window]\r\nLeft=1\r\nTop=2\r\nWidth=300\r\nHeight=200\r\n" + Utf16Le("[O]\r\nk=v\r\n");
    Write(bytes);
    TIniFile ini(Path);
    // With our narrow lines in front the file still reads as single-byte text. The refusal that
    // follows is thus due to what the erase would leave, not to the file as it stands.
    ASSERT_EQ(ini.ReadInteger("Zorvane Window", "Left", 0), 1);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("Zorvane Window"); }), "Unable to write to " + Path);
    EXPECT_EQ(Read(), bytes);
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Top", 0), 2);
}

// --- one replace per step ------------------------------------------------------

TEST_F(IniFileTest, AnUpdateIsOneReplaceMadeAtItsEnd) {
    // The inode number tells how the file was changed: a replace puts a new file under the name,
    // while leaving the file alone keeps the number.
    Write("[Other]\r\nk=v\r\n");
    TIniFile ini(Path);
    struct stat before {};
    ASSERT_EQ(::stat(Path.c_str(), &before), 0);
    ini.BeginUpdate();
    ini.WriteString("S", "a", "1");
    ini.EraseSection("Other");
    ini.WriteInteger("S", "b", 2);
    EXPECT_EQ(Read(), "[Other]\r\nk=v\r\n") << "nothing is written before the update ends";
    // Reads during an update show the file, not the changes still waiting.
    EXPECT_EQ(ini.ReadString("S", "a", "none"), "none");
    ini.EndUpdate();
    EXPECT_EQ(Read(), "[S]\r\na=1\r\nb=2\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(Path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);

    // An update that changes nothing leaves the file alone.
    ini.BeginUpdate();
    // Erasing the section and writing the same keys in the same order gives the same bytes. The
    // final result is compared with the file, so no replace takes place although changes were made
    // along the way.
    ini.EraseSection("S");
    ini.WriteString("S", "a", "1");
    ini.WriteString("S", "b", "2");
    ini.EndUpdate();
    struct stat same {};
    ASSERT_EQ(::stat(Path.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, after.st_ino);
}

// A value that cannot stand on one line is left out; the update's other
// writes are all made, and then the refusal is raised.
TEST_F(IniFileTest, AnUpdateWritesEveryKeyButTheRefusedOneThenRefuses) {
    Write("[Zorvane Last]\r\nSaveFolder=/old\r\nRestoreFolder=/old\r\n");
    TIniFile ini(Path);
    ini.BeginUpdate();
    ini.EraseSection("Zorvane Last");
    ini.WriteString("Zorvane Last", "SaveFolder", "/a");
    // Inside an update the refused value does not throw here; EndUpdate raises the refusal after
    // the other writes are done.
    ini.WriteString("Zorvane Last", "RestoreFolder", "/line\nfeed");
    ini.WriteString("Zorvane Last", "RestoreMask", "*.txt");
    // A NUL is refused like a line break, because a reader would get the value cut off at it.
    ini.WriteString("Zorvane Last", "RestoreFrom", "/nul\0"s);
    ini.WriteString("Zorvane Last", "SaveMask", "*.*");
    EXPECT_EQ(Refusal([&] { ini.EndUpdate(); }), "Unable to write to " + Path);
    // Both refused keys are missing. The old RestoreFolder is gone as well, because the erase of
    // the section came first and was carried out.
    EXPECT_EQ(Read(), "[Zorvane Last]\r\nSaveFolder=/a\r\nRestoreMask=*.txt\r\nSaveMask=*.*\r\n");
    // The update is over: the next write is made at once.
    ini.WriteString("Zorvane Last", "RestoreFolder", "/b");
    EXPECT_EQ(ini.ReadString("Zorvane Last", "RestoreFolder", ""), "/b");
}

// --- refusals that hold for root as well --------------------------------------------

TEST_F(IniFileTest, ReadOnlyFileIsRefusedEvenForRoot) {
    // Permission bits do not stop root from opening a file, so the refusal has to come from
    // looking at the mode and not from a failed open.
    for (const unsigned mode : {0444u, 0400u, 0000u}) {
        Write("[S]\r\nk=old\r\n");
        testutil::Chmod(Path, mode);
        TIniFile ini(Path);
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path) << mode;
        EXPECT_EQ(Refusal([&] { ini.EraseSection("S"); }), "Unable to write to " + Path) << mode;
        // Even a write that would change nothing.
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "old"); }), "Unable to write to " + Path) << mode;
        // Makes the file readable for the check and writable for the next round's Write; without
        // root, mode 0000 would block both.
        testutil::Chmod(Path, 0644);
        EXPECT_EQ(Read(), "[S]\r\nk=old\r\n") << mode;
    }
}

struct NodeCase {
    const char* Name;
    std::function<void(const std::string& path)> Make;
};

class NotARegularFile : public IniFileTest, public ::testing::WithParamInterface<NodeCase> {};

// Anything but a regular file reads as empty without waiting and is never
// written, removed or replaced.
TEST_P(NotARegularFile, ReadsAsEmptyAndIsRefused) {
    GetParam().Make(Path);
    struct stat before {};
    // An assertion that fails inside Make leaves only that function, so this check also catches a
    // node that was not made. lstat looks at the entry itself, so for a link it records the link
    // and not its target.
    ASSERT_EQ(::lstat(Path.c_str(), &before), 0);
    TIniFile ini(Path);
    // Each kind would trap a plain read in its own way: opening a FIFO waits for a writer, and
    // /dev/zero has no end. Returning at all is part of what is tested.
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("Zorvane Window", "Left", 192), 192);
    EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { WriteBothSections(ini, "/x"); }), "Unable to write to " + Path);
    EXPECT_EQ(Refusal([&] { ini.EraseSection("S"); }), "Unable to write to " + Path);
    struct stat after {};
    ASSERT_EQ(::lstat(Path.c_str(), &after), 0);
    // The same inode and the same type show that no regular file was renamed over the node or
    // link.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// A link to a memory device: a node of the test's own where the process may
// make one (root), so a fault can never touch the machine's /dev; else the
// machine's, which only root could harm.
void LinkToDevice(const std::string& link, unsigned minor, const char* machineNode) {
    const std::string node = link + ".node";
    // Making a character device needs privilege. When mknod fails, the link goes to the machine's
    // node instead, which machineNode must name to match minor.
    const bool own = ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0;
    fs::create_symlink(own ? node : std::string(machineNode), link);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, NotARegularFile,
    ::testing::Values(
        NodeCase{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        NodeCase{"LinkToDevNull", [](const std::string& p) { LinkToDevice(p, 3, "/dev/null"); }},
        NodeCase{"LinkToDevZero", [](const std::string& p) { LinkToDevice(p, 5, "/dev/zero"); }},
        NodeCase{"Socket",
                 [](const std::string& p) {
                     const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     ASSERT_LT(p.size(), sizeof address.sun_path);
                     // Copies the terminating NUL too, for which the assertion above has made
                     // room. The bind below creates the node, and it remains after the close.
                     std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
                     ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                     ::close(s);
                 }}),
    [](const ::testing::TestParamInfo<NodeCase>& param) { return std::string(param.param.Name); });

// --- a folder that takes no new file ----------------------------------------------

// Makes a folder refuse new entries for the scope, root included: the
// immutable flag for root, the write permission for anyone else.
class NoNewFiles {
public:
    // Sets up the refusal and records in FDone whether it worked. On a file system without the
    // immutable flag FDone stays false, and the test using the guard skips itself.
    explicit NoNewFiles(std::string folder) : FFolder(std::move(folder)) {
        if (!testutil::IsRoot()) {
            testutil::Chmod(FFolder, 0555);
            FDone = true;
            return;
        }
        const int fd = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The flags were read first and one bit is added, so the folder's other flags are
            // written back unchanged.
            flags |= FS_IMMUTABLE_FL;
            FDone = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    // Undoes the constructor's change, and only if it took effect. Without this the temporary
    // folder could not be emptied afterwards: not even root can remove entries from an immutable
    // folder.
    ~NoNewFiles() {
        if (!FDone) return;
        if (!testutil::IsRoot()) {
            ::chmod(FFolder.c_str(), 0755);
            return;
        }
        const int fd = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    bool Done() const { return FDone; }

private:
    std::string FFolder;
    bool FDone = false;
};

TEST_F(IniFileTest, WhereTheFolderTakesNoNewFileTheFileIsRewrittenInPlace) {
    const std::string others = "[Other]\r\nk=\0v\r\n"s;
    Write(others + "[Zorvane Last]\r\nSaveMask=*.txt\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(Path.c_str(), &before), 0);
    {
        // Lives in its own block so the folder accepts changes again before the final checks and
        // the fixture's cleanup.
        NoNewFiles guard(Dir.Path());
        if (!guard.Done()) GTEST_SKIP() << "the temporary folder's file system has no immutable flag";
        // Proves that the guard works before anything is concluded from it; otherwise the writes
        // below could pass by way of an ordinary replace.
        ASSERT_LT(::open((Dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), 0) << "the folder takes new files";
        TIniFile ini(Path);
        WriteBothSections(ini, "/a longer folder than before");
        EXPECT_EQ(Read(), others + "[Zorvane Window]\r\nLeft=150\r\nTop=120\r\n\r\n[Zorvane Last]\r\n"
                                   "SaveFolder=/a longer folder than before\r\nSaveMask=*.*\r\n");
        // Shorter again: the file is cut to its new length.
        ini.BeginUpdate();
        ini.EraseSection("Zorvane Window");
        ini.EraseSection("Zorvane Last");
        ini.EndUpdate();
        // If the file were not cut after the shorter text was written, the tail of the longer one
        // would still follow it.
        EXPECT_EQ(Read(), others);
        // A read-only file stays refused.
        testutil::Chmod(Path, 0444);
        EXPECT_EQ(Refusal([&] { ini.WriteString("S", "k", "v"); }), "Unable to write to " + Path);
        testutil::Chmod(Path, 0644);
    }
    struct stat after {};
    ASSERT_EQ(::stat(Path.c_str(), &after), 0);
    // An unchanged inode shows that the file was rewritten and not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // There is no lock file either: the folder could not take one, and the writes went ahead
    // without it.
    EXPECT_EQ(Entries(), Names({"KelmidApps.ini"}));
}

// A small file system of its own, mounted for the test and gone after it.
class TinyTmpfs {
public:
    TinyTmpfs(const std::string& folder, const char* options) : FFolder(folder) {
        ::mkdir(FFolder.c_str(), 0755);
        // Mounting needs privilege; FMounted records whether it worked, so the test can skip and
        // the destructor unmounts nothing that is not ours.
        FMounted = ::mount("tmpfs", FFolder.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TinyTmpfs() {
        // A lazy unmount detaches the folder at once even if a descriptor in it is still open, so
        // the fixture can remove the folder.
        if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }

private:
    std::string FFolder;
    bool FMounted = false;
};

// Fills the file system at folder to its last byte.
void Fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Whole blocks go first for speed, until no more fit; the single bytes after them use up any
    // space smaller than a block.
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

// The file system is full and has no inode left for a temporary file: the
// rewrite in place fails before it changes a byte, and once space is free
// again it succeeds.
TEST_F(IniFileTest, AFullDiskLeavesTheFileWholeOnTheRewriteInPlace) {
    const std::string folder = Dir / "tiny";
    // The three inodes go to the mount's own root folder, the settings file and the filler, which
    // leaves none for a lock or temporary file. The settings file has to be written before the
    // filler takes the remaining space.
    TinyTmpfs fs(folder, "size=64k,nr_inodes=3");
    if (!fs.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root in a namespace that may mount)";
    const std::string path = folder + "/KelmidApps.ini";
    const std::string old = "[Other]\r\nk=v\r\n[Zorvane Last]\r\nSaveMask=*.txt\r\n";
    testutil::WriteFile(path, old);
    Fill(folder + "/filler");
    // Confirms that no new file can be made, so the write below has no way but the rewrite in
    // place.
    ASSERT_LT(::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), 0);

    // Keys enough to need more than the page the file has now.
    const auto writeMany = [&](TIniFile& ini) {
        ini.BeginUpdate();
        // Eight values of 2000 bytes make over 16000 bytes, while the short file now occupies one
        // page. The rewrite must obtain more space, and on the full file system it cannot.
        for (int i = 0; i < 8; ++i) ini.WriteString("Zorvane Last", "Key" + std::to_string(i), std::string(2000, 'x'));
        ini.EndUpdate();
    };
    TIniFile ini(path);
    EXPECT_EQ(Refusal([&] { writeMany(ini); }), "Unable to write to " + path);
    EXPECT_EQ(testutil::ReadFile(path), old);

    // Emptying the filler frees its space but not its inode. A temporary file is still impossible,
    // so the write that now succeeds is again the one in place.
    ASSERT_EQ(::truncate((folder + "/filler").c_str(), 0), 0);
    writeMany(ini);
    EXPECT_EQ(ini.ReadString("Zorvane Last", "Key7", ""), std::string(2000, 'x'));
    EXPECT_EQ(ini.ReadString("Zorvane Last", "SaveMask", ""), "*.txt");
    EXPECT_EQ(ini.ReadString("Other", "k", ""), "v");
    EXPECT_EQ(EntriesOf(folder), Names({"KelmidApps.ini", "filler"}));
}

// --- concurrency and kills ---------------------------------------------------------

// Runs body in a child process, which ends with 0 when it returns and 1
// when it throws.
pid_t Spawn(const std::function<void()>& body) {
    // The child inherits the test's state, but no exception leaves it and it ends with _exit. It
    // therefore does not go on to run the rest of the test or clean up the parent's folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    return pid;
}

// Waits for one child and gives its exit code, or -1 when a signal ended it. The wait also reaps
// the process, so the kill test calls it even though it ignores the result.
int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two programs writing their own keys at the same time lose none of them.
TEST_F(IniFileTest, TwoWritersAtOnceLoseNothing) {
    Write("[Shared]\r\nkeep=1\r\n");
    constexpr int Rounds = 60;
    const auto writer = [&](const std::string& name) {
        // The name is captured by value because the inner function is called after writer has
        // returned; Path is taken by reference from the fixture.
        return [&, name] {
            TIniFile ini(Path);
            for (int i = 0; i < Rounds; ++i) {
                ini.BeginUpdate();
                ini.WriteInteger(name, "k" + std::to_string(i), i);
                ini.WriteInteger(name, "last", i);
                // Both writers change the section [Shared]. If one could read the file and replace
                // it while the other was between its own read and replace, one of the two updates
                // would be lost.
                ini.WriteInteger("Shared", name, i);
                ini.EndUpdate();
            }
        };
    };
    const pid_t a = Spawn(writer("A"));
    const pid_t b = Spawn(writer("B"));
    ASSERT_EQ(ExitCode(a), 0);
    ASSERT_EQ(ExitCode(b), 0);
    TIniFile ini(Path);
    for (const std::string name : {"A", "B"}) {
        // Looks for the key of each round from 0 to 59, not just the last: an update lost midway
        // would leave a gap that later rounds do not fill.
        for (int i = 0; i < Rounds; ++i) EXPECT_EQ(ini.ReadInteger(name, "k" + std::to_string(i), -1), i) << name << i;
        EXPECT_EQ(ini.ReadInteger(name, "last", -1), Rounds - 1);
        EXPECT_EQ(ini.ReadInteger("Shared", name, -1), Rounds - 1);
    }
    EXPECT_EQ(ini.ReadInteger("Shared", "keep", -1), 1);
    EXPECT_EQ(Entries(), Names({"KelmidApps.ini", "KelmidApps.ini.lock"}));
}

// A write killed at any point leaves the old file or the new one, whole;
// the next write removes the temporary file a killed one left.
TEST_F(IniFileTest, AWriteKilledAnywhereLeavesTheOldFileOrTheNewOne) {
    std::string old = "[Other]\r\nbin=\0\r\n"s;
    // Two thousand foreign lines make the write long enough for a kill to land inside it, and make
    // a half-written file easy to tell from a whole one.
    for (int i = 0; i < 2000; ++i) old += "key" + std::to_string(i) + "=some value of another program\r\n";
    const std::string ours = "\r\n[Zorvane Window]\r\nLeft=150\r\nTop=120\r\n\r\n"
                             "[Zorvane Last]\r\nSaveFolder=/new\r\nSaveMask=*.*\r\n";
    // How long one write takes here, so the kills fall all over it.
    Write(old);
    const auto start = std::chrono::steady_clock::now();
    {
        TIniFile ini(Path);
        WriteBothSections(ini, "/new");
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Confirms that old + ours is what an undisturbed write produces, since the loop below accepts
    // exactly this text as the new file.
    ASSERT_EQ(Read(), old + ours);

    std::mt19937 random(20261214);
    // Delays run from 0 to twice the measured time, but to at least 200 microseconds: a write of
    // 300 gives 0 to 600, one of 50 gives 0 to 200. Some kills can then fall before the write
    // starts and some after it ends.
    std::uniform_int_distribution<long> delay(0, std::max<long>(took.count() * 2, 200));
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 100; ++round) {
        Write(old);
        const pid_t child = Spawn([&] {
            TIniFile ini(Path);
            WriteBothSections(ini, "/new");
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        // The child must be gone before the file is read; otherwise a write still under way could
        // change it during the check.
        ExitCode(child);
        const std::string now = Read();
        ASSERT_TRUE(now == old || now == old + ours) << "round " << round << ": " << now.size() << " bytes";
        (now == old ? oldSeen : newSeen)++;
    }
    // How many rounds ended each way depends on the machine's timing, so the counts are recorded
    // for the reader and not asserted.
    RecordProperty("OldKept", oldSeen);
    RecordProperty("NewWhole", newSeen);
    // The 2 stands for the settings file and its lock file; what remains is the number of
    // temporary files that killed writes left behind.
    RecordProperty("LeftBehind", static_cast<int>(Entries().size()) - 2);
    // One ordinary write after the hundred rounds has to clear those leftovers, however many there
    // are, as the listing below checks.
    TIniFile(Path).WriteString("Zorvane Last", "SaveMask", "*.fa");
    EXPECT_EQ(Entries(), Names({"KelmidApps.ini", "KelmidApps.ini.lock"}));
}

}  // namespace
