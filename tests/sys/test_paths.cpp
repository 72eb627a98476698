// Path helpers, existence checks, the last-error slot and error texts.
#include "sys/SysUtils.h"

#include "TestUtil.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace sys;

// Changes the current folder for the scope.
class ScopedCurrentFolder {
public:
    // The old folder is read before the change, since it cannot be had afterwards. ADD_FAILURE
    // records the failure and goes on; the ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit ScopedCurrentFolder(const std::string& folder) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) FOld = buffer;
        if (::chdir(folder.c_str()) != 0) ADD_FAILURE() << "chdir " << folder;
    }
    // Runs before the destructor of a TempDir declared earlier in the same scope, so the process
    // has left the folder by the time the TempDir goes.
    ~ScopedCurrentFolder() {
        if (!FOld.empty() && ::chdir(FOld.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }

private:
    // Stays empty when getcwd fails, and the destructor then leaves the current folder as it is.
    std::string FOld;
};

TEST(PathDelimiter, EndsWithPathDelimiter) {
    EXPECT_FALSE(EndsWithPathDelimiter(""));
    EXPECT_TRUE(EndsWithPathDelimiter("/"));
    EXPECT_TRUE(EndsWithPathDelimiter("/a/b/"));
    EXPECT_FALSE(EndsWithPathDelimiter("/a/b"));
    // A backslash is an ordinary character in a name here, so "a" followed by one is not a folder
    // path.
    EXPECT_FALSE(EndsWithPathDelimiter("a\\"));
    // A multibyte character ahead of the delimiter changes nothing.
    EXPECT_TRUE(EndsWithPathDelimiter("/f\xC3\xBC/"));
    // The last byte, 0xBC, is the second half of a two-byte UTF-8 character. Bytes of such
    // characters are 0x80 or above, so none can be taken for '/' (0x2F).
    EXPECT_FALSE(EndsWithPathDelimiter("/f\xC3\xBC"));
}

struct TJoinCase {
    const char* Folder;
    const char* Name;
    const char* Expected;
};

class JoinPathTest : public testing::TestWithParam<TJoinCase> {};

TEST_P(JoinPathTest, Joins) {
    const auto& c = GetParam();
    EXPECT_EQ(JoinPath(c.Folder, c.Name), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest,
                         testing::Values(TJoinCase{"", "x", "/x"},                  //
                                         TJoinCase{"/", "x", "/x"},                 //
                                         TJoinCase{"/home/u", "a.txt", "/home/u/a.txt"},
                                         TJoinCase{"/home/u/", "a.txt", "/home/u/a.txt"},
                                         TJoinCase{"rel", "a", "rel/a"},            //
                                         TJoinCase{"/a", "", "/a/"},                //
                                         TJoinCase{"/a", "sub/*.txt", "/a/sub/*.txt"},
                                         TJoinCase{"/a//", "b", "/a//b"}));

// A second call changes nothing: "/a" becomes "/a/", and "/a/" stays as it is.
TEST(PathDelimiter, IncludeTrailingPathDelimiter) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

// The cut lies just after the last '/', which stays with the folder. Folder and name put together
// therefore give the path back: "a/b/c" splits into "a/b/" and "c", while "b.txt" has no folder
// part at all.
TEST(PathParts, ExtractFilePathAndName) {
    struct {
        const char* Path;
        const char* Folder;
        const char* Name;
    } cases[] = {
        {"/a/b.txt", "/a/", "b.txt"}, {"b.txt", "", "b.txt"}, {"/a/", "/a/", ""},
        {"/", "/", ""},               {"", "", ""},           {"a/b/c", "a/b/", "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.Path), c.Folder) << c.Path;
        EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
    }
}

struct TExpandCase {
    const char* Input;
    const char* Expected;  // "~" stands for the current folder
};

class ExpandFileNameTest : public testing::TestWithParam<TExpandCase> {};

// The relative rows need a known current folder, so each run enters a new temporary one. Its path
// must be spelled as the system reports the current folder, without links or a closing '/', or the
// "~" rows would not match.
TEST_P(ExpandFileNameTest, ResolvesTextually) {
    testutil::TempDir dir;
    // Declared after dir, so that the old folder is current again before dir is destroyed.
    ScopedCurrentFolder cwd(dir.Path());
    std::string expected = GetParam().Expected;
    // Only the leading "~" is replaced: "~/x.txt" becomes the folder's path and "/x.txt", and for
    // "~" alone substr(1) is empty, which leaves just the path.
    if (!expected.empty() && expected[0] == '~') expected = dir.Path() + expected.substr(1);
    EXPECT_EQ(ExpandFileName(GetParam().Input), expected);
}

// The paths need not exist, as the work is done on the text. A ".." at the root stays there, so
// "/../../x" gives "/x", and only whole parts "." and ".." count: "..b", "c.." and ".hidden" are
// plain names. A closing '/' is dropped except for the root itself.
INSTANTIATE_TEST_SUITE_P(Cases, ExpandFileNameTest,
                         testing::Values(TExpandCase{"/", "/"},                     //
                                         TExpandCase{"/a/b", "/a/b"},               //
                                         TExpandCase{"/a/b/", "/a/b"},              //
                                         TExpandCase{"//a///b//", "/a/b"},          //
                                         TExpandCase{"/a/./b/.", "/a/b"},           //
                                         TExpandCase{"/a/../b", "/b"},              //
                                         TExpandCase{"/a/b/../..", "/"},            //
                                         TExpandCase{"/../../x", "/x"},             //
                                         TExpandCase{"/a/..b/c..", "/a/..b/c.."},   //
                                         TExpandCase{"/a/.hidden", "/a/.hidden"},   //
                                         TExpandCase{"x.txt", "~/x.txt"},           //
                                         TExpandCase{"./x", "~/x"},                 //
                                         TExpandCase{"sub/../y", "~/y"},            //
                                         TExpandCase{"", "~"},                      //
                                         TExpandCase{".", "~"}));

// link points to real/inner, so the two ways of reading ".." give different folders: by text
// link/.. is dir, by following the link it would be real.
TEST(ExpandFileName, DotDotLeavesTheCurrentFolderWithoutLookingAtLinks) {
    testutil::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "real/inner").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real/inner").c_str(), (dir / "link").c_str()), 0);
    // Textually link/.. is the folder holding the link, not real/.
    EXPECT_EQ(ExpandFileName(dir / "link/.."), dir.Path());
    // After this the system reports real/inner as the current folder, not link, and ".." from
    // there is real.
    ScopedCurrentFolder cwd(dir / "link");
    // The current folder itself comes from the system, links resolved.
    EXPECT_EQ(ExpandFileName(".."), dir / "real");
}

TEST(Existence, FilesAndFolders) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "f", "x");
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    // A relative link target is looked up from the folder that holds the link, so "f" means dir/f
    // whatever the current folder is.
    ASSERT_EQ(::symlink("f", (dir / "lf").c_str()), 0);
    ASSERT_EQ(::symlink("d", (dir / "ld").c_str()), 0);
    // symlink does not check its target, so this succeeds. Both checks follow links and find
    // nothing behind this one.
    ASSERT_EQ(::symlink("nothing", (dir / "dangling").c_str()), 0);

    struct {
        std::string Path;
        bool File;
        bool Folder;
    } cases[] = {
        {dir / "f", true, false},         {dir / "d", false, true},   {dir / "lf", true, false},
        {dir / "ld", false, true},        {dir / "dangling", false, false},
        {dir / "missing", false, false},  {dir.Path() + "/", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.Path), c.File) << c.Path;
        EXPECT_EQ(DirectoryExists(c.Path), c.Folder) << c.Path;
    }
}

