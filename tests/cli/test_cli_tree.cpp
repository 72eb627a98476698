// zorvane-cli on whole folder trees: a generated tree with odd names, exact
// and out-of-range times, folders with words, links and a FIFO is saved,
// disturbed and restored, and checked with the system's own calls and with
// rsync, also across time zones and daylight saving; the records, the
// order, what is skipped and the failures of a tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "CliRun.h"
#include "TestUtil.h"

namespace {

using clitest::RunCli;
using clitest::TRun;
using testutil::TempDir;
using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text)
{
    Lines lines;
    size_t start = 0;
    for (size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1)
        lines.push_back(text.substr(start, i - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A shell command's standard output (and its exit code).
std::string Shell(const std::string& command, int* code = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What the system says of one entry: what a restore must bring back.
struct TEntryState {
    bool Folder = false;
    int64_t Seconds = 0;
    long Nanoseconds = 0;
    unsigned Mode = 0;
    // The word it reads as, as Samba and Wine read it: user.DOSATTRIB where
    // stored, else archive for a file; directory from the type, hidden
    // from a leading dot, read-only also from a mode without write bits.
    uint32_t Word = 0;
    bool operator==(const TEntryState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TEntryState& s)
{
    return out << (s.Folder ? "folder " : "file ") << s.Seconds << "." << s.Nanoseconds << " mode " << std::oct
               << s.Mode << std::dec << " word 0x" << std::hex << s.Word << std::dec;
}

// Every folder and regular file below top (itself included, as "./"),
// read with lstat and getxattr: links, FIFOs and the like are left out.
std::map<std::string, TEntryState> Snapshot(const std::string& top)
{
    std::map<std::string, TEntryState> states;
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& rel,
                                                                            const std::string& full) {
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) return;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
        TEntryState& s = states[rel];
        s.Folder = S_ISDIR(st.st_mode);
        s.Seconds = st.st_mtim.tv_sec;
        s.Nanoseconds = st.st_mtim.tv_nsec;
        s.Mode = st.st_mode & 07777;
        char word[64];
        const ssize_t n = ::lgetxattr(full.c_str(), "user.DOSATTRIB", word, sizeof word - 1);
        if (n >= 0) {
            word[n] = 0;
            s.Word = static_cast<uint32_t>(std::strtoul(word, nullptr, 16));
        } else {
            s.Word = s.Folder ? 0 : 0x20;
        }
        if (s.Folder) s.Word |= 0x10;
        const size_t slash = rel.find_last_of('/', rel.size() - 2);
        if (rel[slash == std::string::npos ? 0 : slash + 1] == '.' && rel != "./") s.Word |= 0x2;
        if ((st.st_mode & 0222) == 0) s.Word |= 0x1;
        if (!s.Folder) return;
        DIR* dir = ::opendir(full.c_str());
        if (!dir) return;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            walk((rel == "./" ? "" : rel) + name + (e->d_type == DT_DIR ? "/" : ""), full + "/" + name);
        }
        ::closedir(dir);
    };
    walk("./", top);
    return states;
}

void SetTime(const std::string& path, int64_t seconds, long nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void SetWord(const std::string& path, const std::string& word)
{
    ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", word.data(), word.size(), 0), 0) << path;
}

// The environment of the program for one run: the time zone, and a clock
// set to another date through libfaketime (file times left as they are).
class TScopedClock {
public:
    TScopedClock(const char* zone, const char* now)
    {
        Keep("TZ", zone);
        if (now) {
            Keep("LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
            Keep("FAKETIME", now);
            Keep("NO_FAKE_STAT", "1");
            Keep("FAKETIME_DONT_FAKE_MONOTONIC", "1");
            const std::string asan = clitest::AsanAcceptingPreload();
            Keep("ASAN_OPTIONS", asan.c_str() + std::string_view("ASAN_OPTIONS=").size());
        }
    }
    ~TScopedClock()
    {
        for (auto it = FOld.rbegin(); it != FOld.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void Keep(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        FOld.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> FOld;
};

struct TClock {
    const char* Zone;
    const char* Now;  // nullptr: the real clock
};

struct TTreeCase {
    const char* Title;
    TClock Save;
    TClock Restore;
};

class TreeRoundTrip : public ::testing::TestWithParam<TTreeCase> {
protected:
    TempDir Dir;
    std::string Top = Dir / "tree";
    std::string Reference = Dir / "reference";
    std::string List = Dir / "tree.fa";

    std::string At(const std::string& rel) const { return Top + "/" + rel; }
    void Folder(const std::string& rel) { ASSERT_EQ(::mkdir(At(rel).c_str(), 0755), 0) << rel; }
    void File(const std::string& rel, int64_t seconds, long nanoseconds, const char* word = nullptr)
    {
        testutil::WriteFile(At(rel), rel);
        if (word) SetWord(At(rel), word);
        SetTime(At(rel), seconds, nanoseconds);
    }

    // The tree: names with blanks, commas, quotes, leading dots, bytes
    // that are no UTF-8 and twins in case; times to the nanosecond, before
    // 1970, before 1980 and after 2107; words on files and folders, one
    // read-only by its word and mode; links to a file and to a folder, a
    // link that leads nowhere and a FIFO.
    void Build()
    {
        ASSERT_EQ(::mkdir(Top.c_str(), 0755), 0);
        Folder("sub, \"dir\"");
        Folder("sub, \"dir\"/.inner");
        Folder("sub, \"dir\"/empty");
        Folder("Docs");
        Folder("docs");
        Folder("\xff\xfe folder");
        File("plain.txt", 1614834367, 123456789);
        File("with blank.txt", 1614834368, 1);
        File("com,ma.txt", 1614834369, 999999999);
        File("quo\"te.txt", 1614834370, 500000000, "0x4");
        File(".hidden", 1614834371, 42, "0x22");
        File("bad\xff\xfe.bin", 1614834372, 7);
        File("Case.txt", 1614834373, 100);
        File("case.txt", 1614834374, 200, "0x20");
        File("old.txt", 170812800, 250000000);     // 1975-06-01
        File("older.txt", -1, 500000000);          // 1969-12-31 23:59:59.5
        File("future.txt", 4417977600, 750000000);  // 2110-01-01
        File("ro.txt", 1614834375, 300, "0x21");
        ASSERT_EQ(::chmod(At("ro.txt").c_str(), 0444), 0);
        File("sub, \"dir\"/.inner/deep, \"x\".txt", 1300000000, 123);
        File("sub, \"dir\"/a.txt", 1300000001, 456, "0x20");
        File("Docs/readme", 1400000000, 1);
        File("docs/readme", 1400000001, 2);
        File("\xff\xfe folder/\xe9t\xe9.txt", 1500000000, 3);
        ASSERT_EQ(::symlink("plain.txt", At("link-to-file").c_str()), 0);
        ASSERT_EQ(::symlink("sub, \"dir\"", At("link-to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", At("sub, \"dir\"/dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
        SetWord(At("sub, \"dir\""), "0x12");
        SetWord(At("Docs"), "0x14");
        // Folders' times last: what is made inside a folder moves its time.
        SetTime(At("sub, \"dir\"/.inner"), 1200000000, 111);
        SetTime(At("sub, \"dir\"/empty"), 86400, 5);  // 1970-01-02
        SetTime(At("sub, \"dir\""), 1200000001, 222);
        SetTime(At("Docs"), 1200000002, 333);
        SetTime(At("docs"), 4417977601, 444);
        SetTime(At("\xff\xfe folder"), 1200000003, 555);
        SetTime(Top, 1200000004, 666);
    }

    // Every word and time changed, read-only taken off and put on, and
    // every folder's time moved by making and removing a file in it.
    void Disturb(const std::map<std::string, TEntryState>& states)
    {
        int64_t when = 1000000000;
        for (const auto& [rel, state] : states) {
            const std::string path = rel == "./" ? Top : At(rel);
            if (state.Folder) {
                const std::string scratch = path + "/scratch";
                testutil::WriteFile(scratch, "");
                ASSERT_EQ(::unlink(scratch.c_str()), 0);
                if (::removexattr(path.c_str(), "user.DOSATTRIB") != 0) SetWord(path, "0x2");
                continue;
            }
            ASSERT_EQ(::chmod(path.c_str(), state.Mode & 0222 ? 0444 : 0644), 0) << rel;
            SetWord(path, (state.Word & 0x2) ? "0x0" : "0x2");
            SetTime(path, when++, 1);
        }
    }

    void ExpectRestored(const std::map<std::string, TEntryState>& before)
    {
        const auto after = Snapshot(Top);
        for (const auto& [rel, state] : before) {
            auto found = after.find(rel);
            ASSERT_NE(found, after.end()) << rel;
            EXPECT_EQ(found->second, state) << rel;
        }
        // rsync sees no change of time either.
        const std::string changes =
            Shell("rsync -rtn --itemize-changes " + Quoted(Reference + "/") + " " + Quoted(Top + "/") + " 2>&1");
        for (const std::string& line : SplitLines(changes)) {
            if (line.rfind("skipping non-regular file", 0) == 0) continue;
            ADD_FAILURE() << "rsync: " << line;
        }
    }
};

}  // namespace

TEST_P(TreeRoundTrip, EveryFileAndFolderComesBackToTheNanosecondAndTheWord)
{
    Build();
    const auto before = Snapshot(Top);
    ASSERT_EQ(before.size(), 24u);
    ASSERT_EQ(Shell("cp -a " + Quoted(Top) + " " + Quoted(Reference) + " && echo ok"), "ok\n");
    {
        TScopedClock clock(GetParam().Save.Zone, GetParam().Save.Now);
        const TRun save = RunCli({"save", "-r", Top, "-o", List, "--verbose"});
        ASSERT_EQ(save.Code, 0) << save.Err;
        // What was skipped is counted.
        EXPECT_NE(save.Err.find("3 symbolic links"), std::string::npos) << save.Err;
        EXPECT_NE(save.Err.find("1 FIFO, socket or device"), std::string::npos) << save.Err;
    }
    Disturb(before);
    {
        TScopedClock clock(GetParam().Restore.Zone, GetParam().Restore.Now);
        const TRun restore = RunCli({"restore", "-r", List, Top});
        EXPECT_EQ(restore.Code, 0) << restore.Out << restore.Err;
        // Again: nothing left to do.
        const TRun compare = RunCli({"compare", List, Top, "--only-diff"});
        EXPECT_EQ(compare.Code, 0) << compare.Out << compare.Err;
    }
    ExpectRestored(before);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, TreeRoundTrip,
    ::testing::Values(TTreeCase{"SameZone", {"UTC", nullptr}, {"UTC", nullptr}},
                      TTreeCase{"AnotherZone", {"Europe/Berlin", nullptr}, {"America/New_York", nullptr}},
                      TTreeCase{"AcrossDaylightSaving",
                                {"Europe/Berlin", "@2026-01-15 12:00:00"},
                                {"Europe/Berlin", "@2026-07-15 12:00:00"}}),
    [](const ::testing::TestParamInfo<TTreeCase>& p) { return std::string(p.param.Title); });

namespace {

class TreeCli : public ::testing::Test {
protected:
    TempDir Dir;
    std::string Top = Dir / "tree";
    std::string List = Dir / "tree.fa";

    void SetUp() override
    {
        ASSERT_EQ(::mkdir(Top.c_str(), 0755), 0);
        for (const char* folder : {"sub", "sub/deep", "Z"}) ASSERT_EQ(::mkdir((Top + "/" + folder).c_str(), 0755), 0);
        for (const char* file : {"b.txt", "a.md", "sub/b.txt", "sub/deep/c.txt", "sub/deep/c.md"})
            testutil::WriteFile(Top + "/" + file, file);
        ASSERT_EQ(::symlink("sub", (Top + "/link").c_str()), 0);
    }

    // The names of the list's records, in their order.
    Lines RecordNames() const
    {
        Lines names;
        const Lines lines = SplitLines(testutil::ReadFile(List));
        for (size_t i = 3; i < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(',')));
        return names;
    }

    // The first field (name) and the status of each line of a report.
    static Lines NamesAndStatuses(const std::string& out)
    {
        Lines result;
        for (const std::string& line : SplitLines(out)) {
            // name TAB current TAB saved TAB status [TAB error]
            std::vector<std::string> fields;
            for (size_t start = 0, tab;; start = tab + 1) {
                tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
            }
            result.push_back(fields[0] + " " + (fields.size() > 3 ? fields[3] : "?"));
        }
        return result;
    }
};

}  // namespace

TEST_F(TreeCli, SaveWritesAFolderItsFilesThenItsSubfoldersDepthFirstAndShowPrintsThePathsAsStored)
{
    const TRun save = RunCli({"save", "-r", Top, "-o", List, "-v"});
    ASSERT_EQ(save.Code, 0) << save.Err;
    EXPECT_EQ(RecordNames(),
              (Lines{"./", "a.md", "b.txt", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.md", "sub/deep/c.txt", "Z/"}));
    EXPECT_NE(save.Err.find("skipped 1 symbolic link "), std::string::npos) << save.Err;
    // Folders carry the directory bit in their word.
    EXPECT_NE(testutil::ReadFile(List).find("\r\nsub/,16,"), std::string::npos);

    const TRun show = RunCli({"show", List});
    EXPECT_EQ(show.Code, 0) << show.Err;
    Lines shown;
    for (const std::string& line : SplitLines(show.Out)) shown.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(shown, RecordNames());

    // The mask takes file names in every folder; every folder is walked.
    ASSERT_EQ(RunCli({"save", "-r", Top, "-m", "*.md", "-o", List, "--force"}).Code, 0);
    EXPECT_EQ(RecordNames(), (Lines{"./", "a.md", "sub/", "sub/deep/", "sub/deep/c.md", "Z/"}));
}

TEST_F(TreeCli, ATreeListIsComparedAsATreeWithRecordsWithoutAnEntryMissingWhereTheirFolderIs)
{
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    ASSERT_EQ(::unlink((Top + "/sub/deep/c.txt").c_str()), 0);
    ASSERT_EQ(::unlink((Top + "/sub/deep/c.md").c_str()), 0);
    ASSERT_EQ(::rmdir((Top + "/sub/deep").c_str()), 0);
    ASSERT_EQ(::unlink((Top + "/a.md").c_str()), 0);
    testutil::WriteFile(Top + "/sub/new.txt", "");
    SetTime(Top + "/sub", 1200000000, 0);  // the top folder's time moved with a.md

    // No -r: the list's records of a tree say it.
    const TRun compare = RunCli({"compare", List, Top});
    EXPECT_EQ(compare.Code, 1) << compare.Err;
    EXPECT_EQ(NamesAndStatuses(compare.Out),
              (Lines{"./ differs", "a.md missing", "b.txt same", "sub/ differs", "sub/b.txt same", "sub/new.txt no-record",
                     "sub/deep/ missing", "sub/deep/c.md missing", "sub/deep/c.txt missing", "Z/ same"}));

    // A restore brings the folder's time back and leaves the rest.
    const TRun restore = RunCli({"restore", List, Top, "--what", "age"});
    EXPECT_EQ(restore.Code, 1) << restore.Err;
    EXPECT_NE(restore.Out.find("sub/\t"), std::string::npos);
    EXPECT_NE(SplitLines(restore.Out)[3].find("\trestored"), std::string::npos) << restore.Out;
    const TRun again = RunCli({"compare", List, Top, "--only-diff"});
    EXPECT_EQ(NamesAndStatuses(again.Out), (Lines{"a.md missing", "sub/new.txt no-record", "sub/deep/ missing",
                                                  "sub/deep/c.md missing", "sub/deep/c.txt missing"}));
}

TEST_F(TreeCli, AFolderThatCannotBeReadIsAFailureAndTheWalkGoesOn)
{
    if (testutil::IsRoot()) GTEST_SKIP() << "root reads every folder";
    ASSERT_EQ(::chmod((Top + "/sub/deep").c_str(), 0), 0);
    const TRun save = RunCli({"save", "-r", Top, "-o", List});
    ::chmod((Top + "/sub/deep").c_str(), 0755);
    EXPECT_EQ(save.Code, 2);
    EXPECT_NE(save.Err.find(Top + "/sub/deep"), std::string::npos) << save.Err;
    // Neither its word (unreadable without read permission) nor its files
    // are known: it has no record, and the walk went on to Z.
    EXPECT_EQ(RecordNames(), (Lines{"./", "a.md", "b.txt", "sub/", "sub/b.txt", "Z/"}));

    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List, "--force"}).Code, 0);
    ASSERT_EQ(::chmod((Top + "/sub/deep").c_str(), 0), 0);
    const TRun compare = RunCli({"compare", List, Top});
    ::chmod((Top + "/sub/deep").c_str(), 0755);
    EXPECT_EQ(compare.Code, 2);
    EXPECT_EQ(NamesAndStatuses(compare.Out), (Lines{"./ same", "a.md same", "b.txt same", "sub/ same",
                                                    "sub/b.txt same", "sub/deep/ failed", "Z/ same"}));
}

// A restore leaves no stored word on a file or folder that had none when
// saved: rsync -X finds nothing to copy from a pristine copy, while a word
// the defaults do not give is stored again.
TEST_F(TreeCli, ARestoredTreeHoldsNoStoredWordItsEntriesNeverHad)
{
    if (::setxattr(Top.c_str(), "user.probe", "1", 1, 0) != 0 || ::removexattr(Top.c_str(), "user.probe") != 0)
        GTEST_SKIP() << "no user xattrs here";
    testutil::WriteFile(Top + "/.dot", "");
    testutil::WriteFile(Top + "/sub/ro.txt", "");
    // Read-only as Samba leaves it: stored, and so kept stored.
    SetWord(Top + "/sub/ro.txt", "0x21");
    ASSERT_EQ(::chmod((Top + "/sub/ro.txt").c_str(), 0444), 0);
    SetWord(Top + "/Z", "0x4");
    const std::string reference = Dir / "reference";
    ASSERT_EQ(Shell("cp -a " + Quoted(Top) + " " + Quoted(reference) + " && echo ok"), "ok\n");
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);

    // Every word changed: hidden added, read-only turned over, system taken off.
    for (const char* rel : {"", "/a.md", "/.dot", "/sub", "/sub/deep/c.txt"}) SetWord(Top + rel, "0x2");
    SetWord(Top + "/sub/ro.txt", "0x20");
    ASSERT_EQ(::chmod((Top + "/sub/ro.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((Top + "/b.txt").c_str(), 0444), 0);
    SetWord(Top + "/Z", "0x10");
    const TRun restore = RunCli({"restore", "-r", List, Top, "--what", "attrs", "--only-diff"});
    EXPECT_EQ(restore.Code, 0) << restore.Out << restore.Err;
    Lines restored = NamesAndStatuses(restore.Out);
    std::sort(restored.begin(), restored.end());
    EXPECT_EQ(restored, (Lines{"./ restored", ".dot restored", "Z/ restored", "a.md restored", "b.txt restored",
                               "sub/ restored", "sub/deep/c.txt restored", "sub/ro.txt restored"}));

    const std::string changes = Shell("rsync -rtpnX --itemize-changes " + Quoted(reference + "/") + " " +
                                      Quoted(Top + "/") + " 2>&1");
    Lines differences;
    for (const std::string& line : SplitLines(changes))
        if (line.rfind("skipping non-regular file", 0) != 0) differences.push_back(line);
    EXPECT_EQ(differences, Lines{});
    char value[16];
    const ssize_t n = ::getxattr((Top + "/Z").c_str(), "user.DOSATTRIB", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<size_t>(std::max<ssize_t>(n, 0))), "0x4");
}

// A stored word in neither Samba's nor Wine's form, on a file or a
// folder of a tree: compare and restore name it with its bytes and go on;
// save fails it.
TEST_F(TreeCli, AStoredWordInNoKnownFormIsNamedForFilesAndFolders)
{
    if (::setxattr(Top.c_str(), "user.probe", "1", 1, 0) != 0 || ::removexattr(Top.c_str(), "user.probe") != 0)
        GTEST_SKIP() << "no user xattrs here";
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    SetWord(Top + "/sub/b.txt", "\x21");
    SetWord(Top + "/sub/deep", "0x1z");
    const auto about = [this](const std::string& rel, const char* bytes) {
        return "zorvane-cli: \"" + Top + "/" + rel +
               "\" has a stored attribute word that is neither Samba's nor Wine's form (bytes " + bytes + ")";
    };
    const auto named = [](const std::string& err) {
        Lines lines;
        for (const std::string& line : SplitLines(err))
            if (line.find("stored attribute word") != std::string::npos) lines.push_back(line);
        return lines;
    };
    const Lines warnings{about("sub/b.txt", "21") + "; read as the default.",
                         about("sub/deep", "30 78 31 7a") + "; read as the default."};

    const TRun compare = RunCli({"compare", "-r", List, Top});
    EXPECT_EQ(compare.Code, 0) << compare.Out;
    EXPECT_EQ(named(compare.Err), warnings);
    const TRun restore = RunCli({"restore", "-r", List, Top, "--quiet"});
    EXPECT_EQ(restore.Code, 0);
    EXPECT_EQ(named(restore.Err), warnings);

    const std::string other = Dir / "other.fa";
    const TRun save = RunCli({"save", "-r", Top, "-o", other});
    EXPECT_EQ(save.Code, 2);
    EXPECT_EQ(named(save.Err), Lines{about("sub/b.txt", "21") + "; not saved."});
    EXPECT_NE(::access(other.c_str(), F_OK), 0);
    const TRun partial = RunCli({"save", "-r", Top, "-o", List, "--force", "--keep-going"});
    EXPECT_EQ(partial.Code, 2);
    EXPECT_EQ(named(partial.Err), (Lines{about("sub/b.txt", "21") + "; not saved.",
                                         about("sub/deep", "30 78 31 7a") + "; not saved."}));
    EXPECT_EQ(RecordNames(), (Lines{"./", "a.md", "b.txt", "sub/", "sub/deep/c.md", "sub/deep/c.txt", "Z/"}));
}

TEST_F(TreeCli, StandardOutputJsonKindsAndQuietHoldForTrees)
{
    const TRun save = RunCli({"save", "-r", Top, "-o", "-"});
    ASSERT_EQ(save.Code, 0) << save.Err;
    testutil::WriteFile(List, save.Out);
    EXPECT_EQ(RecordNames(),
              (Lines{"./", "a.md", "b.txt", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.md", "sub/deep/c.txt", "Z/"}));

    const TRun json = RunCli({"compare", List, Top, "--format", "json"});
    EXPECT_EQ(json.Code, 0) << json.Err;
    const Lines lines = SplitLines(json.Out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines[0].find("\"name\":\"./\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"kind\":\"folder\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"word\":16"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"kind\":\"file\""), std::string::npos) << lines[1];

    // Quiet: not even the count of what was skipped.
    const TRun quiet = RunCli({"compare", List, Top, "--quiet"});
    EXPECT_EQ(quiet.Code, 0);
    EXPECT_EQ(quiet.Out + quiet.Err, "");
}

// Records with no entry, however deep they go: a list of 60 KB holding one
// record thirty thousand folders deep is gone through in a time and memory
// that follow the list's size, not the square of the depth, and without a
// step per folder on the stack. A record whose path is longer than any path
// the walk can reach is a failed record (no file can be restored there, and
// "missing" would say it was deleted); one that fits is missing. Folders
// named only by the paths of records have no line of their own.
TEST_F(TreeCli, RecordsWithNoEntryAreReportedWhateverTheirDepth)
{
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    std::string deep;
    for (int i = 0; i < 30000; ++i) deep += "a/";
    deep += "x.txt";
    std::string fits = "gone/";
    for (int i = 0; i < 100; ++i) fits += "b/";
    const std::string time = ",32,1382295747,2021-03-04T05:06:07.123456789Z\r\n";
    testutil::WriteFile(List, testutil::ReadFile(List) + deep + time + "gone/" + time + fits + "y.txt" + time +
                                  "gone/z.txt" + time + "sub/deep/more/w.md" + time);
    const auto shown = [&](const std::string& out) {
        Lines lines = NamesAndStatuses(out);
        for (std::string& line : lines) {
            if (line.rfind(deep + " ", 0) == 0) line = "DEEP" + line.substr(deep.size());
            if (line.rfind(fits, 0) == 0) line = "FITS/" + line.substr(fits.size());
        }
        return lines;
    };
    const Lines expected = {"./ same",
                            "a.md same",
                            "b.txt same",
                            "DEEP failed",
                            "gone/ missing",
                            "gone/z.txt missing",
                            "FITS/y.txt missing",
                            "sub/ same",
                            "sub/b.txt same",
                            "sub/deep/ same",
                            "sub/deep/c.md same",
                            "sub/deep/c.txt same",
                            "sub/deep/more/w.md missing",
                            "Z/ same"};
    // A failure's message names the record's whole path.
    const std::string message = "Cannot reach \"" + Top + "/" + deep + "\": its path has ";

    const TRun compare = RunCli({"compare", "-r", List, Top, "--verbose"});
    EXPECT_EQ(compare.Code, 2) << compare.Err.substr(0, 300);
    EXPECT_EQ(shown(compare.Out), expected);
    const Lines errors = SplitLines(compare.Err);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("zorvane-cli: " + message, 0), 0u) << errors[0].substr(0, 300);
    EXPECT_EQ(errors[1], "zorvane-cli: skipped 1 symbolic link (never followed in a tree)");

    const TRun restore = RunCli({"restore", "-r", List, Top, "--keep-going"});
    EXPECT_EQ(restore.Code, 2) << restore.Err.substr(0, 300);
    EXPECT_EQ(shown(restore.Out), expected);
    // Without --keep-going the failure ends the restore at its line.
    const TRun stop = RunCli({"restore", "-r", List, Top});
    EXPECT_EQ(stop.Code, 2);
    EXPECT_EQ(shown(stop.Out), (Lines{"./ same", "a.md same", "b.txt same", "DEEP failed"}));
    EXPECT_EQ(stop.Err.rfind("zorvane-cli: " + message, 0), 0u) << stop.Err.substr(0, 300);
}

// A name the list cannot hold (a line break) is a file that cannot be
// saved: without --keep-going nothing is written; with it, the list of the
// others. A folder of such a name is told once, with everything in it.
TEST_F(TreeCli, ANameWithALineBreakIsAFailedFileAndKeepGoingSavesTheOthers)
{
    const std::string folder = "two\nlines";
    ASSERT_EQ(::mkdir((Top + "/" + folder).c_str(), 0755), 0);
    testutil::WriteFile(Top + "/" + folder + "/in.txt", "");
    testutil::WriteFile(Top + "/sub/c\r.txt", "");
    testutil::WriteFile(Top + "/tab\t.txt", "");
    const std::string fileError = "zorvane-cli: The name of \"" + Top +
                                  "/sub/c\\r.txt\" holds a line break, which a list file cannot store.\n";
    const std::string folderError = "zorvane-cli: The name of \"" + Top +
                                    "/two\\nlines\" holds a line break, which a list file cannot store. Nothing in it "
                                    "is saved.\n";
    const Lines saved = {"./", "a.md", "b.txt", "\"tab\t.txt\"", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.md",
                         "sub/deep/c.txt", "Z/"};

    const TRun stop = RunCli({"save", "-r", Top, "-o", List, "--verbose"});
    EXPECT_EQ(stop.Code, 2);
    EXPECT_NE(::access(List.c_str(), F_OK), 0);
    EXPECT_EQ(stop.Err, fileError + "zorvane-cli: skipped 1 symbolic link (never followed in a tree)\n");

    const TRun go = RunCli({"save", "-r", Top, "-o", List, "--keep-going", "--verbose"});
    EXPECT_EQ(go.Code, 2);
    EXPECT_EQ(RecordNames(), saved);
    Lines errors = SplitLines(go.Err);
    std::sort(errors.begin(), errors.end());
    Lines expected = {"zorvane-cli: skipped 1 symbolic link (never followed in a tree)",
                      fileError.substr(0, fileError.size() - 1), folderError.substr(0, folderError.size() - 1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(errors, expected);
    const TRun out = RunCli({"save", "-r", Top, "-o", "-", "--keep-going", "-q"});
    EXPECT_EQ(out.Code, 2);
    EXPECT_EQ(out.Out, testutil::ReadFile(List));

    // The text report shows them each on its line; paths keep the bytes.
    const TRun compare = RunCli({"compare", List, Top});
    EXPECT_EQ(compare.Code, 1);
    const Lines lines = NamesAndStatuses(compare.Out);
    for (const char* line : {"tab\\t.txt same", "sub/c\\r.txt no-record", "two\\nlines/ no-record",
                             "two\\nlines/in.txt no-record"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << compare.Out;
    const TRun paths = RunCli({"compare", List, Top, "--format", "paths", "-0"});
    EXPECT_NE(paths.Out.find(std::string("\0", 1) + folder + "/in.txt" + std::string("\0", 1)), std::string::npos);
}

// A tree's list is checked whole before a restore changes anything: a bad
// record fails the command with the list's name and line, and compare
// finds the same record bad; a word below 1 is no record for both.
TEST_F(TreeCli, ABadRecordFailsTheWholeRestoreBeforeTheWalkAndCompareAgrees)
{
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    const std::string saved = testutil::ReadFile(List);
    ASSERT_EQ(RecordNames(),
              (Lines{"./", "a.md", "b.txt", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.md", "sub/deep/c.txt", "Z/"}));
    struct TCase {
        int Line;         // counted from 1, the header's three lines included
        int Field;        // counted from 0: the field put in place
        const char* Text;
        std::string Error;  // empty: no record
    } cases[] = {
        {7, 3, "2021-03-04T05:06", "'2021-03-04T05:06' is not a valid exact time"},
        {8, 1, "abc", "'abc' is not a valid integer value"},
        {8, 1, "65568", "'65568' is not a valid attribute word"},
        {5, 2, "1x", "'1x' is not a valid integer value"},
        {8, 1, "0", ""},
        {8, 1, "-5", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Line) + ": " + c.Text);
        Lines lines = SplitLines(saved);
        std::string& line = lines[static_cast<size_t>(c.Line - 1)];
        std::vector<std::string> fields;
        for (size_t start = 0, comma;; start = comma + 1) {
            comma = line.find_first_of(",\r", start);
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos || line[comma] == '\r') break;
        }
        fields[static_cast<size_t>(c.Field)] = c.Text;
        line.clear();
        for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
        line += "\r";
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        testutil::WriteFile(List, text);
        const std::string name = fields[0];
        // Every file and folder moved, so that a restore would change each.
        int64_t when = 1000000000;
        for (const auto& [rel, state] : Snapshot(Top)) SetTime(rel == "./" ? Top : Top + "/" + rel, when++, 0);
        const auto before = Snapshot(Top);

        const TRun compare = RunCli({"compare", List, Top});
        const TRun restore = RunCli({"restore", List, Top});
        if (!c.Error.empty()) {
            const std::string reason = List + ": line " + std::to_string(c.Line) + ": " + c.Error;
            EXPECT_EQ(compare.Code, 2);
            const Lines statuses = NamesAndStatuses(compare.Out);
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), name + " failed"), statuses.end()) << compare.Out;
            EXPECT_NE(compare.Out.find("\t" + reason + "\n"), std::string::npos) << compare.Out;
            EXPECT_EQ(restore.Code, 2);
            EXPECT_EQ(restore.Out, "");
            EXPECT_EQ(restore.Err, "zorvane-cli: " + reason + ".\n");
            EXPECT_EQ(Snapshot(Top), before) << "no file or folder is touched";
            continue;
        }
        EXPECT_EQ(compare.Code, 1);
        const Lines compared = NamesAndStatuses(compare.Out);
        EXPECT_NE(std::find(compared.begin(), compared.end(), name + " no-record"), compared.end()) << compare.Out;
        EXPECT_EQ(restore.Code, 1) << restore.Err;
        const Lines restored = NamesAndStatuses(restore.Out);
        EXPECT_NE(std::find(restored.begin(), restored.end(), name + " no-record"), restored.end()) << restore.Out;
        EXPECT_EQ(Snapshot(Top).at(name), before.at(name)) << "a file without a record is left as it is";
        EXPECT_EQ(RunCli({"compare", List, Top, "--only-diff"}).Out.find("\tdiffers"), std::string::npos);
    }
}

// A list saved into the tree it lists has no record of itself nor of the
// file it was written through, and the folder it went into keeps the time
// its record holds: the untouched tree compares the same and a restore
// has nothing to do, wherever in the tree the list lies, the first time
// and when it is replaced.
TEST_F(TreeCli, AListSavedInsideItsTreeIsNoRecordOfItAndTheTreeStaysTheSame)
{
    struct TCase {
        std::string List;  // below the top
        std::string Mask;
        bool DosOnly;
    } cases[] = {
        {"tree.fa", "*.*", false},
        {"sub/deep/tree.fa", "*.*", false},
        {"tree.fa", "*.md", false},
        {"sub/tree.fa", "*.*", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.List + " " + c.Mask + (c.DosOnly ? " --dos-only" : ""));
        const std::string list = Top + "/" + c.List;
        for (const bool force : {false, true}) {
            SCOPED_TRACE(force ? "replaced" : "new");
            std::vector<std::string> args{"save", "-r", Top, "-o", list, "-m", c.Mask};
            if (c.DosOnly) args.push_back("--dos-only");
            if (force) args.push_back("--force");
            const TRun save = RunCli(args);
            ASSERT_EQ(save.Code, 0) << save.Err;
            const Lines lines = SplitLines(testutil::ReadFile(list));
            for (size_t i = 3; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].find("tree.fa"), std::string::npos) << lines[i];
            for (const char* command : {"compare", "restore"}) {
                const TRun run = RunCli({command, list, Top, "-m", c.Mask});
                EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
                for (const std::string& line : NamesAndStatuses(run.Out))
                    EXPECT_EQ(line.substr(line.rfind(' ')), " same") << run.Out;
                EXPECT_EQ(run.Out.find("tree.fa"), std::string::npos) << run.Out;
            }
        }
        ASSERT_EQ(::unlink(list.c_str()), 0);
    }
}

// A tree list restored onto a tree none of whose entries it names is the
// wrong folder: restore refuses it before anything changes (the top
// folder's time above all, which the "./" record alone would set),
// unless forced; compare tells every difference as ever. An empty folder,
// a list of the top folder alone and a record found deep in the tree are
// no such sign.
TEST_F(TreeCli, RestoreRefusesATreeWhereNoRecordNamesAnEntryUnlessForced)
{
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    const std::string saved = testutil::ReadFile(List);
    const Lines savedLines = SplitLines(saved);
    const std::string topOnly = Dir / "top.fa";
    testutil::WriteFile(topOnly, saved.substr(0, saved.find("\r\na.md,") + 2));
    const std::string deepOnly = Dir / "deep.fa";
    std::string deepText = saved.substr(0, saved.find("\r\na.md,") + 2);
    for (const std::string& line : savedLines)
        if (line.rfind("sub/deep/c.md,", 0) == 0) deepText += line + "\n";
    testutil::WriteFile(deepOnly, deepText);

    const std::string other = Dir / "other";
    const std::string empty = Dir / "empty";
    const std::string deep = Dir / "deep";
    for (const char* folder : {"other", "other/q", "empty", "deep", "deep/sub", "deep/sub/deep"})
        ASSERT_EQ(::mkdir((Dir / folder).c_str(), 0755), 0);
    for (const char* file : {"other/x.txt", "other/q/b.txt", "deep/x.txt", "deep/sub/deep/c.md"})
        testutil::WriteFile(Dir / file, "");
    constexpr int64_t kMoved = 1200000000;
    const auto refusal = [&](int records) {
        return "zorvane-cli: none of the " + std::to_string(records) + " records of \"" + List +
               "\" names a file in \"" + other + "\": is it the right folder? (--force goes on all the same)\n";
    };
    struct TCase {
        std::vector<std::string> Args;
        int Code;
        std::string Err;  // the whole of it, where refused
        bool TopSet;      // the top folder's time set from "./"
    } cases[] = {
        {{"restore", List, other}, 2, refusal(8), false},
        {{"restore", List, other, "-r", "--dry-run"}, 2, refusal(8), false},
        {{"restore", List, other, "-m", "*.md", "--keep-going"}, 2, refusal(5), false},
        {{"compare", List, other}, 1, "", false},
        {{"restore", List, other, "--force"}, 1, "", true},
        {{"restore", List, empty}, 1, "", true},
        {{"restore", topOnly, other}, 1, "", true},
        {{"restore", deepOnly, deep}, 1, "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const std::string folder = c.Args[2];
        SetTime(folder, kMoved, 0);
        const auto before = Snapshot(folder);
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.Code, c.Code) << run.Out << run.Err;
        if (!c.Err.empty()) {
            EXPECT_EQ(run.Err, c.Err);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(Snapshot(folder), before) << "nothing is touched";
            continue;
        }
        EXPECT_EQ(run.Err.find("none of the"), std::string::npos) << run.Err;
        const Lines lines = NamesAndStatuses(run.Out);
        ASSERT_FALSE(lines.empty()) << run.Err;
        EXPECT_EQ(lines.front(), c.TopSet ? "./ restored" : "./ differs") << run.Out;
        EXPECT_EQ(Snapshot(folder).at("./").Seconds == kMoved, !c.TopSet);
    }
}

namespace {

// A run as another user who may read the tree but not a folder locked in
// it: nobody where the tests run as root, else this user on a folder it
// has taken its own rights from.
struct TLockedOut {
    clitest::TRunHow How;
    std::string Folder;

    TLockedOut(const std::string& dir, const std::string& folder) : Folder(folder)
    {
        testutil::Chmod(dir, 0755);
        if (testutil::IsRoot()) {
            How.Uid = 65534;
            testutil::Chmod(folder, 0700);
        } else {
            testutil::Chmod(folder, 0);
        }
    }
    ~TLockedOut() { testutil::Chmod(Folder, 0755); }
};

std::set<std::string> AsSet(const Lines& lines) { return {lines.begin(), lines.end()}; }

}  // namespace

// --exclude in a tree: a bare name takes files and folders of that name at
// any depth, a path with "/" one place below the top; an excluded folder
// is not entered at all (one that could not be read is no failure), and
// the records under it are neither compared, missing nor restored.
TEST_F(TreeCli, ExcludeLeavesOutFoldersWholeWithTheirRecords)
{
    for (const char* folder : {".git", ".git/objects", "sub/.git"})
        ASSERT_EQ(::mkdir((Top + "/" + folder).c_str(), 0755), 0);
    for (const char* file : {".git/config", ".git/objects/o", "sub/.git/HEAD", "x.tmp", "sub/deep/y.tmp"})
        testutil::WriteFile(Top + "/" + file, file);
    const Lines all = {"./", "a.md", "b.txt", "x.tmp", ".git/", ".git/config", ".git/objects/", ".git/objects/o",
                       "sub/", "sub/b.txt", "sub/.git/", "sub/.git/HEAD", "sub/deep/", "sub/deep/c.md",
                       "sub/deep/c.txt", "sub/deep/y.tmp", "Z/"};
    const auto without = [&](const std::set<std::string>& gone) {
        std::set<std::string> kept;
        for (const std::string& name : all)
            if (!gone.count(name)) kept.insert(name);
        return kept;
    };
    struct TCase {
        std::vector<std::string> Patterns;
        std::set<std::string> Left;  // what is left out
    } cases[] = {
        {{".git"}, {".git/", ".git/config", ".git/objects/", ".git/objects/o", "sub/.git/", "sub/.git/HEAD"}},
        {{"*.tmp", "objects"}, {"x.tmp", "sub/deep/y.tmp", ".git/objects/", ".git/objects/o"}},
        {{"sub/deep"}, {"sub/deep/", "sub/deep/c.md", "sub/deep/c.txt", "sub/deep/y.tmp"}},
        {{"deep/", "b.txt/"}, {"sub/deep/", "sub/deep/c.md", "sub/deep/c.txt", "sub/deep/y.tmp"}},
        {{"/b.txt", "/.git/config"}, {"b.txt", ".git/config"}},
        {{"sub/*.txt"}, {"sub/b.txt"}},
        {{"sub/**.txt", "sub/*/HEAD"}, {"sub/b.txt", "sub/deep/c.txt", "sub/.git/HEAD"}},
        {{"?"}, {"Z/", ".git/objects/o"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Patterns));
        std::vector<std::string> args = {"save", "-r", Top, "-o", List, "--force"};
        for (const std::string& pattern : c.Patterns) args.insert(args.end(), {"--exclude", pattern});
        const TRun save = RunCli(args);
        ASSERT_EQ(save.Code, 0) << save.Err;
        EXPECT_EQ(AsSet(RecordNames()), without(c.Left));
    }

    // Not entered: a .git that cannot be read fails the save unless excluded.
    {
        const TLockedOut locked(Dir.Path(), Top + "/.git");
        const TRun failing = RunCli({"save", "-r", Top, "-o", "-"}, locked.How);
        EXPECT_EQ(failing.Code, 2);
        const TRun excluded = RunCli({"save", "-r", Top, "-o", "-", "--exclude", ".git"}, locked.How);
        EXPECT_EQ(excluded.Code, 0) << excluded.Err;
        EXPECT_EQ(excluded.Out.find(".git"), std::string::npos);
    }

    // The whole tree saved; what the exclusions take is then changed or
    // gone, and compare and restore leave it out with its records.
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List, "--force"}).Code, 0);
    SetTime(Top + "/.git/config", 1000000000, 0);
    SetTime(Top + "/sub/deep/y.tmp", 1000000000, 0);
    ASSERT_EQ(::unlink((Top + "/.git/objects/o").c_str()), 0);
    ASSERT_EQ(::rmdir((Top + "/.git/objects").c_str()), 0);
    SetTime(Top + "/.git", 1000000000, 0);
    SetTime(Top + "/sub/deep/c.md", 1000000000, 0);
    const std::vector<std::string> exclude = {"--exclude", ".git", "--exclude", "*.tmp"};
    std::vector<std::string> compare = {"compare", List, Top, "--only-diff"};
    compare.insert(compare.end(), exclude.begin(), exclude.end());
    const TRun compared = RunCli(compare);
    EXPECT_EQ(compared.Code, 1);
    EXPECT_EQ(NamesAndStatuses(compared.Out), (Lines{"sub/deep/c.md differs"}));
    std::vector<std::string> restore = {"restore", List, Top, "--only-diff"};
    restore.insert(restore.end(), exclude.begin(), exclude.end());
    const TRun restored = RunCli(restore);
    EXPECT_EQ(restored.Code, 0) << restored.Err;
    EXPECT_EQ(NamesAndStatuses(restored.Out), (Lines{"sub/deep/c.md restored"}));
    const auto now = Snapshot(Top);
    EXPECT_EQ(now.at(".git/config").Seconds, 1000000000) << "an excluded file is never restored";
    EXPECT_EQ(now.at("sub/deep/y.tmp").Seconds, 1000000000);
    EXPECT_EQ(now.at(".git/").Seconds, 1000000000);
    // Without the exclusions all of it shows.
    const TRun plain = RunCli({"compare", List, Top, "--only-diff"});
    EXPECT_EQ(AsSet(NamesAndStatuses(plain.Out)),
              (std::set<std::string>{".git/ differs", ".git/config differs", ".git/objects/ missing",
                                     ".git/objects/o missing", "sub/deep/y.tmp differs"}));
}

// --only: a compare or restore of one folder of a tree list and what is
// below it, and nothing else, walking only there: the folders above it are
// not changed, a folder elsewhere that cannot be read is never read, and
// a bad record elsewhere does not stop a restore. A folder that is gone
// has its records missing; a path through a link, or to a file, is refused.
TEST_F(TreeCli, OnlyComparesAndRestoresOneFolderAndWhatIsBelowIt)
{
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    int64_t when = 1000000000;
    for (const auto& [rel, state] : Snapshot(Top)) SetTime(rel == "./" ? Top : Top + "/" + rel, when++, 0);
    const auto disturbed = Snapshot(Top);
    const Lines deep = {"sub/deep/ differs", "sub/deep/c.md differs", "sub/deep/c.txt differs"};
    Lines sub = {"sub/ differs", "sub/b.txt differs"};
    sub.insert(sub.end(), deep.begin(), deep.end());
    for (const char* only : {"sub", "sub/", "./sub", "sub//"}) {
        const TRun compare = RunCli({"compare", List, Top, "--only", only});
        EXPECT_EQ(compare.Code, 1) << only << compare.Err;
        EXPECT_EQ(NamesAndStatuses(compare.Out), sub) << only;
    }
    {
        const TLockedOut locked(Dir.Path(), Top + "/Z");
        EXPECT_EQ(RunCli({"compare", List, Top}, locked.How).Code, 2);
        const TRun part = RunCli({"compare", List, Top, "--only", "sub/deep"}, locked.How);
        EXPECT_EQ(part.Code, 1) << part.Err;
        EXPECT_EQ(NamesAndStatuses(part.Out), deep);
    }

    // A bad record outside the part is not used.
    testutil::WriteFile(List, testutil::ReadFile(List) + "Z/x,abc,1\r\n");
    EXPECT_EQ(RunCli({"restore", List, Top}).Code, 2);
    const TRun restore = RunCli({"restore", List, Top, "--only", "sub/deep"});
    EXPECT_EQ(restore.Code, 0) << restore.Err;
    EXPECT_EQ(NamesAndStatuses(restore.Out),
              (Lines{"sub/deep/ restored", "sub/deep/c.md restored", "sub/deep/c.txt restored"}));
    const auto after = Snapshot(Top);
    for (const auto& [rel, state] : after) {
        if (rel.rfind("sub/deep/", 0) == 0)
            EXPECT_NE(state, disturbed.at(rel)) << rel;
        else
            EXPECT_EQ(state, disturbed.at(rel)) << rel << ": outside the part, left alone";
    }

    // Gone: its records are missing; nothing of it known: no line.
    ASSERT_EQ(::system(("rm -rf '" + Top + "/sub/deep'").c_str()), 0);
    const TRun gone = RunCli({"compare", List, Top, "--only", "sub/deep"});
    EXPECT_EQ(gone.Code, 1);
    EXPECT_EQ(NamesAndStatuses(gone.Out), (Lines{"sub/deep/ missing", "sub/deep/c.md missing", "sub/deep/c.txt missing"}));
    const TRun nothing = RunCli({"restore", List, Top, "--only", "none/at/all", "--dry-run"});
    EXPECT_EQ(nothing.Code, 0);
    EXPECT_EQ(nothing.Out, "");
    // Excluded whole: nothing to do.
    const TRun excluded = RunCli({"compare", List, Top, "--only", "sub", "--exclude", "sub"});
    EXPECT_EQ(excluded.Code, 0);
    EXPECT_EQ(excluded.Out, "");

    struct TRefusal {
        const char* Only;
        std::string Err;
    } refusals[] = {
        {"link", "zorvane-cli: --only: \"" + Top + "/link\" is a symbolic link, which is never followed.\n"},
        {"link/deep", "zorvane-cli: --only: \"" + Top + "/link\" is a symbolic link, which is never followed.\n"},
        {"b.txt", "zorvane-cli: --only: \"" + Top + "/b.txt\" is not a folder.\n"},
    };
    const auto before = Snapshot(Top);
    for (const TRefusal& r : refusals) {
        for (const char* command : {"compare", "restore"}) {
            SCOPED_TRACE(std::string(command) + " " + r.Only);
            const TRun run = RunCli({command, List, Top, "--only", r.Only});
            EXPECT_EQ(run.Code, 2);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, r.Err);
        }
    }
    EXPECT_EQ(Snapshot(Top), before);
}

// A dry run of a tree goes through every file, those that would fail
// included, whether or not --keep-going is given: here two files whose
// time only their owner may set, run as another user who owns the rest.
TEST_F(TreeCli, ADryRunTellsEveryOutcomeOfATree)
{
    if (!testutil::IsRoot()) GTEST_SKIP() << "files of another owner are made as root";
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    int64_t when = 1000000000;
    for (const auto& [rel, state] : Snapshot(Top)) SetTime(rel == "./" ? Top : Top + "/" + rel, when++, 0);
    testutil::Chmod(Dir.Path(), 0755);
    ASSERT_EQ(::system(("chown -R 65534:65534 '" + Top + "'").c_str()), 0);
    for (const char* file : {"a.md", "sub/b.txt"}) ASSERT_EQ(::lchown((Top + "/" + file).c_str(), 0, 0), 0);
    const auto before = Snapshot(Top);
    clitest::TRunHow nobody;
    nobody.Uid = 65534;
    for (const char* keepGoing : {"", "--keep-going"}) {
        SCOPED_TRACE(keepGoing);
        std::vector<std::string> args = {"restore", List, Top, "--what", "age", "--dry-run"};
        if (*keepGoing) args.push_back(keepGoing);
        const TRun run = RunCli(args, nobody);
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(NamesAndStatuses(run.Out),
                  (Lines{"./ would-change", "a.md failed", "b.txt would-change", "sub/ would-change", "sub/b.txt failed",
                         "sub/deep/ would-change", "sub/deep/c.md would-change", "sub/deep/c.txt would-change",
                         "Z/ would-change"}));
        EXPECT_EQ(Snapshot(Top), before);
    }
}

// The nightly check from cron, as README's recipe has it: the list saved
// once outside the tree; then, while nothing differs, not a byte on either
// stream (cron mails whatever is printed), though the tree holds a link the
// walk skips; once a file differs, its line and the summary, exit code 1.
TEST_F(TreeCli, ANightlyCompareFromCronSaysNothingUntilSomethingDiffers)
{
    SetTime(Top + "/b.txt", 1614834367, 123456789);
    ASSERT_EQ(RunCli({"save", "-r", Top, "-o", List}).Code, 0);
    clitest::TRunHow utc;
    utc.Env = {"TZ=UTC"};
    const std::vector<std::string> cron = {"compare", List, Top, "--only-diff", "--summary"};

    const TRun quiet = RunCli(cron, utc);
    EXPECT_EQ(quiet.Code, 0);
    EXPECT_EQ(quiet.Out, "");
    EXPECT_EQ(quiet.Err, "");
    // What was skipped, when asked.
    std::vector<std::string> verbose = cron;
    verbose.push_back("--verbose");
    const TRun told = RunCli(verbose, utc);
    EXPECT_EQ(told.Code, 0);
    EXPECT_EQ(told.Out, "");
    EXPECT_EQ(told.Err, "zorvane-cli: skipped 1 symbolic link (never followed in a tree)\n");

    // Half a second later: the same DOS age, a different time.
    SetTime(Top + "/b.txt", 1614834367, 623456789);
    const TRun changed = RunCli(cron, utc);
    EXPECT_EQ(changed.Code, 1);
    EXPECT_EQ(changed.Out,
              "b.txt\t---A 0x20 2021-03-04 05:06:07.623456789 +00:00\t---A 0x20 2021-03-04 05:06:07.123456789 +00:00"
              "\tdiffers\ttime\n"
              "8 same, 1 differ, 0 missing, 0 no-record, 0 failed\n");
    EXPECT_EQ(changed.Err, "");
}
