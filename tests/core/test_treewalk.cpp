// The tree walk: its order, what it enters and skips, a folder it cannot
// list, stopping it, and the same walk whatever the number of threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "TestUtil.h"
#include "TreeWalk.h"
#include "sys/FileAttributes.h"
#include "sys/FolderScan.h"

using testutil::TempDir;

namespace {

// Every step of a walk as a line: "enter PATH", "file PATH", "leave PATH".
class TRecorder : public TTreeVisitor {
public:
    std::vector<std::string> Steps;
    std::vector<int> Errors;  // ListError of each folder entered
    // Optional. It runs after the folder's steps are recorded, and when it returns false the walk
    // ends.
    std::function<bool(TTreeFolder&)> OnEnter;

    bool Enter(TTreeFolder& folder) override {
        Steps.push_back("enter " + folder.Path);
        Errors.push_back(folder.ListError);
        // The state is checked only for a folder that was listed; tests below also enter folders
        // that are gone or swapped for a link, and those come with an error instead.
        if (folder.ListError == 0) {
            EXPECT_NE(folder.State.Attr, sys::INVALID_FILE_ATTRIBUTES) << folder.Path;
            EXPECT_TRUE(folder.State.IsDirectory()) << folder.Path;
        }
        // The top folder is called "./", yet its files are recorded bare: "A.txt", not "./A.txt".
        // Elsewhere the path already ends in a slash, so "a/" and "one" give "a/one".
        const std::string prefix = folder.Path == "./" ? "" : folder.Path;
        for (const TTreeFile& f : folder.Files) Steps.push_back("file " + prefix + f.Name);
        return OnEnter ? OnEnter(folder) : true;
    }
    bool Leave(const TTreeFolder& folder) override {
        Steps.push_back("leave " + folder.Path);
        return true;
    }
};

class TreeWalkTest : public ::testing::Test {
protected:
    // TreeWalkHelpers is global and some tests change it. Without this, a test that sets it to 0
    // would leave the later ones running without helpers.
    void TearDown() override { TreeWalkHelpers = FHelpers; }

    // Makes one level, so a parent has to be made before its child: "a" before "a/z".
    void Folder(const std::string& path) { ASSERT_EQ(::mkdir((Dir / path).c_str(), 0755), 0) << path; }
    void File(const std::string& path) { testutil::WriteFile(Dir / path, ""); }
    void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), (Dir / path).c_str()), 0) << path;
    }

    TempDir Dir;

private:
    // Read while the fixture is constructed, before the test body can change the global.
    size_t FHelpers = TreeWalkHelpers;
};

using Steps = std::vector<std::string>;

}  // namespace

// The names are created out of order, so the expected order has to come from the walk. Case is
// ignored: "b" comes before "B2", where plain byte order would put "B2" first. The mask "*.*" also
// takes names without a dot, such as "one" and "deep".
TEST_F(TreeWalkTest, AFoldersFilesInNameOrderThenItsSubfoldersDepthFirstEachLeftAfterWhatItHolds) {
    Folder("b");
    Folder("B2");
    Folder("a");
    Folder("a/z");
    File("c.txt");
    File("A.txt");
    File("b.txt");
    File("a/z/deep");
    File("a/one");
    File("B2/x");

    TRecorder walk;
    const TTreeWalkStats stats = WalkTree(Dir.Path(), "*.*", walk);
    EXPECT_EQ(walk.Steps, (Steps{"enter ./", "file A.txt", "file b.txt", "file c.txt",  //
                                 "enter a/", "file a/one", "enter a/z/", "file a/z/deep", "leave a/z/", "leave a/",
                                 "enter b/", "leave b/",  //
                                 "enter B2/", "file B2/x", "leave B2/", "leave ./"}));
    // The top folder counts too: "./", "a/", "a/z/", "b/" and "B2/".
    EXPECT_EQ(stats.Folders, 5u);
    EXPECT_EQ(stats.Files, 6u);
    EXPECT_FALSE(stats.Stopped);
}

// The four links are one to a folder, one to a file, one to nothing and "sub/loop", which leads
// back to "sub" itself and would send a walk that follows links round in circles. The fifo is the
// one counted under Others.
TEST_F(TreeWalkTest, LinksAreNeverFollowedAndLinksFifosAndSocketsAreCountedAsSkipped) {
    Folder("sub");
    File("sub/real");
    Link("sub", "to-folder");
    Link("sub/real", "to-file");
    Link(".", "sub/loop");
    Link("nowhere", "dangling");
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);

    TRecorder walk;
    const TTreeWalkStats stats = WalkTree(Dir.Path(), "*", walk);
    EXPECT_EQ(walk.Steps, (Steps{"enter ./", "enter sub/", "file sub/real", "leave sub/", "leave ./"}));
    EXPECT_EQ(stats.Links, 4u);
    EXPECT_EQ(stats.Others, 1u);
}

