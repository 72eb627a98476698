// The folder listing both programs share: what it lists and skips, the
// order of the rows, the failure that ends it, stopping it, and reading the
// properties of a folder's files through one handle.
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileProps.h"
#include "FolderListing.h"
#include "TestUtil.h"
#include "sys/Collation.h"
#include "sys/DateTime.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"

using testutil::ErrorOf;
using testutil::TempDir;

namespace {

using Names = std::vector<std::string>;

// An even number of seconds, so the two-second step of an age loses nothing: 2004-11-09 16:33:20
// in the zone of the fixture.
constexpr int64_t kTime = 1'100'000'000;     // 2004, in the DOS range
// Day 400 after the epoch is 1971-02-05, at midnight UTC and 5:00:00 am in the zone of the
// fixture.
constexpr int64_t kTooOld = 86400 * 400;     // 1971, before the DOS range

// The helpers that use ASSERT return void because gtest requires it. A failed ASSERT leaves the
// helper alone, and the test body that called it goes on.
class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override { sys::FormatSettings() = sys::TFormatSettings{}; }
    void TearDown() override { sys::FormatSettings() = sys::TFormatSettings{}; }

    // Many files at once, last written now.
    void Files(const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            // O_EXCL turns a name that already exists into a failure, so the count asked for is
            // the count created. The prefix may carry a subfolder, as in "sub/f", which has to
            // exist by then.
            const int fd = ::open((Dir / (prefix + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    std::string File(const std::string& name, int64_t mtime = kTime) {
        const std::string path = testutil::WriteFile(Dir / name, "");
        // Set after the write, which would otherwise leave the current time. The path is returned
        // so that a call can be wrapped, as in Chmod(File("c"), 0444).
        testutil::SetMtime(path, mtime);
        return path;
    }
    // The target is stored as given and resolved from the folder of the link when it is followed,
    // so "plain.txt" means the one in Dir, and a target may be missing or come later.
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (Dir / name).c_str()), 0) << name;
    }
    // Writes the stored attribute word directly, as text such as "0x24", so the listing is tested
    // against words that SetAttr had no part in.
    void Store(const std::string& name, const std::string& word) {
        ASSERT_EQ(::setxattr((Dir / name).c_str(), "user.DOSATTRIB", word.data(), word.size(), 0), 0) << name;
    }

    testutil::ScopedTimeZone Zone{"XST-5"};
    TempDir Dir;
};

Names NamesOf(const std::vector<TListedFile>& files) {
    Names names;
    for (const TListedFile& f : files) names.push_back(f.Name);
    return names;
}

// The message of the listing's error, or "<no error>".
std::string ListingError(const std::string& folder, const std::string& mask, std::vector<TListedFile>& files) {
    // The vector belongs to the caller, so rows that ListFolder filled in before throwing can
    // still be examined.
    return ErrorOf([&] { ListFolder(folder, mask, files); });
}

// Orders by the same collation the listing is expected to use. The comparisons go row by row, so
// another order here would show up as differences in content.
void SortByName(std::vector<TListedFile>& files) {
    std::sort(files.begin(), files.end(), [](const TListedFile& a, const TListedFile& b) {
        return sys::CollationKey(a.Name) < sys::CollationKey(b.Name);
    });
}

// The listing as a walk one entry at a time: the folder's own order, the
// type of each entry by path, then the file routines by full path (in
// propsFolder, where given, as a mask with a folder part reads them).
std::vector<TListedFile> ReferenceWalk(const std::string& folder, const std::string& mask, std::string& error,
                                       const std::string& propsFolder = {}) {
    std::vector<TListedFile> files;
    error = "<no error>";
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened yields no rows and no error, which is also what ListFolder is
    // expected to do.
    if (!dir) return files;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!sys::MatchesMask(name, mask)) continue;
        struct stat st {};
        // stat follows links: a link to a file counts as a file, while dangling links and loops
        // fail and are skipped. "." and ".." are folders and drop out here too.
        if (::stat(sys::JoinPath(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Name and type come from folder, but the properties may be read elsewhere. That is how a
        // listed name can turn out to be missing or a folder.
        const std::string path = sys::JoinPath(propsFolder.empty() ? folder : propsFolder, name);
        TListedFile file;
        file.Name = name;
        try {
            // Attributes before age: when both reads would fail, the message of GetAttr is the one
            // expected.
            file.Attr = GetAttr(path);
            file.Age = GetAge(path);
        } catch (const sys::EError& failure) {
            error = failure.Message();
            // The failing entry stays as a row with its name and no values, and the walk ends.
            // Entries that readdir would return later are left out.
            files.push_back(TListedFile{name, 0, 0, false});
            break;
        }
        files.push_back(file);
    }
    ::closedir(dir);
    // Sorted after the walk, so which rows survive a failure depends on the order of readdir and
    // not on the names.
    SortByName(files);
    return files;
}

void ExpectSameFiles(const std::vector<TListedFile>& actual, const std::vector<TListedFile>& expected) {
    // Fatal on purpose: equal name lists mean equal lengths, which the indexing of expected below
    // needs.
    ASSERT_EQ(NamesOf(actual), NamesOf(expected));
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].Attr, expected[i].Attr) << actual[i].Name;
        EXPECT_EQ(actual[i].Age, expected[i].Age) << actual[i].Name;
        EXPECT_EQ(actual[i].Read, expected[i].Read) << actual[i].Name;
    }
}

}  // namespace