// The name must be absolute to stay valid after a change of the current folder. Equal inode
// numbers show that it leads to the file that /proc/self/exe, followed by stat, stands for.
TEST(ProgramFileName, NamesThisRunningFile) {
    const std::string name = ProgramFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0], '/');
    EXPECT_TRUE(FileExists(name));
    // The word struct is needed, because stat also names the function called below.
    struct stat a {}, b {};
    ASSERT_EQ(::stat(name.c_str(), &a), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
}

// The other thread reads its slot before writing to it: 0 shows that a new thread starts without
// an error and does not inherit ENOENT. Its EACCES must then not show up in this thread.
TEST(LastError, IsPerThread) {
    SetLastError(ENOENT);
    // -1 is neither the expected 0 nor ENOENT, so a thread that never stored its reading would be
    // noticed.
    int seenByOther = -1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(EACCES);
    });
    // Joining comes before the checks, as it orders the thread's write to seenByOther ahead of the
    // read here.
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(GetLastError(), ENOENT);
}

TEST(SysErrorMessage, KnownTexts) {
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
    EXPECT_EQ(SysErrorMessage(EACCES), "Permission denied");
    EXPECT_EQ(SysErrorMessage(ERROR_SHARING_VIOLATION),
              "The process cannot access the file because it is being used by another process");
    // A number without a text of its own still gives a message, with the number in it.
    EXPECT_EQ(SysErrorMessage(987654), "Unknown error 987654");
}

TEST(SysErrorMessage, NeverEndsInStopBlankOrControl) {
    for (int code = 0; code < 200; ++code) {
        const std::string text = SysErrorMessage(code);
        // Fatal on purpose: back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        const char last = text.back();
        EXPECT_NE(last, '.') << code;
        // Plain char may be signed, and a last byte of 0x80 or above would then be negative and
        // wrongly compare below the blank.
        EXPECT_GT(static_cast<unsigned char>(last), ' ') << code;
    }
}

}  // namespace