// The mask is for files alone: "docs" does not match it and is entered, while "docs.txt" matches
// it and still gives no file step. The upper-case "*.TXT" finds "a.txt", so case does not matter.
TEST_F(TreeWalkTest, TheMaskTakesFileNamesInEveryFolderAndEveryFolderIsWalked) {
    Folder("docs");
    Folder("docs.txt");
    File("a.txt");
    File("a.md");
    File("docs/b.txt");
    File("docs/b.md");
    File("docs.txt/c.md");

    TRecorder walk;
    WalkTree(Dir.Path(), "*.TXT", walk);
    EXPECT_EQ(walk.Steps, (Steps{"enter ./", "file a.txt", "enter docs/", "file docs/b.txt", "leave docs/",
                                 "enter docs.txt/", "leave docs.txt/", "leave ./"}));
}

TEST_F(TreeWalkTest, AFolderThatCannotBeListedIsHandedOnWithItsErrorAndTheWalkGoesOn) {
    // One thread, so the folder is listed only once its parent is entered.
    TreeWalkHelpers = 0;
    Folder("a");
    Folder("gone");
    Folder("z");
    File("z/last");

    TRecorder walk;
    // By the time the top folder is entered its listing already names "gone", so removing it here
    // leaves the walk with a subfolder it knows of but can no longer open.
    walk.OnEnter = [&](TTreeFolder& folder) {
        if (folder.Path == "./") {
            EXPECT_EQ(::rmdir((Dir / "gone").c_str()), 0);
        }
        return true;
    };
    WalkTree(Dir.Path(), "*", walk);
    EXPECT_EQ(walk.Steps, (Steps{"enter ./", "enter a/", "leave a/", "enter gone/", "leave gone/", "enter z/",
                                 "file z/last", "leave z/", "leave ./"}));
    // In the order of entering: "./", "a/", "gone/", "z/". The folder that failed still gets both
    // its enter and its leave step.
    EXPECT_EQ(walk.Errors, (std::vector<int>{0, 0, ENOENT, 0}));

    // A top folder that is a file.
    File("plain");
    struct TTop : TTreeVisitor {
        // Starts at 0, so finding ENOTDIR below also proves that Enter was called for a top that
        // is no folder.
        int Error = 0;
        bool Enter(TTreeFolder& folder) override {
            Error = folder.ListError;
            return true;
        }
        bool Leave(const TTreeFolder&) override { return true; }
    } plain;
    WalkTree(Dir / "plain", "*", plain);
    EXPECT_EQ(plain.Error, ENOTDIR);
}

TEST_F(TreeWalkTest, AVisitorEndsTheWalkAtOnce) {
    for (const char* f : {"a", "b", "c"}) Folder(f);
    TRecorder walk;
    // A refused Enter is the last call of the walk: "b/" and the still open "./" get no leave
    // step, and "c/" is never reached.
    walk.OnEnter = [](TTreeFolder& folder) { return folder.Path != "b/"; };
    const TTreeWalkStats stats = WalkTree(Dir.Path(), "*", walk);
    EXPECT_EQ(walk.Steps, (Steps{"enter ./", "enter a/", "leave a/", "enter b/"}));
    EXPECT_TRUE(stats.Stopped);
}