// --- What is listed ---------------------------------------------------------

TEST_F(FolderListingTest, ListsRegularFilesAndLinksToThemAndSkipsEveryOtherKind) {
    // Each file row gets its bits another way: the leading dot gives H, mode 0444 gives R, and the
    // stored 0x24 is 0x20 + 0x04, S and A.
    File("plain.txt");
    File(".hidden");
    testutil::Chmod(File("locked.txt"), 0444);
    File("system.txt");
    Store("system.txt", "0x24");
    ASSERT_EQ(::mkdir((Dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Dir / "socket";
    // Strictly less, because strcpy also writes the terminating zero into this fixed array.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind is what creates the entry in the folder; the socket need not listen.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Device nodes need root; CI runs as root.
    const bool device = ::mknod((Dir / "device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    Link("plain.txt", "link-to-file");
    Link("folder", "link-to-folder");
    Link("fifo", "link-to-fifo");
    Link("missing", "dangling");
    // These two point at each other and "self" at itself, so following them ends in an error
    // rather than at a file.
    Link("loop-b", "loop-a");
    Link("loop-a", "loop-b");
    Link("self", "self");

    std::vector<TListedFile> files;
    EXPECT_EQ(ListingError(Dir.Path(), "*.*", files), "<no error>");
    ::close(sock);
    EXPECT_EQ(NamesOf(files), (Names{".hidden", "link-to-file", "locked.txt", "plain.txt", "system.txt"}))
        << (device ? "with" : "without") << " a device node";
    const struct {
        const char* Name;
        const char* Code;
    } expected[] = {{".hidden", "-H-A"}, {"link-to-file", "---A"}, {"locked.txt", "--RA"},
                    {"plain.txt", "---A"}, {"system.txt", "S--A"}};
    // The name check above is not fatal, so the length is asserted before expected is indexed.
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].Read) << files[i].Name;
        EXPECT_EQ(AttrToStr(files[i].Attr), expected[i].Code) << files[i].Name;
        EXPECT_EQ(files[i].Age, GetAge(Dir / files[i].Name)) << files[i].Name;
    }
}

// Case and punctuation weigh less than letters: B.txt falls between a and c, and co-op, coop and
// Coop stay together. Digits compare one by one, so file10 comes before file9.
TEST_F(FolderListingTest, NameOrderWhateverTheFolderReturns) {
    for (const char* name : {"c.txt", "file9.txt", "B.txt", "file10.txt", "a.txt", "co-op", "coop", "Coop"}) File(name);
    std::vector<TListedFile> files;
    EXPECT_TRUE(ListFolder(Dir.Path(), "*.*", files));
    EXPECT_EQ(NamesOf(files), (Names{"a.txt", "B.txt", "c.txt", "co-op", "coop", "Coop", "file10.txt", "file9.txt"}));
}

TEST_F(FolderListingTest, MasksFoldersThatCannotBeSearchedAndEmptyMasksListWithoutError) {
    for (const char* name : {"a.txt", "b.TXT", "ab.txt", "notes", "c.fa"}) File(name);
    // "*.*" also takes "notes", which has no dot; "*.txt" takes b.TXT, so case is ignored; "?" is
    // one character, so ab.txt is out. An empty mask matches nothing. A missing folder and a path
    // that is a file give no rows and no error.
    const struct {
        std::string Folder;
        const char* Mask;
        Names Rows;
    } cases[] = {
        {Dir.Path(), "*.*", {"a.txt", "ab.txt", "b.TXT", "c.fa", "notes"}},
        {Dir.Path(), "*.txt", {"a.txt", "ab.txt", "b.TXT"}},
        {Dir.Path(), "?.txt", {"a.txt", "b.TXT"}},
        {Dir.Path() + "/", "*.fa", {"c.fa"}},
        {Dir.Path(), "none*", {}},
        {Dir.Path(), "", {}},
        {Dir / "gone", "*.*", {}},
        {Dir / "a.txt", "*.*", {}},
    };
    for (const auto& c : cases) {
        // The row put in beforehand must vanish even when nothing matches: ListFolder replaces the
        // contents and does not append.
        std::vector<TListedFile> files{TListedFile{"stale"}};
        EXPECT_EQ(ListingError(c.Folder, c.Mask, files), "<no error>") << c.Mask;
        EXPECT_EQ(NamesOf(files), c.Rows) << c.Folder << " " << c.Mask;
    }
}

// --- Failures ---------------------------------------------------------------

TEST_F(FolderListingTest, AFailureEndsTheListingWithItsEntryNameOnlyAndTheFileRoutinesMessage) {
    // Names from a subfolder, properties from the folder itself (a mask
    // with a folder part): the entry is missing there, or is a folder; the
    // attribute read fails before the age read.
    ASSERT_EQ(::mkdir((Dir / "sub").c_str(), 0755), 0);
    // With "x" missing the attribute read fails. With "x" a folder that read succeeds and the age
    // read fails, hence the different messages.
    const struct {
        const char* Case;
        std::function<void()> Make;
        std::string Message;
    } cases[] = {
        {"missing", [] {}, "Unable to get file attributes of \"" + Dir / "x" + "\"."},
        {"a folder", [this] { ASSERT_EQ(::mkdir((Dir / "x").c_str(), 0755), 0); },
         "\"" + Dir / "x" + "\" doesn't exist."},
    };
    // The mask finds this file in every case; what changes is the entry of the same name one level
    // up, where the properties are read.
    testutil::WriteFile(Dir / "sub/x", "");
    for (const auto& c : cases) {
        ::rmdir((Dir / "x").c_str());
        ::unlink((Dir / "x").c_str());
        c.Make();
        std::vector<TListedFile> files;
        // The folder part of the mask decides where names come from, yet the path in the message
        // is Dir/x and not Dir/sub/x.
        EXPECT_EQ(ListingError(Dir.Path(), "sub/*", files), c.Message) << c.Case;
        ASSERT_EQ(files.size(), 1u) << c.Case;
        EXPECT_EQ(files[0].Name, "x");
        EXPECT_FALSE(files[0].Read) << c.Case;
    }
}

TEST_F(FolderListingTest, WithFailuresToFillTheListingGoesOnPastEveryEntryThatCannotBeRead) {
    // Names from a subfolder, properties from the folder itself: entries
    // missing there fail; a file too old for an age is no failure then.
    ASSERT_EQ(::mkdir((Dir / "sub").c_str(), 0755), 0);
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "f" + std::to_string(i);
        testutil::WriteFile(Dir / ("sub/" + name), "");
        // Leaves out 7, 507 and 1007, which exist in "sub" alone and so fail when their properties
        // are read from Dir.
        if (i % 500 != 7) File(name, kTime);
    }
    testutil::WriteFile(Dir / "sub/old", "");
    File("old", kTooOld);
    std::vector<TListedFile> files;
    std::vector<TListingFailure> failures;
    // Passing a failure list changes the contract: nothing is thrown, the result is true, and
    // unreadable entries are reported and still listed. That makes 1500 + 1 rows and 3 failures.
    EXPECT_TRUE(ListFolder(Dir.Path(), "sub/*", files, {}, &failures));
    ASSERT_EQ(files.size(), 1501u);
    ASSERT_EQ(failures.size(), 3u);
    std::set<std::string> failed;
    for (const TListingFailure& f : failures) {
        failed.insert(f.Name);
        // The collected message ends with the text of the system error, which the thrown message
        // in the test above does not have.
        EXPECT_EQ(f.Message, "Unable to get file attributes of \"" + Dir / f.Name + "\". No such file or directory");
    }
    // Compared as a set, so the order in which failures are reported is left open.
    EXPECT_EQ(failed, (std::set<std::string>{"f7", "f507", "f1007"}));
    for (const TListedFile& f : files) {
        EXPECT_EQ(f.Read, failed.count(f.Name) == 0) << f.Name;
        if (f.Name == "old") {
            // "old" counts as read, because its name is not in failed. Its exact time is kept
            // while the age is 0.
            EXPECT_FALSE(f.HasAge);
            EXPECT_EQ(f.Age, 0);
            EXPECT_EQ(f.Time, (TExactTime{kTooOld, 0}));
        } else if (f.Read) {
            EXPECT_TRUE(f.HasAge);
            EXPECT_EQ(f.Time, (TExactTime{kTime, 0}));
        }
    }
}

// A file whose time an age cannot hold (before 1980 or after 2107 in local
// time, here five hours east of Greenwich) is listed as any other, with its
// exact time and age 0, whether or not the listing goes on past failures;
// the folder reader reads it so too. Its properties text is its time's.
TEST_F(FolderListingTest, ATimeOutsideTheDosRangeIsListedWithItsExactTime) {
    // 315'532'800 is 1980-01-01 00:00:00 UTC. Local midnight comes five hours earlier, hence the 5
    // * 3600, and one second less is still 1979. These two rows fix the lower edge of HasAge.
    const struct {
        const char* Name;
        TExactTime Time;
        bool HasAge;
    } cases[] = {
        {"1971.txt", {kTooOld, 123456789}, false},
        {"1979.txt", {315'532'800 - 5 * 3600 - 1, 0}, false},  // 1979-12-31 23:59:59 local
        {"1980.txt", {315'532'800 - 5 * 3600, 0}, true},        // 1980-01-01 00:00:00 local
        {"2110.txt", {4'420'000'001, 7}, false},
        {"2004.txt", {kTime + 1, 999999999}, true},
    };
    for (const auto& c : cases) {
        const std::string path = testutil::WriteFile(Dir / c.Name, "");
        // UTIME_OMIT leaves the access time alone. The second entry carries nanoseconds, which
        // must come back unchanged.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.Time.Seconds), static_cast<long>(c.Time.Nanoseconds)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const TFolderReader reader(Dir.Path());
    // Without a failure list the first failure would be thrown, with one it would be collected.
    // Neither may happen for a time that has no age.
    for (const bool goOn : {false, true}) {
        std::vector<TListedFile> files;
        std::vector<TListingFailure> failures;
        EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(ListFolder(Dir.Path(), "*.*", files, {}, goOn ? &failures : nullptr)); }),
                  "<no error>");
        EXPECT_TRUE(failures.empty());
        ASSERT_EQ(files.size(), std::size(cases));
        for (const auto& c : cases) {
            // Looked up by name, because the rows come back in collation order and the table is
            // not in that order.
            const auto f = std::find_if(files.begin(), files.end(), [&](const TListedFile& x) { return x.Name == c.Name; });
            ASSERT_NE(f, files.end()) << c.Name;
            EXPECT_TRUE(f->Read) << c.Name;
            EXPECT_EQ(f->Attr, 0x20u) << c.Name;
            EXPECT_EQ(f->HasAge, c.HasAge) << c.Name;
            EXPECT_EQ(f->Time, c.Time) << c.Name;
            int32_t age = 0;
            // ExactTimeToAge returns false for a time outside the range, and 0 is expected then.
            // For 2004.txt the second 21 drops to 20 in the age, while Time above keeps it.
            EXPECT_EQ(f->Age, ExactTimeToAge(c.Time, 5 * 3600, age) ? age : 0) << c.Name;
            // An age of 0 can stand for "none" because a real date has a month and day of at least
            // 1: the earliest is 0x00210000.
            EXPECT_EQ(f->HasAge, f->Age != 0) << c.Name;

            TFolderReader::TValues values;
            // TryRead reports by its return value and accepts a time without an age. Read, tested
            // further down, throws for such a file.
            EXPECT_EQ(reader.TryRead(c.Name, values), TFolderReader::TFailure::None) << c.Name;
            EXPECT_EQ(values.Attr, f->Attr) << c.Name;
            EXPECT_EQ(values.Age, f->Age) << c.Name;
            EXPECT_EQ(values.HasAge, f->HasAge) << c.Name;
            EXPECT_EQ(values.Time, c.Time) << c.Name;
        }
    }
    std::vector<TListedFile> files;
    ListFolder(Dir.Path(), "1971.txt", files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(FilePropertiesText(files[0], 5 * 3600), "---A 2/5/71 5:00:00 am");
    // The exact time is 14:46:41 local; the text shows 40, so it keeps the two-second step even
    // for years an age cannot hold.
    EXPECT_EQ(TimePropertiesText(0x21, {4'420'000'001, 7}, 5 * 3600), "--RA 1/24/10 2:46:40 pm");
    // A folder is still no file: its age read fails.
    ASSERT_EQ(::mkdir((Dir / "folder").c_str(), 0755), 0);
    TFolderReader::TValues values;
    // The attribute read passes for a folder, so the failure named is the one for the age.
    EXPECT_EQ(reader.TryRead("folder", values), TFolderReader::TFailure::Age);
}

TEST_F(FolderListingTest, AFailingEntryKeepsTheEntriesBeforeItInTheFoldersOrderAndNoneAfter) {
    // Enough entries for the work to be shared, the failing one somewhere
    // in the middle of the folder's order: names from a subfolder, where
    // "old" is a file, properties from the folder itself, where it is a folder.
    ASSERT_EQ(::mkdir((Dir / "sub").c_str(), 0755), 0);
    Files("f", 1500);
    Files("sub/f", 1500);
    testutil::WriteFile(Dir / "sub/old", "");
    // The same name is a file in "sub" and a folder here, so it is listed as a file and then fails
    // at its age.
    ASSERT_EQ(::mkdir((Dir / "old").c_str(), 0755), 0);
    std::string expectedError;
    const std::vector<TListedFile> expected = ReferenceWalk(Dir / "sub", "*.*", expectedError, Dir.Path());
    // Makes sure that the reference walk itself met the failure; otherwise the comparison below
    // would prove nothing about it.
    ASSERT_EQ(expectedError, "\"" + Dir / "old" + "\" doesn't exist.");

    std::vector<TListedFile> files;
    EXPECT_EQ(ListingError(Dir.Path(), "sub/*", files), expectedError);
    // Both walks go through an unchanged folder, so they should see its entries in the same order
    // and stop at the same one. Rows read ahead past the failure must not appear.
    ExpectSameFiles(files, expected);
    const auto old = std::find_if(files.begin(), files.end(), [](const TListedFile& f) { return f.Name == "old"; });
    ASSERT_NE(old, files.end());
    EXPECT_FALSE(old->Read);
    // One unread row in all: other entries after the failing one are dropped, not kept as empty
    // rows.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const TListedFile& f) { return !f.Read; }), 1);
}

TEST_F(FolderListingTest, SameAsAWalkOneEntryAtATimeOnARandomFolder) {
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 random(7);
    const char* const words[] = {"report", "Photo", "co-op", "Notes", "data", "IMG", "x"};
    for (int i = 0; i < 1500; ++i) {
        // The index i is part of each name, so no two are equal and creating an entry cannot run
        // into an earlier one.
        const std::string name = std::string(random() % 5 == 0 ? "." : "") + words[random() % 7] +
                                  std::to_string(random() % 1000) + "_" + std::to_string(i) +
                                  (random() % 2 ? ".txt" : "");
        // Cases 0 to 2 make entries that are skipped, apart from links to f0; 3 and 4 vary the
        // attributes; 5 to 9 are plain files.
        switch (random() % 10) {
        case 0: ASSERT_EQ(::mkdir((Dir / name).c_str(), 0755), 0); break;
        case 1: Link(random() % 2 ? "nowhere" : "f0", name); break;
        case 2: ASSERT_EQ(::mkfifo((Dir / name).c_str(), 0644), 0); break;
        case 3: testutil::Chmod(File(name, kTime + i), 0444); break;
        case 4:
            File(name, kTime + i);
            // 0x6 is hidden and system, 0x1 read-only.
            Store(name, random() % 2 ? "0x6" : "0x1");
            break;
        default: File(name, kTime + 2 * i); break;
        }
    }
    // Created last, so the links to it dangle until now and are files by the time of the listing.
    // Generated names contain an underscore and cannot clash with it.
    File("f0");
    for (const char* mask : {"*.*", "*.txt", "*1*", "x*"}) {
        std::string expectedError;
        const std::vector<TListedFile> expected = ReferenceWalk(Dir.Path(), mask, expectedError);
        ASSERT_EQ(expectedError, "<no error>");
        std::vector<TListedFile> files;
        EXPECT_EQ(ListingError(Dir.Path(), mask, files), "<no error>") << mask;
        ExpectSameFiles(files, expected);
    }
}

// --- Stopping ---------------------------------------------------------------

TEST_F(FolderListingTest, ProgressCanStopTheListingWhichKeepsWhatItFound) {
    Files("n", 2500);
    std::vector<size_t> calls;
    std::vector<TListedFile> files;
    EXPECT_FALSE(ListFolder(Dir.Path(), "*.*", files, [&](size_t done) {
        calls.push_back(done);
        // The first call sees a size of 1 and goes on; the second sees 2 and asks to stop, which
        // makes ListFolder return false.
        return calls.size() < 2;
    }));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_LT(calls[0], calls[1]);
    EXPECT_EQ(files.size(), calls[1] - 2) << "every entry looked at but \".\" and \"..\" is a file here";
    // 2500 files must be more than the listing looks at by its second report; if the batches grew,
    // this number would have to grow too.
    EXPECT_LT(files.size(), 2500u);
    std::vector<TListedFile> sorted = files;
    SortByName(sorted);
    // A stopped listing is sorted as well, so the caller gets a partial list in the usual order.
    EXPECT_EQ(NamesOf(files), NamesOf(sorted));

    calls.clear();
    EXPECT_TRUE(ListFolder(Dir.Path(), "*.*", files, [&](size_t done) {
        calls.push_back(done);
        return true;
    }));
    EXPECT_EQ(files.size(), 2500u);
    EXPECT_FALSE(calls.empty());
    // The counts may repeat but must not go back.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

TEST_F(FolderListingTest, ASortOnASecondThreadGivesTheSameOrderWhateverProgressSays) {
    std::mt19937 random(3);
    // Words that differ in case or punctuation alone, such as coop, Co'op and co-op, force the
    // sort to settle near ties the same way on either path.
    const char* const words[] = {"report", "Photo", "co-op", "coop", "Co'op", "data", "IMG", "x"};
    for (int i = 0; i < 400; ++i)
        File(std::string(words[random() % 8]) + std::to_string(random() % 50) + "_" + std::to_string(i));
    std::string expectedError;
    const std::vector<TListedFile> expected = ReferenceWalk(Dir.Path(), "*.*", expectedError);
    const size_t before = ListingSortAsideFrom;
    // The threshold is shared by the whole program. At 0 even 400 rows take the path with the
    // second thread, and the old value is put back at the end.
    ListingSortAsideFrom = 0;
    for (const bool stopAtOnce : {false, true}) {
        std::vector<TListedFile> files;
        // All 400 come in the first batch: what progress says during the
        // sort does not stop a listing that has found everything.
        EXPECT_TRUE(ListFolder(Dir.Path(), "*.*", files, [&](size_t) { return !stopAtOnce; }));
        // The ASSERT inside returns from the helper alone, so the threshold below is restored even
        // when the rows differ.
        ExpectSameFiles(files, expected);
    }
    ListingSortAsideFrom = before;
}

// --- Texts and the folder reader --------------------------------------------

TEST_F(FolderListingTest, PropertiesTextIsTheCodeABlankAndTheAgeText) {
    const int32_t age = GetAge(File("a"));
    // 0x21 gives "--RA", then one blank and whatever AgeToStr makes of the age, so the two texts
    // cannot drift apart.
    EXPECT_EQ(PropertiesText(0x21, age), "--RA " + AgeToStr(age));
    EXPECT_EQ(PropertiesText(0x27, age), "SHRA " + AgeToStr(age));
}

TEST_F(FolderListingTest, TheFolderReaderReadsWhatGetAttrAndGetAgeReadWithTheirMessages) {
    File("a.txt");
    File(".b");
    testutil::Chmod(File("c"), 0444);
    File("d");
    Store("d", "0x4");
    File("old", kTooOld);
    ASSERT_EQ(::mkdir((Dir / "folder").c_str(), 0755), 0);
    Link("a.txt", "link");

    // A trailing slash must change neither the values nor the messages, whose paths are expected
    // with a single slash.
    for (const std::string& folder : {Dir.Path(), Dir.Path() + "/"}) {
        const TFolderReader reader(folder);
        for (const char* name : {"a.txt", ".b", "c", "d", "link"}) {
            uint32_t attr = 0;
            int32_t age = 0;
            reader.Read(name, attr, age);
            EXPECT_EQ(attr, GetAttr(Dir / name)) << name;
            EXPECT_EQ(age, GetAge(Dir / name)) << name;
        }
        const struct {
            const char* Name;
            std::string Message;
        } failures[] = {
            {"gone", "Unable to get file attributes of \"" + Dir / "gone" + "\"."},
            {"folder", "\"" + Dir / "folder" + "\" doesn't exist."},
            {"old", "\"" + Dir / "old" + "\" doesn't exist."},
        };
        for (const auto& f : failures) {
            uint32_t attr = 0;
            int32_t age = 0;
            EXPECT_EQ(ErrorOf([&] { reader.Read(f.Name, attr, age); }), f.Message) << f.Name;
            // The same failure the routines by path give.
            EXPECT_EQ(ErrorOf([&] {
                          GetAttr(Dir / f.Name);
                          GetAge(Dir / f.Name);
                      }),
                      f.Message)
                << f.Name;
        }
    }

    // A folder that is gone: each file fails as by path.
    const TFolderReader gone(Dir / "nowhere");
    uint32_t attr = 0;
    int32_t age = 0;
    EXPECT_EQ(ErrorOf([&] { gone.Read("a.txt", attr, age); }),
              "Unable to get file attributes of \"" + Dir / "nowhere/a.txt" + "\".");
}