TEST_F(TreeWalkTest, TheSameWalkWithOneThreadOrManyOnARandomTree) {
    // The fixed seed makes the same tree on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> folders{""};
    for (int i = 0; i < 120; ++i) {
        const std::string parent = folders[random() % folders.size()];
        const std::string path = parent + "d" + std::to_string(random() % 1000) + "/";
        // The same name may be drawn twice under one parent. The second mkdir then fails, and the
        // path is not added again, which keeps the count below right.
        if (::mkdir((Dir / path).c_str(), 0755) == 0) folders.push_back(path);
    }
    for (int i = 0; i < 2000; ++i) File(folders[random() % folders.size()] + "f" + std::to_string(i));
    // Index 0 is the top folder, and index 1 exists because the first mkdir runs in an empty
    // folder. The word marks that folder hidden, and it must be walked all the same. The length 4
    // leaves out the closing null.
    ASSERT_EQ(::setxattr((Dir / folders[1]).c_str(), "user.DOSATTRIB", "0x12", 4, 0), 0);

    TreeWalkHelpers = 0;
    TRecorder one;
    WalkTree(Dir.Path(), "*", one);
    // One step for each file, and an enter and a leave for each folder, the top included. This
    // shows the walk with no helpers to be complete before the others are compared with it.
    EXPECT_EQ(one.Steps.size(), 2000 + 2 * folders.size());
    for (size_t helpers : {1, 3}) {
        TreeWalkHelpers = helpers;
        TRecorder many;
        WalkTree(Dir.Path(), "*", many);
        EXPECT_EQ(many.Steps, one.Steps) << helpers;
    }
}

TEST_F(TreeWalkTest, FoldersCarryTheirWordAndTime) {
    Folder("w");
    // The stored word lacks the directory bit; the state expected below has it added to the hidden
    // one.
    ASSERT_EQ(::setxattr((Dir / "w").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    testutil::SetMtime(Dir / "w", 1'100'000'000);
    struct TWords : TTreeVisitor {
        std::vector<sys::TFileState> States;
        bool Enter(TTreeFolder& folder) override {
            States.push_back(folder.State);
            return true;
        }
        bool Leave(const TTreeFolder&) override { return true; }
    } walk;
    WalkTree(Dir.Path(), "*", walk);
    // The top folder comes first and "w" second. The size is asserted before index 1 is read.
    ASSERT_EQ(walk.States.size(), 2u);
    EXPECT_EQ(walk.States[1].Attr, sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(sys::FileTimeToUnixSeconds(walk.States[1].LastWrite), 1'100'000'000);
}

namespace {

TEST_F(TreeWalkTest, AFolderSwappedForALinkAfterItsParentWasListedIsNotEntered) {
    // Outside the tree: a folder whose names must never come out of the walk.
    TempDir outside;
    testutil::WriteFile(outside / "secret-name", "");
    Folder("sub");
    File("sub/own");
    TreeWalkHelpers = 0;  // "sub" is listed only when its turn comes
    TRecorder recorder;
    recorder.OnEnter = [&](TTreeFolder& folder) {
        if (folder.Path == "./") {
            // Another user's step between the parent's listing and the walk entering "sub".
            EXPECT_EQ(::rename((Dir / "sub").c_str(), (Dir / "moved").c_str()), 0);
            EXPECT_EQ(::symlink(outside.Path().c_str(), (Dir / "sub").c_str()), 0);
        }
        return true;
    };
    WalkTree(Dir.Path(), "*", recorder);
    // Neither "secret-name" from behind the link nor "own" from the moved folder shows up. "moved"
    // is not entered either, as the top folder was listed before that name existed.
    EXPECT_EQ(recorder.Steps, (std::vector<std::string>{"enter ./", "enter sub/", "leave sub/", "leave ./"}));
    EXPECT_EQ(recorder.Errors, (std::vector<int>{0, ELOOP}));
}

TEST_F(TreeWalkTest, AFolderIsReadThroughTheHandleItWasEnteredBy) {
    // "sub" moves away after its handle is taken: its files are still its own.
    Folder("sub");
    File("sub/own");
    TempDir outside;
    testutil::WriteFile(outside / "secret-name", "");
    sys::TFolderHandle top(Dir.Path());
    sys::TFolderHandle sub(top, "sub");
    ASSERT_TRUE(sub.IsValid());
    ASSERT_EQ(::rename((Dir / "sub").c_str(), (Dir / "moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), (Dir / "sub").c_str()), 0);
    sys::TFolderScan scan;
    // The scan is given the handle, not a path. The handle stays with the folder through the
    // rename, while the path "sub" now leads to the outside one.
    ASSERT_TRUE(scan.Open(sub, "*"));
    std::vector<std::string> names;
    // The dot entries are left out, so that the comparison is between real names.
    for (sys::TScanName entry; scan.Next(entry);)
        if (entry.Name != "." && entry.Name != "..") names.push_back(entry.Name);
    EXPECT_EQ(names, std::vector<std::string>{"own"});
    // And the link itself is never entered.
    sys::TFolderHandle link(top, "sub");
    EXPECT_FALSE(link.IsValid());
    EXPECT_EQ(link.Error(), ELOOP);
}

}  // namespace
