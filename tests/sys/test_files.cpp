// Attribute words, last-write times, share-mode opens, the directory search
// and the mask rules.
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"
#include "sys/FileTimes.h"
#include "sys/Masks.h"
#include "sys/Search.h"

#include "FuseMount.h"
#include "TestUtil.h"
#include "sys/FileAttrCalls.h"
#include "sys/FileWriteCalls.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <grp.h>
#include <map>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace sys;

// The tests read and write this name straight through the system calls, so what the library stores
// is checked against the bytes on disk and not against the library's own reading of them.
constexpr const char* XattrName = "user.DOSATTRIB";

// Permission bits with set-user-ID, set-group-ID and sticky, taken from what a link leads to. A
// failed stat gives 0, which looks the same as mode 000, so a test expecting 0 must know that the
// entry exists.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// nullopt stands for any failed read, not just for a word that is absent: a value longer than the
// 256 bytes here fails with ERANGE and looks like nothing stored. The length comes from the call,
// so NUL bytes inside Samba's binary form are kept.
std::optional<std::string> RawXattr(const std::string& path) {
    char buffer[256];
    const ssize_t n = ::getxattr(path.c_str(), XattrName, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

// Flag 0 creates the attribute or replaces the one there, so a test can store word after word on
// one file. The value goes in by length, NULs included. ASSERT_EQ leaves just this helper when it
// fails; the calling test carries on.
void PutXattr(const std::string& path, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), XattrName, value.data(), value.size(), 0), 0) << std::strerror(errno);
}

mode_t ProcessUmask() {
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

// Whether the folder's file system keeps user extended attributes.
bool XattrsSupported(const std::string& folder) {
    // The answer depends on the file system holding the folder, so a real file is tried there and
    // removed again. It has to be gone before the test proper, since a test that lists the folder
    // would otherwise find it.
    const std::string probe = testutil::WriteFile(folder + "/.xattr-probe", "");
    const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave just the helper and the test would run on. The do/while wrapper makes it
// one statement that takes a semicolon.
#define SKIP_WITHOUT_XATTRS(folder)                                                                          \
    do {                                                                                                     \
        if (!XattrsSupported(folder))                                                                        \
            GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes; the "    \
                            "no-xattr branch is covered by the NoXattrFileSystem tests";                    \
    } while (0)

// Runs fn in a child process as user and group 65534 when we are root, or
// directly otherwise; true when fn returned true.
bool RunUnprivileged(const std::function<bool()>& fn) {
    // Without root, fn runs in the test process itself, and its changes to memory stay. With root
    // it runs in a forked copy, where such changes, failed EXPECTs included, are lost to the
    // parent. That is why the callers' lambdas report by their return value and leave the checks
    // to the parent.
    if (!testutil::IsRoot()) return fn();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups. Leaving by _exit keeps the child from running the parent's
        // exit handlers and from writing out buffered output a second time. Code 2 marks a failed
        // change of user, which the parent counts as false like any other non-zero code.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    // A child ended by a signal has no exit code, so WIFEXITED is asked first; a crash inside fn
    // then counts as false and not as a pass.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Base of most fixtures here. gtest builds a new object for each test, so each starts with its own
// temporary folder and no entries from the test before.
class FilesTest : public testing::Test {
protected:
    testutil::TempDir Dir;
    // The mode is set by a separate chmod after the content is written, so the umask has no say in
    // it and a mode without write permission, such as 0444 or 0000, does not get in the way of
    // writing.
    std::string File(const std::string& name, const std::string& content = "x", unsigned mode = 0644) {
        const std::string path = testutil::WriteFile(Dir / name, content);
        testutil::Chmod(path, mode);
        return path;
    }
    // mkdir takes the umask off the mode it is given, so the chmod afterwards is what makes the
    // mode exact. With umask 022, a folder asked for with 0777 would otherwise end up as 0755.
    std::string Folder(const std::string& name, unsigned mode = 0755) {
        const std::string path = Dir / name;
        EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
        testutil::Chmod(path, mode);
        return path;
    }
};

// ---------------------------------------------------------------------------
// Reading the attribute word

using AttributesRead = FilesTest;

// With nothing stored, the word is put together from type, name and mode. A file starts from 0x20
// and a folder from 0x10; a dot name adds 0x02, and a mode with no write bit for anybody adds
// 0x01. So 0464 and 0446 are not read-only, while .dotreadonly with 0400 gives 0x20 + 0x02 + 0x01
// = 0x23. Trailing slashes are ignored when the name is looked at, and the special names "." and
// ".." do not count as hidden.
TEST_F(AttributesRead, DefaultsWithoutStoredWord) {
    struct {
        std::string Path;
        uint32_t Expected;
    } cases[] = {
        {File("plain"), 0x20},
        {File(".dotfile"), 0x22},
        {File("readonly", "x", 0444), 0x21},
        {File("noperm", "x", 0000), 0x21},
        {File("groupwrite", "x", 0464), 0x20},
        {File("otherwrite", "x", 0446), 0x20},
        {File(".dotreadonly", "x", 0400), 0x23},
        {Folder("dir"), 0x10},
        {Folder(".dotdir"), 0x12},
        {Folder("rodir", 0555), 0x11},
        {Dir / "dir/", 0x10},
        {Dir / ".dotdir//", 0x12},
        {Dir / "dir/.", 0x10},
        {Dir / "dir/..", 0x10},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileAttributes(c.Path), c.Expected) << c.Path;
}

// The read-only target gives 0x20 + 0x01 = 0x21 through a link whose own mode plays no part. For
// .linkdir the folder behind it gives 0x10 and the dot in the link's name adds 0x02, which makes
// 0x12.
TEST_F(AttributesRead, FollowsLinks) {
    File("target", "x", 0444);
    Folder("dirtarget");
    ASSERT_EQ(::symlink("target", (Dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("dirtarget", (Dir / ".linkdir").c_str()), 0);
    EXPECT_EQ(GetFileAttributes(Dir / "link"), 0x21u);
    // Hidden comes from the name used, the rest from what the link leads to.
    EXPECT_EQ(GetFileAttributes(Dir / ".linkdir"), 0x12u);
}

TEST_F(AttributesRead, MissingOrDanglingFailsWithTheError) {
    ASSERT_EQ(::symlink("nothing", (Dir / "dangling").c_str()), 0);
    File("file");
    struct {
        std::string Path;
        int Error;
    } cases[] = {{Dir / "missing", ENOENT}, {Dir / "dangling", ENOENT}, {Dir / "file/below", ENOTDIR}};
    for (const auto& c : cases) {
        // The last error is cleared first, so a value left by an earlier case cannot pass for the
        // one expected here. The codes are plain errno values: a path below a regular file gives
        // ENOTDIR, not ENOENT.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributes(c.Path), INVALID_FILE_ATTRIBUTES) << c.Path;
        EXPECT_EQ(GetLastError(), c.Error) << c.Path;
    }
}

struct TStoredCase {
    // Becomes part of the gtest test name through the lambda at the end of the list, so it must be
    // unique there and hold nothing but letters, digits and underscores.
    const char* Name;
    std::string Value;
    uint32_t Expected;  // for a writable regular file named "f"
    bool Odd = false;   // a value in no form we know, read as the default
};

// A parameterized suite needs a fixture derived from TestWithParam, so this one has its own
// temporary folder and does not use FilesTest.
class StoredWordForms : public testing::TestWithParam<TStoredCase> {
protected:
    testutil::TempDir Dir;
};

std::string SambaBlob(uint16_t version, uint32_t word, size_t size) {
    // Bytes 2 and 3 take the version and bytes 12 to 15 the word, both low byte first: version 4
    // with word 0x2006 puts 04 at byte 2, 06 at byte 12 and 20 at byte 13. The rest stays zero.
    // The size must be at least 4 for the version to fit.
    std::string blob(size, '\0');
    blob[2] = static_cast<char>(version & 0xFF);
    blob[3] = static_cast<char>(version >> 8);
    // A blob under 16 bytes has no room for the word, so it is left out; the 15-byte case relies
    // on this to make a value cut off one byte before its end.
    if (size >= 16)
        for (int i = 0; i < 4; ++i) blob[12 + static_cast<size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFF);
    return blob;
}

// Two ways of reading are held to one table: GetFileAttributes gives the word alone,
// GetFileStateAt also says whether the stored value was odd. StoredWordBytes has to return the
// value unchanged whatever its form, also for LongValue, whose 4 + 300 = 304 bytes would not fit
// the buffer of RawXattr.
TEST_P(StoredWordForms, Read) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const auto& c = GetParam();
    const std::string path = testutil::WriteFile(Dir / "f", "x");
    testutil::Chmod(path, 0644);
    PutXattr(path, c.Value);
    EXPECT_EQ(GetFileAttributes(path), c.Expected);
    // Read as the default, never silently: the state says so, and the bytes
    // are there to name.
    TFileState state;
    GetFileStateAt(-1, "f", path, state);
    EXPECT_EQ(state.Attr, c.Expected);
    EXPECT_EQ(state.OddWord, c.Odd);
    EXPECT_EQ(StoredWordBytes(path), c.Value);
}

// Samba's older forms, versions 1 to 3 (Samba up to 4.10): the text form,
// a NUL, then binary data. Built byte for byte: "0x27", NUL, then a
// version-3 style tail (16-bit version 3, 32-bit version 3, flags, word).
const std::string OldSambaForm = std::string("0x27\0", 5) + std::string("\x00\x03\x00\x03\x00\x00\x00\x01\x00\x00\x00\x27\x00\x00\x00", 15);

// The text form is 0x or 0X and one to eight hex digits, ended by the value's end or a NUL. Bits
// 0x10 and 0x80 are taken out of a stored word, so 0xffffffff reads 0xFFFFFF6F and 0xa0 reads
// 0x20; if nothing is left, the file reads as 0x80. The binary form needs version 4 or 5 and at
// least 16 bytes. Anything else gives the default 0x20 and is marked odd. In NulRightAfterPrefix
// the literal is split because "\022" would be read as one octal character.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredWordForms,
    testing::Values(TStoredCase{"Text", "0x27", 0x27},  // read-only stored counts, as Samba keeps it
                    TStoredCase{"TextReadOnly", "0x21", 0x21},
                    TStoredCase{"Upper", "0X2A", 0x2A},
                    TStoredCase{"UpperDigits", "0x2C", 0x2C},
                    TStoredCase{"TrailingNul", std::string("0x4\0", 4), 0x04},
                    TStoredCase{"SambaOldForms", OldSambaForm, 0x27},
                    TStoredCase{"TextUpToFirstNul", std::string("0x22\0garbage\xff", 13), 0x22},
                    TStoredCase{"NulRightAfterPrefix", std::string("0x\0" "22", 5), 0x20, true},
                    TStoredCase{"Zero", "0x0", 0x80},
                    TStoredCase{"DirectoryBitIgnored", "0x10", 0x80},
                    TStoredCase{"NormalWithOthers", "0xa0", 0x20},
                    TStoredCase{"AllBits", "0xffffffff", 0xFFFFFF6Fu},
                    TStoredCase{"EightDigits", "0x00002004", 0x2004},
                    TStoredCase{"NineDigits", "0x000002004", 0x20, true},
                    TStoredCase{"NoPrefix", "27", 0x20, true},
                    TStoredCase{"PrefixOnly", "0x", 0x20, true},
                    TStoredCase{"BadDigit", "0x2g", 0x20, true},
                    TStoredCase{"Blank", "0x 2", 0x20, true},
                    TStoredCase{"Empty", "", 0x20, true},
                    TStoredCase{"SambaV4", SambaBlob(4, 0x2006, 64), 0x2006},
                    TStoredCase{"SambaV5", SambaBlob(5, 0x22, 16), 0x22},
                    TStoredCase{"SambaV5ReadOnly", SambaBlob(5, 0x07, 24), 0x07},
                    TStoredCase{"SambaV3Ignored", SambaBlob(3, 0x22, 64), 0x20, true},
                    TStoredCase{"SambaShortIgnored", SambaBlob(4, 0, 15), 0x20, true},
                    TStoredCase{"SambaTinyIgnored", std::string("\0\0", 2), 0x20, true},
                    TStoredCase{"LongValue", "0x22" + std::string(300, ' '), 0x20, true},
                    // What `setfattr -n user.DOSATTRIB -v 0x21` stores: the one byte 0x21.
                    TStoredCase{"SetfattrHexByte", "\x21", 0x20, true}),
    [](const auto& tp) { return std::string(tp.param.Name); });

// Length alone does not rule out a binary value: 400 bytes are read for their word, although a
// text value of 304 bytes counts as odd. Whatever buffer the reader starts with must not cut such
// a value off.
TEST_F(AttributesRead, LongSambaBlobIsRead) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f");
    PutXattr(path, SambaBlob(4, 0x06, 400));
    EXPECT_EQ(GetFileAttributes(path), 0x06u);
}

TEST_F(AttributesRead, DotNamesReadHiddenAlsoWithAStoredWord) {
    // As Wine and Samba (hide dot files) show them: the stored word adds
    // to the hidden a dot name gives, it never takes it away.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    // Read is the stored word with 0x02 added for a dot name, StoredRead the same without the
    // name's part. In .normal the stored 0x0 reads 0x80 by itself, but once hidden is added the
    // normal bit goes, since it stands for "no other bit": the result is 0x02, not 0x82.
    struct {
        const char* Name;
        const char* Stored;  // nullptr: nothing stored
        uint32_t Read;
        uint32_t StoredRead;  // GetStoredFileAttributes
    } cases[] = {
        {".plain", nullptr, 0x22, 0x20},  {".archive", "0x20", 0x22, 0x20}, {".hidden", "0x22", 0x22, 0x22},
        {".system", "0x4", 0x06, 0x04},   {".ro", "0x21", 0x23, 0x21},      {"visible", "0x20", 0x20, 0x20},
        {"stored", "0x22", 0x22, 0x22},   {".normal", "0x0", 0x02, 0x80},
    };
    for (const auto& c : cases) {
        const std::string path = File(c.Name);
        if (c.Stored) PutXattr(path, c.Stored);
        EXPECT_EQ(GetFileAttributes(path), c.Read) << c.Name;
        EXPECT_EQ(GetStoredFileAttributes(path), c.StoredRead) << c.Name;
    }
}

// Just 0x01, 0x02 and 0x04 stand in the way of replacing a file, and they are named in that order
// whatever else is set. An empty text means no refusal, as for archive, normal and folder words.
// Two names are joined by "and", three by a comma and "and": 0x27 gives "read-only, hidden and
// system".
TEST(ReplaceRefusal, SaysWhichBitsRefuse) {
    const struct {
        uint32_t Attr;
        const char* Text;
    } cases[] = {
        {0x20, ""},
        {0x80, ""},
        {0x10, ""},
        {0x21, "Access is denied: the file is marked read-only"},
        {0x22, "Access is denied: the file is marked hidden"},
        {0x24, "Access is denied: the file is marked system"},
        {0x23, "Access is denied: the file is marked read-only and hidden"},
        {0x27, "Access is denied: the file is marked read-only, hidden and system"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceRefusal(c.Attr), c.Text) << std::hex << c.Attr;
}

// user.DOSATTRIB values written by a real smbd 4.17.12 (Debian 12) with
// "store dos attributes = yes", captured with getfattr -e hex:
//  - SambaV5Created: `smbclient -c 'put local.txt c.txt; utimes c.txt
//    "2020:03:04-05:06:07" -1 -1 -1'`: version 5, flags 0x11 (word and
//    creation time valid), word 0x20, creation time 2020-03-04 05:06:07 UTC;
//  - SambaV5Hsr: `setmode b.txt +hsr` on a new file: word 0x27.
// Version 4 is no longer written by Samba 4.17; the 32 bytes below were
// built by hand in its layout (creation time at byte 24) and checked by
// storing them on a file of the share: smbclient's allinfo showed the word
// 0x26 and the 2020 creation time.
std::string FromHex(const char* hex) {
    std::string bytes;
    // Takes two digits at a time, so "21" becomes the single byte 0x21. The test of hex[i] comes
    // first and stops at the terminator before hex[i + 1] would be read beyond it. Zero bytes are
    // appended like any others, so the string keeps its full length.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}
const std::string SambaV5Created = FromHex("000005000500000011000000200000008009a19ce2f1d501");
const std::string SambaV5Hsr = FromHex("00000500050000001100000027000000ecc6caa7ae8bdd01");
const std::string SambaV4Hs =
    FromHex("0000040004000000110000002600000000000000000000008009a19ce2f1d501");

TEST_F(AttributesRead, WordsSambaWrote) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const struct {
        const std::string& Value;
        uint32_t Read;
    } cases[] = {{SambaV5Created, 0x20}, {SambaV5Hsr, 0x27}, {SambaV4Hs, 0x26}};
    // The three values replace one another on the same file. In each the word stands at byte 12,
    // low byte first: "27000000" in SambaV5Hsr is 0x27. The place of the creation time, byte 16 in
    // version 5 and byte 24 in version 4, must make no difference to the reading.
    for (const auto& c : cases) {
        const std::string path = File("f");
        PutXattr(path, c.Value);
        EXPECT_EQ(GetFileAttributes(path), c.Read);
    }
}

// The call that works from an open folder and a finished stat must agree with the one that takes a
// path. The names cover the default word, read-only from the mode, hidden from the name, a stored
// word, a folder and a link.
TEST_F(AttributesRead, AttributeWordAtGivesWhatGetFileAttributesGives) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string plain = File("plain");
    const std::string ro = File("ro", "x", 0444);
    File(".dot");
    const std::string stored = File("stored");
    PutXattr(stored, SambaV5Hsr);
    Folder("dir");
    ASSERT_EQ(::symlink("stored", (Dir / "link").c_str()), 0);
    const int dirFd = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    for (const char* name : {"plain", "ro", ".dot", "stored", "dir", "link"}) {
        struct stat st {};
        // Flag 0 follows links, so for "link" the stat describes the file "stored".
        // AttributeWordAt is expected to follow the link as well when it looks for the stored
        // word, or the two answers would differ.
        ASSERT_EQ(::fstatat(dirFd, name, &st, 0), 0);
        // Starts at a value that is not a success, so the check for 0 below also shows that
        // AttributeWordAt sets it when nothing goes wrong.
        int error = -1;
        EXPECT_EQ(AttributeWordAt(dirFd, name, st, error), GetFileAttributes(Dir / name)) << name;
        EXPECT_EQ(error, 0);
    }
    ::close(dirFd);
}

TEST_F(AttributesRead, StoredReadOnlyCountsWithWriteBitsOn) {
    // Samba (map readonly = no) keeps read-only in the word alone.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    PutXattr(path, SambaV5Hsr);
    EXPECT_EQ(GetFileAttributes(path), 0x27u);
    // Once a word is stored it stands alone: 0x1 reads as 0x01, and the archive bit of the default
    // is not added to it.
    PutXattr(path, "0x1");
    EXPECT_EQ(GetFileAttributes(path), 0x01u);
}

TEST_F(AttributesRead, AStoredWordThatCannotBeReadIsAFailure) {
    // A file whose owner may not read it: its user.DOSATTRIB cannot be read
    // either, and the default word would be a wrong answer.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    // The folder was made by the user running the test. When that is root, the child runs as
    // another user and could not create its file here without write permission for others.
    testutil::Chmod(Dir.Path(), 0777);
    const std::string path = Dir / "unreadable";
    const bool ok = RunUnprivileged([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        ::close(fd);
        // The word has to go in while the owner can still read and write the file. For user
        // attributes the kernel checks the file's permission bits, so after the change to 0200
        // reading the word fails with EACCES.
        if (::setxattr(path.c_str(), XattrName, "0x27", 4, 0) != 0) return false;
        if (::chmod(path.c_str(), 0200) != 0) return false;
        SetLastError(0);
        if (GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES || GetLastError() != EACCES) return false;
        SetLastError(0);
        // The mode 0200 lets the owner write, yet the open is refused: with the word unreadable
        // there is no telling whether it says read-only.
        return !TFileHandle::OpenExclusiveWrite(path).IsValid() && GetLastError() == EACCES;
    });
    EXPECT_TRUE(ok);
}

// ---------------------------------------------------------------------------
// Setting the attribute word

using AttributesSet = FilesTest;

// What is asked for and what reads back differ where a bit has no meaning for a file: 0x30 loses
// the folder bit and becomes 0x20, 0x81 loses normal and becomes 0x01, and 0x00 reads as 0x80.
struct TRoundTrip {
    uint32_t Set;
    uint32_t Read;
};

TEST_F(AttributesSet, RoundTripsTheWholeWord) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const TRoundTrip cases[] = {
        {0x20, 0x20},   {0x27, 0x27},         {0x2021, 0x2021}, {0x80, 0x80},
        {0x00, 0x80},   {0x10, 0x80},         {0x30, 0x20},     {0x81, 0x01},
        {0x02, 0x02},   {0x80000020, 0x80000020}, {0x21, 0x21}, {0x20, 0x20},
    };
    // One file goes through the whole list, so each word is set over the one before and bits left
    // behind would show. The step from 0x27 to 0x2021, for one, has to take hidden and system off
    // again, and the last two cases set read-only and clear it.
    const std::string path = File("f");
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributes(path, c.Set)) << std::hex << c.Set << " " << GetLastError();
        EXPECT_EQ(GetFileAttributes(path), c.Read) << std::hex << c.Set;
    }
}

// The stored text is lower-case hex without leading zeros, with 0x10 and 0x80 already taken out:
// 0xAB less 0x80 is "0x2b". Normal alone is stored as "0x0", which reads back as 0x80, so it stays
// different from having no stored word, which reads as 0x20.
TEST_F(AttributesSet, StoresTheTextForm) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f");
    struct {
        uint32_t Set;
        const char* Stored;
    } cases[] = {{0x2021, "0x2021"}, {0xAB, "0x2b"}, {0x80, "0x0"}, {0x30, "0x20"}, {0xFFFFFFFF, "0xffffff6f"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributes(path, c.Set));
        EXPECT_EQ(RawXattr(path).value_or("<none>"), c.Stored);
    }
}

TEST_F(AttributesSet, ReadOnlyRemovesWriteBitsAndClearingGivesThemBack) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0664);
    ASSERT_TRUE(SetFileAttributes(path, 0x21));
    EXPECT_EQ(ModeOf(path), 0444u);
    ASSERT_TRUE(SetFileAttributes(path, 0x20));
    // The earlier mode is not remembered. Write permission is given to those who may read, less
    // the umask: with umask 022, 0222 & ~022 is 0200, so the file that began as 0664 comes back as
    // 0644.
    EXPECT_EQ(ModeOf(path), 0444u | (0222u & ~ProcessUmask()));

    // Write permission comes back only where read permission is.
    const std::string owner = File("owner", "x", 0400);
    ASSERT_TRUE(SetFileAttributes(owner, 0x20));
    EXPECT_EQ(ModeOf(owner), 0600u);

    // With no read permission at all, the owner gets write permission.
    const std::string none = File("none", "x", 0000);
    ASSERT_TRUE(SetFileAttributes(none, 0x20));
    EXPECT_EQ(ModeOf(none), 0200u);
}

// Just the three write bits go: 01755 less 0222 is 01555, with the sticky bit and the execute bits
// as they were.
TEST_F(AttributesSet, KeepsOtherModeBits) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 01755);
    ASSERT_TRUE(SetFileAttributes(path, 0x21));
    EXPECT_EQ(ModeOf(path), 01555u);
}

// The folder bit in the word asked for counts for nothing either way; it is added from the type on
// reading. So 0x22 reads 0x32, and 0x00 and 0x80 both read 0x10.
TEST_F(AttributesSet, FoldersTakeTheWordButKeepTheirType) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string dir = Folder("d");
    struct {
        uint32_t Set;
        uint32_t Read;
    } cases[] = {{0x00, 0x10}, {0x80, 0x10}, {0x22, 0x32}, {0x10, 0x10}, {0x11, 0x11}, {0x04, 0x14}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributes(dir, c.Set)) << std::hex << c.Set;
        EXPECT_EQ(GetFileAttributes(dir), c.Read) << std::hex << c.Set;
        // Read-only and the mode have to agree in both directions: no write bit at all exactly
        // when 0x01 reads back. The loop reaches 0x11 after plain words and then goes on to 0x04,
        // so removing the write bits and giving them back are both covered.
        EXPECT_EQ((ModeOf(dir) & 0222) == 0, (c.Read & 0x01) != 0) << std::hex << c.Set;
    }
}

TEST_F(AttributesSet, MissingFileIsRefused) {
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(Dir / "missing", 0x20));
    EXPECT_EQ(GetLastError(), ENOENT);
}

// Root may write whatever the mode says, which would hide the difficulty here. For an ordinary
// owner the kernel refuses to set a user attribute on a file without write permission, so write
// permission has to be there for the moment of storing the word and be gone again at the end.
TEST_F(AttributesSet, NonRootOwnerCanChangeAReadOnlyFile) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    testutil::Chmod(Dir.Path(), 0777);
    const std::string path = Dir / "owned";
    const bool ok = RunUnprivileged([&] {
        // The mode given to open holds for later opens, so creating a 0444 file through a
        // write-only descriptor works for an ordinary user too.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0) return false;
        ::close(fd);
        // Stays read-only: the word must go in although the file has no
        // write permission.
        if (!SetFileAttributes(path, 0x23)) return false;
        if (GetFileAttributes(path) != 0x23 || ModeOf(path) != 0444) return false;
        if (!SetFileAttributes(path, 0x22)) return false;
        if (GetFileAttributes(path) != 0x22 || (ModeOf(path) & 0200) == 0) return false;
        // Without read permission the word cannot be read back; the change
        // still goes through.
        if (::chmod(path.c_str(), 0000) != 0) return false;
        if (!SetFileAttributes(path, 0x20)) return false;
        return ModeOf(path) == 0200;
    });
    EXPECT_TRUE(ok);
}

// The refusal comes from the mode change, which is for the owner or root alone. Since others may
// write this file, the new word could already be stored when chmod fails with EPERM, and then
// "0x20" has to be put back.
TEST_F(AttributesSet, NonOwnerIsRefusedAndNothingChanges) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    if (!testutil::IsRoot()) GTEST_SKIP() << "needs a file owned by another user";
    testutil::Chmod(Dir.Path(), 0777);
    // Writable by others, so the word can be written, but the mode cannot
    // be changed by them.
    const std::string path = File("f", "x", 0666);
    PutXattr(path, "0x20");
    const bool refused = RunUnprivileged([&] {
        if (SetFileAttributes(path, 0x21)) return false;
        return GetLastError() == EPERM;
    });
    EXPECT_TRUE(refused);
    // The child worked on the same file on disk, so the parent can check here what it left behind,
    // in both the word and the mode.
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x20");
    EXPECT_EQ(ModeOf(path), 0666u);
}

// Fills the file's extended-attribute space so that a new stored word no
// longer fits; false when the file system does not run out.
bool FillXattrSpace(const std::string& path) {
    int index = 0;
    // Large values use up most of the space, and ever smaller ones then fill what is left. Running
    // out at one size just moves on to the next; any other error means that the fill cannot be
    // done here.
    for (size_t size : {1024u, 256u, 64u, 16u, 4u, 1u}) {
        const std::string value(size, 'v');
        for (int i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "user.pad%06d", index++);  // as long as DOSATTRIB
            if (::setxattr(path.c_str(), name, value.data(), value.size(), XATTR_CREATE) != 0) {
                if (errno == ENOSPC || errno == E2BIG) break;
                return false;
            }
            // Two hundred values of one size all went in, so this file system has no limit close
            // enough to reach, and the test that needs one is skipped.
            if (i == 199) return false;
        }
    }
    // A last try with the real name: "pad000000" and "DOSATTRIB" are both nine characters, so the
    // name takes the same room as those just refused. Should the word fit after all, it stays
    // stored and the answer is false, upon which the caller skips its test.
    return ::setxattr(path.c_str(), XattrName, "0x22", 4, XATTR_CREATE) != 0 && errno == ENOSPC;
}

// The file starts read-only and is asked for 0x22, so write permission has to come back before the
// word can be stored. When storing then fails with ENOSPC, there is a mode change to undo, and
// both the 0444 and the missing word must be as before.
TEST_F(AttributesSet, RollsBackTheModeWhenTheWordDoesNotFit) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    // Filling comes before the change to 0444, as an owner who is not root could not add
    // attributes afterwards.
    if (!FillXattrSpace(path)) GTEST_SKIP() << "cannot fill the extended-attribute space here";
    testutil::Chmod(path, 0444);
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(path, 0x22));
    EXPECT_EQ(GetLastError(), ENOSPC);
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_FALSE(RawXattr(path).has_value());
}

// Replaceable system calls: each can be made to fail, or to behave as on a
// file system without user extended attributes.
struct TFakeCalls {
    bool NoXattrs = false;            // every xattr call fails with ENOTSUP
    bool NoXattrWrites = false;       // reads work, writes fail with ENOTSUP
    int FailSetXattr = 0;             // errno for the next SetXattr
    int FailChmodNumber = 0;          // which Chmod call fails (1-based), with EIO
    int FailGetXattr = 0;             // errno for every GetXattr
    int FailRemoveXattr = 0;          // errno for the next RemoveXattr
    bool DropSetXattr = false;        // SetXattr succeeds and changes nothing
    bool DropChmod = false;           // Chmod succeeds and changes nothing
    bool DropFutimens = false;        // Futimens succeeds and changes nothing
    // Counts calls that are made to fail as well, and FailChmodNumber is compared with it. The
    // count starts at 1 with the first call, so a FailChmodNumber of 0 matches none.
    int ChmodCalls = 0;
    // Attempts to write or remove the word and to change the mode, in call order and noted before
    // a fault is applied, so a failed attempt shows too. Reads and time changes leave no entry.
    std::vector<std::string> Log;
    std::vector<struct timespec> Times;  // the access times Futimens was given
};
// The replacement calls are lambdas without captures, so what they are to do and what they have
// seen lives in this one global. It has to be reset between tests, or a fault left over from one
// would strike in the next.
TFakeCalls gFake;

// The entries are given by position: read the attribute, write it, remove it, change the mode, set
// the times. With no fault set each passes through to the real system call, so a test changes just
// the behaviour it is about.
detail::TAttrCalls FakeCalls() {
    return detail::TAttrCalls{
        [](const char* path, const char* name, void* value, size_t size) -> ssize_t {
            if (gFake.NoXattrs) {
                errno = ENOTSUP;
                return -1;
            }
            if (gFake.FailGetXattr) {
                errno = gFake.FailGetXattr;
                return -1;
            }
            return ::getxattr(path, name, value, size);
        },
        [](const char* path, const char* name, const void* value, size_t size, int flags) {
            gFake.Log.push_back("set " + std::string(static_cast<const char*>(value), size));
            if (gFake.NoXattrs || gFake.NoXattrWrites) {
                errno = ENOTSUP;
                return -1;
            }
            if (gFake.FailSetXattr) {
                // The fault clears itself as it strikes. A second write, the one that puts an old
                // word back, then succeeds; a lasting fault would make undoing impossible to test.
                errno = std::exchange(gFake.FailSetXattr, 0);
                return -1;
            }
            if (gFake.DropSetXattr) return 0;
            return ::setxattr(path, name, value, size, flags);
        },
        [](const char* path, const char* name) {
            gFake.Log.push_back("remove");
            if (gFake.FailRemoveXattr) {
                // ENODATA: another process removed it first.
                if (gFake.FailRemoveXattr == ENODATA) ::removexattr(path, name);
                // Like the write fault, this one strikes once. For ENODATA the attribute has
                // really been removed just before, so the file is in the state the error tells of.
                errno = std::exchange(gFake.FailRemoveXattr, 0);
                return -1;
            }
            return ::removexattr(path, name);
        },
        [](const char* path, mode_t mode) {
            char text[16];
            std::snprintf(text, sizeof text, "chmod %o", static_cast<unsigned>(mode));
            gFake.Log.push_back(text);
            // Just the call with the chosen number fails. With 1, the first mode change is
            // refused, while a later one that takes a change back goes through.
            if (++gFake.ChmodCalls == gFake.FailChmodNumber) {
                errno = EIO;
                return -1;
            }
            if (gFake.DropChmod) return 0;
            return ::chmod(path, mode);
        },
        [](int fd, const struct timespec times[2]) {
            gFake.Times.push_back(times[0]);
            if (gFake.DropFutimens) return 0;
            return ::futimens(fd, times);
        },
    };
}

class AttributesWithFakeCalls : public FilesTest {
protected:
    void SetUp() override {
        // Faults and counts go back to nothing before the table of calls is swapped. AttrCalls()
        // hands out a table shared by the whole process, so TearDown has to put the real calls
        // back for the tests that follow in other suites.
        gFake = TFakeCalls();
        detail::AttrCalls() = FakeCalls();
    }
    void TearDown() override { detail::AttrCalls() = detail::DefaultAttrCalls(); }
};

// Word first, mode second: if the word cannot be stored, the mode has not been touched yet. The
// log pins this order for a file going from 0644 to 0444.
TEST_F(AttributesWithFakeCalls, RootWritesTheWordBeforeRemovingWriteBits) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    if (!testutil::IsRoot()) GTEST_SKIP() << "the order differs for an owner who is not root";
    const std::string path = File("f", "x", 0644);
    ASSERT_TRUE(SetFileAttributes(path, 0x23));
    EXPECT_EQ(gFake.Log, (std::vector<std::string>{"set 0x23", "chmod 444"}));
    gFake.Log.clear();
    // Already read-only and staying so: root needs no mode change.
    ASSERT_TRUE(SetFileAttributes(path, 0x21));
    EXPECT_EQ(gFake.Log, (std::vector<std::string>{"set 0x21"}));
}

// The new word 0x21 is stored, then the mode change is refused with EIO. The old "0x2004" has to
// come back as the very text it was, and the caller must see the EIO of the failure, not a result
// of the undoing.
TEST_F(AttributesWithFakeCalls, FailedModeChangePutsTheOldWordBack) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    PutXattr(path, "0x2004");
    gFake.FailChmodNumber = 1;
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(path, 0x21));
    EXPECT_EQ(GetLastError(), EIO);
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x2004");
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_EQ(GetFileAttributes(path), 0x2004u);
}

// Undoing here means removing the attribute: there was none before. Writing some default word in
// its place would leave the file with a stored word it never had.
TEST_F(AttributesWithFakeCalls, FailedModeChangeRemovesAWordThatWasNotThere) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    gFake.FailChmodNumber = 1;
    EXPECT_FALSE(SetFileAttributes(path, 0x27));
    EXPECT_FALSE(RawXattr(path).has_value());
    EXPECT_EQ(ModeOf(path), 0644u);
}

// Going from read-only to 0x20 changes the mode first and stores the word second. The write is
// refused, so the write permission just given must go again and leave 0444 beside the untouched
// "0x21".
TEST_F(AttributesWithFakeCalls, FailedWordWriteGivesTheModeBack) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    PutXattr(path, "0x21");
    testutil::Chmod(path, 0444);
    gFake.FailSetXattr = EIO;
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(path, 0x20));
    EXPECT_EQ(GetLastError(), EIO);
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x21");
}

TEST_F(AttributesWithFakeCalls, FailedFirstModeChangeChangesNothing) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0444);
    gFake.FailChmodNumber = 1;
    EXPECT_FALSE(SetFileAttributes(path, 0x20));
    EXPECT_EQ(GetLastError(), EIO);
    char expected[32];
    // The mode expected for the refused call is worked out from the umask of the run; with 022 it
    // is "chmod 644". As the log holds this one entry, the word was not even tried after the
    // failure.
    std::snprintf(expected, sizeof expected, "chmod %o", 0444u | (0222u & ~ProcessUmask()));
    EXPECT_EQ(gFake.Log, std::vector<std::string>{expected});
    EXPECT_FALSE(RawXattr(path).has_value());
    EXPECT_EQ(ModeOf(path), 0444u);
}

// On a file system without user extended attributes only the words the
// mode and the defaults express can be set.
struct TNoXattrCase {
    const char* Name;
    bool Folder;
    const char* Entry;
    unsigned ModeBefore;
    uint32_t Set;
    bool Ok;
    uint32_t ReadAfter;
};

class NoXattrFileSystem : public testing::TestWithParam<TNoXattrCase> {
protected:
    testutil::TempDir Dir;
    void SetUp() override {
        // The order matters: the reset clears every fault, so NoXattrs has to be set after it. As
        // the failure is played, these cases run on any file system.
        gFake = TFakeCalls();
        gFake.NoXattrs = true;
        detail::AttrCalls() = FakeCalls();
    }
    void TearDown() override { detail::AttrCalls() = detail::DefaultAttrCalls(); }
};

// A word that cannot be kept is refused with EOPNOTSUPP and not set in part, so a request for
// read-only and hidden together must not leave the file merely read-only.
TEST_P(NoXattrFileSystem, SetsWhatTheModeExpresses) {
    const auto& c = GetParam();
    const std::string path = Dir / c.Entry;
    if (c.Folder)
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    else
        testutil::WriteFile(path, "x");
    testutil::Chmod(path, c.ModeBefore);
    SetLastError(0);
    EXPECT_EQ(SetFileAttributes(path, c.Set), c.Ok);
    if (!c.Ok) {
        EXPECT_EQ(GetLastError(), EOPNOTSUPP);
        EXPECT_EQ(ModeOf(path), c.ModeBefore);
    }
    EXPECT_EQ(GetFileAttributes(path), c.ReadAfter);
}

// A request goes through when the name and the new mode read back as that same word: 0x20 and 0x21
// for a plain file, 0x22 and 0x23 for a dot file, 0x10 and 0x11 for a folder. Normal is refused on
// a file because it would read back as 0x20. A dot file cannot lose hidden, so 0x20 is refused
// there. Zero on a folder is accepted, since the folder bit comes from the type anyway.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoXattrFileSystem,
    testing::Values(TNoXattrCase{"Archive", false, "f", 0644, 0x20, true, 0x20},
                    TNoXattrCase{"ReadOnly", false, "f", 0644, 0x21, true, 0x21},
                    TNoXattrCase{"ClearReadOnly", false, "f", 0444, 0x20, true, 0x20},
                    TNoXattrCase{"Normal", false, "f", 0644, 0x80, false, 0x20},
                    TNoXattrCase{"Hidden", false, "f", 0644, 0x22, false, 0x20},
                    TNoXattrCase{"HiddenReadOnlyOnRoFile", false, "f", 0444, 0x22, false, 0x21},
                    TNoXattrCase{"DotFileHidden", false, ".f", 0644, 0x22, true, 0x22},
                    TNoXattrCase{"DotFileHiddenReadOnly", false, ".f", 0644, 0x23, true, 0x23},
                    TNoXattrCase{"DotFileNotHidden", false, ".f", 0644, 0x20, false, 0x22},
                    TNoXattrCase{"System", false, "f", 0644, 0x24, false, 0x20},
                    TNoXattrCase{"FolderPlain", true, "d", 0755, 0x10, true, 0x10},
                    TNoXattrCase{"FolderZero", true, "d", 0755, 0x00, true, 0x10},
                    TNoXattrCase{"FolderReadOnly", true, "d", 0755, 0x11, true, 0x11},
                    TNoXattrCase{"FolderArchive", true, "d", 0755, 0x30, false, 0x10},
                    TNoXattrCase{"DotFolderHidden", true, ".d", 0755, 0x12, true, 0x12}),
    [](const auto& tp) { return std::string(tp.param.Name); });

TEST_F(AttributesWithFakeCalls, WritesRefusedAfterTheModeChangeAreRolledBack) {
    // Reading works but writing is not supported: the refusal shows only
    // after write permission was given back, which then goes again.
    const std::string path = File("f", "x", 0444);
    // Reads still reach the real file, so there is no early sign that words are unsupported; the
    // first one is the failing write. The log of calls is not checked, just the state that
    // remains.
    gFake.NoXattrWrites = true;
    EXPECT_FALSE(SetFileAttributes(path, 0x22));
    EXPECT_EQ(GetLastError(), EOPNOTSUPP);
    EXPECT_EQ(ModeOf(path), 0444u);
    // A word the mode expresses still goes through.
    EXPECT_TRUE(SetFileAttributes(path, 0x20));
    EXPECT_NE(ModeOf(path) & 0200, 0u);
}

TEST_F(AttributesWithFakeCalls, ReadErrorsOtherThanNothingStoredFail) {
    // Root reads every file, so the errors are played.
    const std::string path = File("f", "x", 0644);
    // ENODATA and ENOTSUP both mean that nothing is stored and lead to the default 0x20. The other
    // errors leave the word unknown, so reading fails with that same error and an open for writing
    // is refused too.
    const struct {
        int Error;
        bool Fails;
    } cases[] = {{EACCES, true}, {EIO, true}, {EPERM, true}, {ENODATA, false}, {ENOTSUP, false}};
    for (const auto& c : cases) {
        // This fault does not clear itself, so all the calls in one round meet the same error,
        // including reads that happen inside OpenExclusiveWrite and SetFileAttributes.
        gFake.FailGetXattr = c.Error;
        SetLastError(0);
        const uint32_t word = GetFileAttributes(path);
        if (c.Fails) {
            EXPECT_EQ(word, INVALID_FILE_ATTRIBUTES) << c.Error;
            EXPECT_EQ(GetLastError(), c.Error);
            EXPECT_EQ(GetStoredFileAttributes(path), INVALID_FILE_ATTRIBUTES) << c.Error;
            EXPECT_FALSE(TFileHandle::OpenExclusiveWrite(path).IsValid()) << c.Error;
            // An owner may change the word of a file it cannot read (the
            // test above with an unprivileged owner); other errors refuse.
            if (c.Error != EACCES) {
                EXPECT_FALSE(SetFileAttributes(path, 0x21)) << c.Error;
                EXPECT_EQ(ModeOf(path), 0644u);
            }
        } else {
            EXPECT_EQ(word, 0x20u) << c.Error;
            EXPECT_TRUE(TFileHandle::OpenExclusiveWrite(path).IsValid()) << c.Error;
        }
    }
}

// The system call reports success and nothing happens, so its return value is not enough: the
// change has to be read back. With the word dropped, 0x2020 is still there in place of 0x22. With
// the mode change dropped, the word 0x21 did go in and has to be replaced by the old one again.
TEST_F(AttributesWithFakeCalls, ADroppedChangeIsAFailureAndNothingChanges) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    struct {
        const char* Name;
        // A pointer to the member, so the table can name which fault to switch on; it is applied
        // to gFake after the reset inside the loop.
        bool TFakeCalls::*Drop;
        uint32_t Set;
    } cases[] = {
        {"word dropped", &TFakeCalls::DropSetXattr, 0x22},
        {"mode change dropped", &TFakeCalls::DropChmod, 0x21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = File("f", "x", 0644);
        PutXattr(path, "0x2020");
        gFake = TFakeCalls();
        gFake.*c.Drop = true;
        SetLastError(0);
        EXPECT_FALSE(SetFileAttributes(path, c.Set));
        EXPECT_EQ(GetLastError(), EOPNOTSUPP);
        gFake = TFakeCalls();
        EXPECT_EQ(GetFileAttributes(path), 0x2020u);
        EXPECT_EQ(ModeOf(path), 0644u);
    }
}

// futimens is made to return 0 without doing anything. The failure can be noticed just by looking
// at the file's time afterwards, and it is reported as EOPNOTSUPP.
TEST_F(AttributesWithFakeCalls, ADroppedTimeChangeIsAFailure) {
    const std::string path = File("f");
    testutil::SetMtime(path, 1'000'000'000);
    gFake.DropFutimens = true;
    TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
    ASSERT_TRUE(h.IsValid());
    SetLastError(0);
    EXPECT_FALSE(h.SetLastWriteTime(FileTimeFromUnix(1087307130, 0)));
    EXPECT_EQ(GetLastError(), EOPNOTSUPP);
    EXPECT_EQ(testutil::GetMtime(path), 1'000'000'000);
}

// The handle is asked to change the write time alone, but both times go to the system call, the
// access time with its old value to the nanosecond. File systems that ignore a request with the
// access time left out then still take the change.
TEST_F(AttributesWithFakeCalls, TheAccessTimeIsPassedAsItWas) {
    const std::string path = File("f");
    struct timespec times[2] {};
    times[0].tv_sec = 900'000'000;
    times[0].tv_nsec = 123;
    times[1].tv_sec = 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
    ASSERT_TRUE(h.IsValid());
    ASSERT_TRUE(h.SetLastWriteTime(FileTimeFromUnix(1087307130, 0)));
    ASSERT_EQ(gFake.Times.size(), 1u);
    EXPECT_EQ(gFake.Times[0].tv_sec, 900'000'000);
    EXPECT_EQ(gFake.Times[0].tv_nsec, 123);  // never UTIME_OMIT
}

// Removing the stored word is undone as writing it is, and needs write
// permission just the same.
TEST_F(AttributesWithFakeCalls, ARestoredWordIsRemovedAndPutBackWhenALaterStepFails) {
    // Four blocks with one file each, so that the word left by one cannot affect the next. gFake
    // is reset inside the later blocks because the log and the count of mode changes would
    // otherwise carry over.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const TFolderHandle folder(Dir.Path());
    {
        // Read-only is stored (as Samba reads it), then the mode fails.
        SCOPED_TRACE("the mode change after the word fails");
        const std::string path = File("a", "x", 0644);
        PutXattr(path, "0x22");
        const TEntryHandle entry(folder, "a");
        gFake.FailChmodNumber = 1;
        SetLastError(0);
        EXPECT_FALSE(RestoreFileAttributes(entry, 0x21));
        EXPECT_EQ(GetLastError(), EIO);
        // Restoring 0x21 stores the word even though the mode could express it, and does so before
        // the mode change. That is why a failing chmod finds a word to put back here.
        EXPECT_EQ(gFake.Log.at(0), "set 0x21");
        EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x22");
        EXPECT_EQ(ModeOf(path), 0644u);
    }
    {
        SCOPED_TRACE("the removal fails");
        gFake = TFakeCalls();
        const std::string path = File("b", "x", 0444);
        PutXattr(path, "0x23");
        const TEntryHandle entry(folder, "b");
        // The file is 0444, so write permission has to be given before the attribute can be
        // removed. With the removal refused, the permission goes again and "0x23" stays.
        gFake.FailRemoveXattr = EIO;
        SetLastError(0);
        EXPECT_FALSE(RestoreFileAttributes(entry, 0x20));
        EXPECT_EQ(GetLastError(), EIO);
        EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x23");
        EXPECT_EQ(ModeOf(path), 0444u);
    }
    {
        SCOPED_TRACE("nothing there to remove any more");
        gFake = TFakeCalls();
        const std::string path = File("c", "x", 0644);
        PutXattr(path, "0x22");
        const TEntryHandle entry(folder, "c");
        // The fake removes the attribute and still reports ENODATA, as if another process had been
        // quicker. The aim, no stored word, is reached, so this counts as success.
        gFake.FailRemoveXattr = ENODATA;
        ASSERT_TRUE(RestoreFileAttributes(entry, 0x20)) << GetLastError();
        EXPECT_FALSE(RawXattr(path).has_value());
    }
    {
        SCOPED_TRACE("no user extended attributes: as SetFileAttributes");
        gFake = TFakeCalls();
        gFake.NoXattrs = true;
        const std::string path = File("d", "x", 0644);
        const TEntryHandle entry(folder, "d");
        ASSERT_TRUE(RestoreFileAttributes(entry, 0x21)) << GetLastError();
        EXPECT_EQ(ModeOf(path), 0444u);
        SetLastError(0);
        EXPECT_FALSE(RestoreFileAttributes(entry, 0x22));
        EXPECT_EQ(GetLastError(), EOPNOTSUPP);
        // Where no word can be stored there is none to remove, so no removal may even be tried:
        // 0x21 is reached by the mode alone, and 0x22 is refused.
        EXPECT_EQ(std::count(gFake.Log.begin(), gFake.Log.end(), "remove"), 0);
    }
}

// The word is written at byte 12, low byte first, so 0x2002 appears as "02200000". In the last
// case the flags go from 0x10 to 0x11, which marks the word as valid, and the creation time's own
// flag stays. The comparison covers the whole value, so a change to any other byte fails.
TEST_F(AttributesSet, SambaBinaryFormIsUpdatedInPlace) {
    // Only the word and its valid flag change; the creation time Samba keeps
    // in the rest stays.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const struct {
        const char* Name;
        // A reference, so the named samples are not copied. The last case binds it to a temporary,
        // which lives as long as the array because the array is initialized with braces.
        const std::string& Before;
        uint32_t Set;
        std::string After;
    } cases[] = {
        {"v5", SambaV5Created, 0x21, FromHex("000005000500000011000000210000008009a19ce2f1d501")},
        {"v5 long word", SambaV5Hsr, 0x2002, FromHex("00000500050000001100000002200000ecc6caa7ae8bdd01")},
        {"v4", SambaV4Hs, 0x20, FromHex("0000040004000000110000002000000000000000000000008009a19ce2f1d501")},
        {"v5 word not yet valid", FromHex("000005000500000010000000000000008009a19ce2f1d501"), 0x24,
         FromHex("000005000500000011000000240000008009a19ce2f1d501")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = File("f", "x", 0644);
        PutXattr(path, c.Before);
        ASSERT_TRUE(SetFileAttributes(path, c.Set)) << GetLastError();
        EXPECT_EQ(RawXattr(path).value_or("<none>"), c.After);
        EXPECT_EQ(GetFileAttributes(path), c.Set);
    }
}

TEST_F(AttributesSet, OlderFormsAndForeignValuesGetTheTextForm) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    // Values that cannot be updated in place are replaced whole: none of the old binary tail may
    // stay behind the new text "0x22". This goes for the old Samba form too, although its word can
    // be read.
    for (const std::string& before : {OldSambaForm, SambaBlob(3, 0x22, 64), std::string("junk")}) {
        const std::string path = File("f", "x", 0644);
        PutXattr(path, before);
        ASSERT_TRUE(SetFileAttributes(path, 0x22));
        EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x22");
    }
}

// Read-only lives in two places, the stored word and the write bits, and either alone makes the
// file read-only. Clearing it therefore has to act on both: in the last part the mode is writable
// already and the word alone must go from 0x21 to 0x20.
TEST_F(AttributesSet, ReadOnlyIsStoredAndTakenFromTheMode) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File("f", "x", 0644);
    ASSERT_TRUE(SetFileAttributes(path, 0x21));
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x21");
    EXPECT_EQ(ModeOf(path), 0444u);
    // Clearing it clears both.
    ASSERT_TRUE(SetFileAttributes(path, 0x20));
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x20");
    EXPECT_NE(ModeOf(path) & 0200, 0u);
    // Stored read-only with write bits on (as Samba leaves it) is cleared too.
    PutXattr(path, "0x21");
    ASSERT_EQ(GetFileAttributes(path), 0x21u);
    ASSERT_TRUE(SetFileAttributes(path, 0x20));
    EXPECT_EQ(GetFileAttributes(path), 0x20u);
}

TEST_F(AttributesSet, DotNamesKeepTheWordAsked) {
    // The word asked for is stored whole; hidden still shows from the name.
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string path = File(".f");
    ASSERT_TRUE(SetFileAttributes(path, 0x20));
    EXPECT_EQ(RawXattr(path).value_or("<none>"), "0x20");
    EXPECT_EQ(GetFileAttributes(path), 0x22u);
    EXPECT_EQ(GetStoredFileAttributes(path), 0x20u);
}

// Putting a saved word back: where the entry reads as it with no stored
// word, taking the mode the word gives into account, the stored word goes
// and nothing is written; any other word is stored as SetFileAttributes
// stores it.
TEST_F(AttributesSet, RestoringAWordTheDefaultsGiveRemovesTheStoredWord) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    // Stands in the table for "no attribute", before or after. RawXattr gives the same empty
    // optional for a missing one, so the two compare directly.
    const std::optional<std::string> none;
    const struct {
        const char* Title;
        const char* Name;
        bool Folder;
        unsigned Mode;
        std::optional<std::string> Before;
        uint32_t Set;
        std::optional<std::string> After;
        // Whether no write bit is left for anybody. It is checked apart from the word, because
        // read-only in the stored word alone would read back the same.
        bool ReadOnlyAfter;
        uint32_t Reads;
    } cases[] = {
        {"archive", "f", false, 0644, "0x22", 0x20, none, false, 0x20},
        {"read-only taken off", "f", false, 0444, "0x21", 0x20, none, false, 0x20},
        {"hidden from the name", ".f", false, 0644, "0x26", 0x22, none, false, 0x22},
        {"a folder's word has no bit of its own", "d", true, 0755, "0x12", 0x10, none, false, 0x10},
        {"normal on a folder", "d", true, 0755, "0x12", 0x80, none, false, 0x10},
        {"a word in no form we know", "f", false, 0644, "\x21", 0x20, none, false, 0x20},
        // Read-only, which Samba takes from a stored word only (not from
        // the mode, by its defaults): stored, the mode given as well.
        {"read-only with the mode it is given", "f", false, 0644, "0x22", 0x21, "0x21", true, 0x21},
        {"read-only, nothing stored before", "f", false, 0644, none, 0x21, "0x21", true, 0x21},
        // Not what the defaults give: stored as ever.
        {"system", "f", false, 0644, none, 0x24, "0x24", false, 0x24},
        {"a dot name without hidden", ".f", false, 0644, "0x22", 0x20, "0x20", false, 0x22},
        {"normal on a file", "f", false, 0644, "0x22", 0x80, "0x0", false, 0x80},
        // Samba's binary form keeps the creation time: only its word changes.
        {"Samba's binary form", "f", false, 0644, SambaV5Created, 0x22,
         FromHex("000005000500000011000000220000008009a19ce2f1d501"), false, 0x22},
        {"Samba's binary form back to archive", "f", false, 0644,
         FromHex("000005000500000011000000220000008009a19ce2f1d501"), 0x20, SambaV5Created, false, 0x20},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // The running number goes at the end, giving f1, f2, .f3 and so on. Each case gets an
        // entry of its own, and the leading dot that makes a name hidden stays in front.
        const std::string name = std::string(c.Name) + std::to_string(++n);
        const std::string path = c.Folder ? Folder(name, c.Mode) : File(name, "x", c.Mode);
        if (c.Before) PutXattr(path, *c.Before);
        testutil::Chmod(path, c.Mode);
        const TFolderHandle folder(Dir.Path());
        const TEntryHandle entry(folder, name);
        // Removed where the default gives the same word: 0x22 on a dot file needs no attribute,
        // 0x22 on a plain file does. Read-only is the exception and is stored even though the mode
        // shows it. A value in Samba's binary form is kept and updated, even for plain 0x20,
        // because removing it would lose the creation time.
        ASSERT_TRUE(RestoreFileAttributes(entry, c.Set)) << GetLastError();
        EXPECT_EQ(RawXattr(path), c.After);
        EXPECT_EQ((ModeOf(path) & 0222) == 0, c.ReadOnlyAfter);
        EXPECT_EQ(GetFileAttributes(path), c.Reads | (c.Folder ? 0x10u : 0u));
    }
}

TEST_F(AttributesSet, RestoringAWordActsOnTheHeldEntryNeverThroughALink) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    const std::string target = File("target");
    PutXattr(target, "0x22");
    ASSERT_EQ(::symlink("target", (Dir / "link").c_str()), 0);
    const TFolderHandle folder(Dir.Path());
    // The entry held is the link itself and not its target, and a link can carry no word of this
    // kind. ELOOP is expected, and the target's "0x22" must stay as it is.
    const TEntryHandle link(folder, "link");
    SetLastError(0);
    EXPECT_FALSE(RestoreFileAttributes(link, 0x20));
    EXPECT_EQ(GetLastError(), ELOOP);
    EXPECT_EQ(RawXattr(target).value_or("<none>"), "0x22");
    // The entry held stays the one acted on when its name comes to name a link.
    const TEntryHandle held(folder, "target");
    ASSERT_EQ(::rename(target.c_str(), (Dir / "moved").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", target.c_str()), 0);
    // The name "target" now leads to a link whose own target does not exist, so going by the name
    // again would fail. Success, with the word gone from "moved", shows that the held file was
    // used.
    ASSERT_TRUE(RestoreFileAttributes(held, 0x20)) << GetLastError();
    EXPECT_FALSE(RawXattr(Dir / "moved").has_value());
}

// ---------------------------------------------------------------------------
// Entries that are not files

TEST_F(FilesTest, OnlyRegularFilesAreOpenedForWritingOrChanged) {
    // A plain open of a pipe for writing waits until somebody reads from it. No reader exists
    // here, so OpenExclusiveWrite must find out what the entry is without such a wait, or the test
    // would hang.
    const std::string fifo = Dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string socketPath = Dir / "sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(sock);
    ASSERT_EQ(::symlink("fifo", (Dir / "link-to-fifo").c_str()), 0);

    std::vector<std::string> paths = {fifo, Dir / "link-to-fifo"};
    // Closing the socket does not remove its entry from the folder, so the name can still be
    // tried. If binding failed there is no entry, and the case is left out.
    if (bound) paths.push_back(socketPath);
    // A device node of our own, never the machine's /dev/null: a fault here
    // must not be able to replace or change that one.
    const std::string device = Dir / "null";
    // Creating a device node needs a privilege that ordinary users lack. The case is added when it
    // works and passed over without a word when it does not.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) paths.push_back(device);
    for (const std::string& path : paths) {
        const mode_t before = ModeOf(path);
        SetLastError(0);
        EXPECT_FALSE(TFileHandle::OpenExclusiveWrite(path).IsValid()) << path;
        EXPECT_EQ(GetLastError(), EACCES) << path;
        EXPECT_FALSE(SetFileAttributes(path, 0x21)) << path;
        // 0x21 would take the write bits off if the call got as far as the mode. For the link,
        // ModeOf looks at the pipe behind it, so a change made through the link would show as
        // well.
        EXPECT_EQ(ModeOf(path), before) << path;
    }
}

// ---------------------------------------------------------------------------
// FUSE file systems: ntfs-3g keeps the real NTFS word, bindfs drops a time
// change that leaves the access time out.

class FuseTest : public FilesTest {
protected:
    // Being a member of the derived class, it is destroyed before Dir in the base, the folder in
    // which the mounts are made.
    testutil::TFuseMount Mount;
};

// FuseUnavailable gives the reason why a mount cannot be made, and an empty text when it can. As
// with the other skip macro, GTEST_SKIP has to return from the test itself.
#define SKIP_WITHOUT_FUSE(tool)                                                        \
    do {                                                                               \
        const std::string why = testutil::FuseUnavailable(tool);                       \
        if (!why.empty()) GTEST_SKIP() << "no " << tool << " mount: " << why;          \
    } while (0)

uint32_t NtfsWord(const std::string& path) {
    uint32_t value = 0;
    // A short or failed read gives a value that no case in the tables expects, so it shows up as a
    // mismatch. A result of -1 becomes a huge unsigned number in the comparison and so differs
    // from the size, as it should.
    if (::getxattr(path.c_str(), "system.ntfs_attrib", &value, sizeof value) != sizeof value) return 0xDEADBEEF;
    return value;
}

TEST_F(FuseTest, NtfsVolumesKeepTheRealWord) {
    SKIP_WITHOUT_FUSE("ntfs-3g");
    const std::string error = Mount.MountNtfs(Dir.Path());
    ASSERT_EQ(error, "");
    const std::string file = testutil::WriteFile(Mount.Point() + "/f", "x");
    const std::string folder = Mount.Point() + "/d";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    EXPECT_EQ(GetFileAttributes(file), 0x20u);
    // On this file system a new folder carries the archive bit, and the real word is passed on as
    // it is: 0x10 + 0x20 = 0x30, where the default for a folder elsewhere is 0x10.
    EXPECT_EQ(GetFileAttributes(folder), 0x30u);
    // A word NTFS holds reads as it is (the byte order checked against
    // setfattr -v 0x07000000).
    ASSERT_EQ(::setxattr(file.c_str(), "system.ntfs_attrib", "\x07\x00\x00\x00", 4, 0), 0);
    EXPECT_EQ(GetFileAttributes(file), 0x07u);
    SetLastError(0);
    // Read-only is in the word 0x07 just set, and that alone is enough to refuse an open for
    // writing.
    EXPECT_FALSE(TFileHandle::OpenExclusiveWrite(file).IsValid());
    EXPECT_EQ(GetLastError(), EACCES);

    // Normal is a real bit here: setting 0x80 leaves 0x80 on the volume, where the text form would
    // hold "0x0". Zero ends up as 0x80 as well, and the folder bit is taken out of 0x30 for a
    // file.
    const struct {
        uint32_t Set;
        uint32_t Ntfs;  // what NTFS holds afterwards
        uint32_t Read;
    } cases[] = {{0x20, 0x20, 0x20}, {0x21, 0x21, 0x21}, {0x27, 0x27, 0x27}, {0x2022, 0x2022, 0x2022},
                 {0x80, 0x80, 0x80}, {0x00, 0x80, 0x80}, {0x30, 0x20, 0x20}, {0x01, 0x01, 0x01}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributes(file, c.Set)) << std::hex << c.Set;
        EXPECT_EQ(NtfsWord(file), c.Ntfs) << std::hex << c.Set;
        EXPECT_EQ(GetFileAttributes(file), c.Read) << std::hex << c.Set;
    }
    // Nothing else is stored: no stream named DOSATTRIB, no mode change.
    EXPECT_FALSE(RawXattr(file).has_value());
    ASSERT_TRUE(SetFileAttributes(folder, 0x12));
    EXPECT_EQ(NtfsWord(folder), 0x12u);
    EXPECT_EQ(GetFileAttributes(folder), 0x12u);

    // A bit NTFS does not take this way (compressed) is dropped: a failure,
    // and the old word stays.
    ASSERT_TRUE(SetFileAttributes(file, 0x20));
    SetLastError(0);
    // The word asked for is 0x800 + 0x20. The volume takes the write without an error but not the
    // 0x800, so the loss is seen by reading the word back, and the call fails.
    EXPECT_FALSE(SetFileAttributes(file, 0x820));
    EXPECT_EQ(GetLastError(), EOPNOTSUPP);
    EXPECT_EQ(NtfsWord(file), 0x20u);
}

TEST_F(FuseTest, BindfsTakesTheTimeWithTheAccessTimeKept) {
    SKIP_WITHOUT_FUSE("bindfs");
    const std::string source = Folder("src");
    ASSERT_EQ(Mount.MountBindfs(source, Dir.Path()), "");
    const std::string path = testutil::WriteFile(Mount.Point() + "/f", "x");
    // The old time is set, and the new one checked, on the file in the source folder and not
    // through the mount. The test passes just when the change has really reached the underlying
    // file.
    testutil::SetMtime(Dir / "src/f", 1'000'000'000);
    TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
    ASSERT_TRUE(h.IsValid());
    ASSERT_TRUE(h.SetLastWriteTime(FileTimeFromUnix(1087307130, 0))) << GetLastError();
    h.Close();
    EXPECT_EQ(testutil::GetMtime(Dir / "src/f"), 1087307130);
}

// ---------------------------------------------------------------------------
// Last-write time

using LastWriteTime = FilesTest;

TEST_F(LastWriteTime, ReadsMtimeWithNanoseconds) {
    const std::string path = File("f");
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 1087307130;  // 2004-06-15 13:45:30 UTC
    times[1].tv_nsec = 123456789;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileTime ft;
    // Starts with the opposite of the right answer, so the check below shows that the call fills
    // it in.
    bool isDir = true;
    ASSERT_TRUE(GetLastWriteTime(path, ft, isDir));
    EXPECT_FALSE(isDir);
    // Ticks are 100 ns and count from 1601, which lies 11644473600 seconds before 1970. The sum of
    // seconds is 12731780730, and 123456789 ns make 1234567 whole ticks, with the last 89 ns
    // dropped.
    EXPECT_EQ(ft.Ticks, (1087307130LL + 11644473600LL) * 10'000'000 + 1234567);
}

// A day before 1970 is a negative Unix time but still a positive number of ticks, since they count
// from 1601. Converting back must give -86400 exactly.
TEST_F(LastWriteTime, BeforeTheEpoch) {
    const std::string path = File("f");
    testutil::SetMtime(path, -86400);
    FileTime ft;
    bool isDir = true;
    ASSERT_TRUE(GetLastWriteTime(path, ft, isDir));
    EXPECT_EQ(FileTimeToUnixSeconds(ft), -86400);
}

// The link's own time is that of its making just now, so reading 1000000000 through it shows that
// the target's time was taken.
TEST_F(LastWriteTime, FoldersLinksAndMissing) {
    const std::string dir = Folder("d");
    const std::string file = File("f");
    testutil::SetMtime(file, 1000000000);
    ASSERT_EQ(::symlink("f", (Dir / "link").c_str()), 0);
    FileTime ft;
    bool isDir = false;
    ASSERT_TRUE(GetLastWriteTime(dir, ft, isDir));
    EXPECT_TRUE(isDir);
    ASSERT_TRUE(GetLastWriteTime(Dir / "link", ft, isDir));
    EXPECT_FALSE(isDir);
    EXPECT_EQ(FileTimeToUnixSeconds(ft), 1000000000);
    SetLastError(0);
    EXPECT_FALSE(GetLastWriteTime(Dir / "missing", ft, isDir));
    EXPECT_EQ(GetLastError(), ENOENT);
}

// ---------------------------------------------------------------------------
// Share-mode opens

using FileHandle = FilesTest;

// Both handles are opened in one process, so the locks must belong to the open file and not to the
// process: ordinary fcntl record locks of the same process would not stand in each other's way.
// Two readers may share; any pair with a writer in it is refused, whichever came first.
TEST_F(FileHandle, LocksStandInForShareModes) {
    const std::string path = File("f");
    enum Kind { Exclusive, ShareRead };
    auto open = [&](Kind k) {
        return k == Exclusive ? TFileHandle::OpenExclusiveWrite(path) : TFileHandle::OpenShareRead(path);
    };
    struct {
        Kind First, Second;
        bool SecondOpens;
    } cases[] = {
        {Exclusive, Exclusive, false},
        {Exclusive, ShareRead, false},
        {ShareRead, Exclusive, false},
        {ShareRead, ShareRead, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " then " << c.Second);
        TFileHandle first = open(c.First);
        ASSERT_TRUE(first.IsValid());
        SetLastError(0);
        TFileHandle second = open(c.Second);
        EXPECT_EQ(second.IsValid(), c.SecondOpens);
        if (!c.SecondOpens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Closed by hand before the last check, which opens the file again the second way and must
        // find it free. That handle is a temporary and closes at the end of its statement, ready
        // for the next case.
        first.Close();
        second.Close();
        // Once closed, the file is free again.
        EXPECT_TRUE(open(c.Second).IsValid());
    }
}

TEST_F(FileHandle, MovingKeepsTheLockAndDestroyingReleasesIt) {
    const std::string path = File("f");
    {
        TFileHandle a = TFileHandle::OpenExclusiveWrite(path);
        ASSERT_TRUE(a.IsValid());
        // Moving hands over the open file with its lock and leaves the source invalid, so there is
        // one owner at a time. If the source still held the descriptor, destroying it would
        // release the lock under the new owner.
        TFileHandle b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        ASSERT_TRUE(b.IsValid());
        TFileHandle c;
        c = std::move(b);
        EXPECT_FALSE(b.IsValid());
        EXPECT_TRUE(c.IsValid());
        EXPECT_FALSE(TFileHandle::OpenShareRead(path).IsValid());
        // Assigning over a held handle closes it.
        c = TFileHandle();
        // The temporary handle opened here closes at the end of the statement. Otherwise its
        // shared lock would stand in the way of the exclusive open that follows.
        EXPECT_TRUE(TFileHandle::OpenShareRead(path).IsValid());
        c = TFileHandle::OpenExclusiveWrite(path);
        EXPECT_TRUE(c.IsValid());
    }
    EXPECT_TRUE(TFileHandle::OpenExclusiveWrite(path).IsValid());
}

// The kernel lets root open a 0444 file for writing, so the EACCES has to come from the library's
// own look at the attribute word.
TEST_F(FileHandle, ExclusiveWriteRefusals) {
    const std::string readOnly = File("ro", "x", 0444);
    const std::string folder = Folder("d");
    struct {
        std::string Path;
        int Error;
    } cases[] = {
        {readOnly, EACCES},  // also as root
        {folder, EISDIR},
        {Dir / "missing", ENOENT},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(TFileHandle::OpenExclusiveWrite(c.Path).IsValid()) << c.Path;
        EXPECT_EQ(GetLastError(), c.Error) << c.Path;
    }
}

// Linux lets a folder be opened for reading, so EISDIR cannot be left to the open call: it takes a
// check of what was opened.
TEST_F(FileHandle, ShareReadRefusals) {
    const std::string folder = Folder("d");
    SetLastError(0);
    EXPECT_FALSE(TFileHandle::OpenShareRead(folder).IsValid());
    EXPECT_EQ(GetLastError(), EISDIR);
    EXPECT_FALSE(TFileHandle::OpenShareRead(Dir / "missing").IsValid());
    EXPECT_EQ(GetLastError(), ENOENT);
    // A read-only file can be read.
    EXPECT_TRUE(TFileHandle::OpenShareRead(File("ro", "x", 0444)).IsValid());
}

// An open for writing must not truncate: the content has to be there until Rewrite puts new text
// in its place.
TEST_F(FileHandle, ExclusiveWriteOpenLeavesContentAlone) {
    const std::string path = File("f", "content");
    {
        TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
        ASSERT_TRUE(h.IsValid());
    }
    EXPECT_EQ(testutil::ReadFile(path), "content");
}

TEST_F(FileHandle, SetLastWriteTimeSetsMtimeOnly) {
    const std::string path = File("f", "content");
    struct timespec times[2] {};
    times[0].tv_sec = 1'000'000'000;  // atime
    times[1].tv_sec = 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    struct {
        int64_t Ticks;
        time_t Sec;
        long Nsec;
    } cases[] = {
        {(1087307130LL + 11644473600LL) * 10'000'000 + 1234567, 1087307130, 123456700},
        {11644473600LL * 10'000'000, 0, 0},
        {11644473600LL * 10'000'000 - 15'000'000, -2, 500000000},  // floor before 1970
        {(4102444800LL + 11644473600LL) * 10'000'000, 4102444800, 0},
    };
    for (const auto& c : cases) {
        TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
        ASSERT_TRUE(h.IsValid());
        ASSERT_TRUE(h.SetLastWriteTime(FileTime{c.Ticks}));
        h.Close();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, c.Sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.Nsec);
        // The access time was set once before the loop and must outlast all the cases. The content
        // is read just after the loop, as reading it could move that time.
        EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
    }
    EXPECT_EQ(testutil::ReadFile(path), "content");
}

TEST_F(FileHandle, ClosedHandleRefusesWork) {
    TFileHandle h;
    std::string data = "old";
    SetLastError(0);
    EXPECT_FALSE(h.SetLastWriteTime(FileTime{0}));
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_FALSE(h.ReadAll(data));
}

TEST_F(FileHandle, ReadAllReadsEverythingFromTheStart) {
    std::string big(200'000, '\0');
    // The pattern repeats after 251 bytes, which divides no usual block size, so a block read
    // twice, left out or put in the wrong place changes the text and is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    const std::string cases[] = {"", "one line\r\n", std::string("nul\0inside", 10), big};
    for (const auto& content : cases) {
        const std::string path = File("f", content);
        TFileHandle h = TFileHandle::OpenShareRead(path);
        ASSERT_TRUE(h.IsValid());
        // Moves the file position away from the start. ReadAll must not go by it, or the first
        // three bytes would be missing; the second call below checks the same after a full read.
        ASSERT_EQ(::lseek(h.Fd(), 3, SEEK_SET) >= 0, true);
        // Old content in the target string has to be replaced and not added to, also when the file
        // is empty.
        std::string data = "stale";
        ASSERT_TRUE(h.ReadAll(data));
        EXPECT_EQ(data, content);
        ASSERT_TRUE(h.ReadAll(data));  // again: still from the start
        EXPECT_EQ(data.size(), content.size());
    }
}

// ---------------------------------------------------------------------------
// Rewriting a file in place

// The write calls of Rewrite, each able to fail as a full disk, a quota or
// a failing device does.
struct TWriteFaults {
    bool ShortWrites = false;     // each write puts at most half its bytes
    int FailWriteNumber = 0;      // which write fails (1-based)
    int WriteError = EIO;
    int AllocateError = 0;        // errno of every reservation, 0 for none
    int FailSyncNumber = 0;       // which flush fails (1-based), with EIO
    int FailTruncateNumber = 0;   // which truncation fails (1-based), with EIO
    // Running counts of the calls made, the failing ones included. They start from zero again when
    // a test assigns a new set of faults.
    int Writes = 0, Syncs = 0, Truncates = 0;
};
TWriteFaults gWrite;

// Given by position: write at an offset, reserve space, truncate, flush. As with the attribute
// calls, the lambdas capture nothing and take their orders from gWrite.
detail::TWriteCalls FaultyWriteCalls() {
    return detail::TWriteCalls{
        [](int fd, const void* data, size_t size, off_t offset) -> ssize_t {
            if (++gWrite.Writes == gWrite.FailWriteNumber) {
                errno = gWrite.WriteError;
                return -1;
            }
            // Half of what was asked, but a single byte goes through whole, so a loop that writes
            // the rest comes to an end. Seven bytes offered in full each time go as 3, 2, 1 and 1.
            if (gWrite.ShortWrites && size > 1) size /= 2;
            return ::pwrite(fd, data, size, offset);
        },
        [](int fd, int mode, off_t offset, off_t length) {
            if (gWrite.AllocateError) {
                errno = gWrite.AllocateError;
                return -1;
            }
            return ::fallocate(fd, mode, offset, length);
        },
        [](int fd, off_t length) {
            if (++gWrite.Truncates == gWrite.FailTruncateNumber) {
                errno = EIO;
                return -1;
            }
            return ::ftruncate(fd, length);
        },
        [](int fd) {
            if (++gWrite.Syncs == gWrite.FailSyncNumber) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        },
    };
}

class RewriteInPlace : public FilesTest {
protected:
    void SetUp() override {
        gWrite = TWriteFaults();
        detail::WriteCalls() = FaultyWriteCalls();
    }
    void TearDown() override { detail::WriteCalls() = detail::DefaultWriteCalls(); }

    // Rewrites a file holding before with after; the result, and the file.
    std::pair<bool, std::string> Run(const std::string& before, const std::string& after) {
        const std::string path = File("list.fa", before);
        // The handle is closed before the file is read back, so the result is what another program
        // would find after the lock is gone.
        TFileHandle h = TFileHandle::OpenExclusiveWrite(path);
        EXPECT_TRUE(h.IsValid());
        const bool ok = h.Rewrite(after);
        h.Close();
        return {ok, testutil::ReadFile(path)};
    }
};

const std::string kShortText = "short\r\n";
// About 52 KB against the 7 bytes of the short text, so the growing and shrinking cases span many
// blocks and a write that stops half-way leaves a visible mixture of old and new.
const std::string kLongText = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "file" + std::to_string(i) + ".txt,32,818181530\r\n";
    return text;
}();

// EOPNOTSUPP at the reservation means that the file system cannot reserve, not that there is no
// room, so the rewrite has to go on without it. The pairs cover growing, shrinking, equal length,
// and an empty text on either side; half-size writes make sure that the rest is written too.
TEST_F(RewriteInPlace, WritesTheNewTextWithOrWithoutAReservation) {
    const std::pair<std::string, std::string> cases[] = {
        {kShortText, kLongText}, {kLongText, kShortText}, {kLongText, kLongText}, {"", kShortText}, {kShortText, ""},
    };
    for (const int allocateError : {0, EOPNOTSUPP}) {
        for (const auto& [before, after] : cases) {
            gWrite = TWriteFaults();
            gWrite.ShortWrites = true;
            gWrite.AllocateError = allocateError;
            EXPECT_EQ(Run(before, after), std::make_pair(true, after))
                << before.size() << " -> " << after.size() << " bytes, reservation error " << allocateError;
        }
    }
}

// Whichever step fails, the result must be false and the file must hold the old text to the byte,
// also when part of it was already overwritten or the file had grown. The fault fields appear in
// the order of their declaration, as designated initializers require.
TEST_F(RewriteInPlace, EveryFailureKeepsTheOldTextWhole) {
    const struct {
        const char* what;
        std::string before, after;
        TWriteFaults faults;
        int error;
    } cases[] = {
        {"disk full at the reservation", kShortText, kLongText, {.AllocateError = ENOSPC}, ENOSPC},
        {"quota at the reservation", kShortText, kLongText, {.AllocateError = EDQUOT}, EDQUOT},
        {"device error half-way, growing", kShortText, kLongText,
         {.ShortWrites = true, .FailWriteNumber = 3}, EIO},
        {"device error half-way, shrinking", kLongText, kShortText,
         {.ShortWrites = true, .FailWriteNumber = 2}, EIO},
        {"flush fails", kLongText, kShortText, {.FailSyncNumber = 1}, EIO},
        {"cutting the end fails", kLongText, kShortText, {.FailTruncateNumber = 1}, EIO},
        {"no reservation, disk full growing", kShortText, kLongText,
         {.FailWriteNumber = 1, .WriteError = ENOSPC, .AllocateError = EOPNOTSUPP}, ENOSPC},
        {"no reservation, device error after growing", kShortText, kLongText,
         {.ShortWrites = true, .FailWriteNumber = 20, .AllocateError = EOPNOTSUPP}, EIO},
        {"no reservation, device error shrinking", kLongText, kShortText,
         {.FailWriteNumber = 1, .AllocateError = EOPNOTSUPP}, EIO},
    };
    for (const auto& c : cases) {
        // Assigned anew for each case, which also sets the counts back to zero; otherwise "the
        // second write" would count the writes of earlier cases.
        gWrite = c.faults;
        SetLastError(0);
        EXPECT_EQ(Run(c.before, c.after), std::make_pair(false, c.before)) << c.what;
        // The error has to outlast the undoing of the change, the closing of the handle and the
        // reading back in Run, all of which come after the failure.
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(RewriteInPlace, ClosedHandleOrNoRegularFileIsRefused) {
    TFileHandle closed;
    SetLastError(0);
    EXPECT_FALSE(closed.Rewrite("x"));
    EXPECT_EQ(GetLastError(), EBADF);
}

TEST_F(FilesTest, ReplaceFileNeverReplacesADeviceOrPipe) {
    const std::string fifo = Dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    SetLastError(0);
    // Replacing by name would put a regular file where the pipe was, so the entry has to be
    // recognised before anything is created. lstat then looks at the entry itself and finds the
    // pipe still there.
    EXPECT_EQ(ReplaceFile(fifo, "text"), TReplaceFailure::Create);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReplaceFile(Dir.Path(), "text"), TReplaceFailure::Create);
    EXPECT_EQ(GetLastError(), EISDIR);
}

// ---------------------------------------------------------------------------
// Mask rules

struct TMaskCase {
    const char* Mask;
    const char* Name;
    bool Matches;
};

class MaskRules : public testing::TestWithParam<TMaskCase> {};

// Note the order of arguments: the name comes first and the mask second, the other way round from
// the table's fields.
TEST_P(MaskRules, Match) {
    const auto& c = GetParam();
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches) << "mask \"" << c.Mask << "\" name \"" << c.Name << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskRules,
    testing::Values(
        // "*" and "*.*" take everything.
        TMaskCase{"*", "abc", true}, TMaskCase{"*", ".", true}, TMaskCase{"*", "..", true},
        TMaskCase{"*.*", "abc", true}, TMaskCase{"*.*", "a.b", true}, TMaskCase{"*.*", ".hidden", true},
        TMaskCase{"*.*", "a.b.c", true},
        // Extensions.
        TMaskCase{"*.txt", "a.txt", true}, TMaskCase{"*.txt", "A.TXT", true}, TMaskCase{"*.TxT", "a.txt", true},
        TMaskCase{"*.txt", "x.y.txt", true}, TMaskCase{"*.txt", "a.txta", false},
        TMaskCase{"*.txt", "atxt", false}, TMaskCase{"*.txt", ".txt", true}, TMaskCase{"*.txt", "a.txt.bak", false},
        TMaskCase{"*.t*", "a.tar.gz", true}, TMaskCase{"*.t*", "a.gz.tar", true}, TMaskCase{"a*.*", "a", true},
        // Names without a dot.
        TMaskCase{"*.", "abc", true}, TMaskCase{"*.", "a.b", false}, TMaskCase{"*.", "", true},
        TMaskCase{"abc.", "abc", true}, TMaskCase{"abc.", "abc.", true}, TMaskCase{"abc.", "abcd", false},
        TMaskCase{"a.*", "a", true}, TMaskCase{"a.*", "a.b", true}, TMaskCase{"a.*", "ab", false},
        TMaskCase{"a.?", "a", true}, TMaskCase{"a.?", "a.b", true}, TMaskCase{"a.?", "a.bc", false},
        // Question marks.
        TMaskCase{"a?c", "abc", true}, TMaskCase{"a?c", "ac", false}, TMaskCase{"a?c", "abbc", false},
        TMaskCase{"?", "a", true}, TMaskCase{"?", "ab", false}, TMaskCase{"?", "", true},
        TMaskCase{"??", "a", true}, TMaskCase{"???", "ab", true}, TMaskCase{"?", ".", false},
        TMaskCase{"file?.txt", "file.txt", true}, TMaskCase{"file?.txt", "file1.txt", true},
        TMaskCase{"file?.txt", "file12.txt", false}, TMaskCase{"file??.txt", "file1.txt", true},
        TMaskCase{"a?.b", "a..b", false}, TMaskCase{"a?b", "a.b", false}, TMaskCase{"?.txt", "x.txt", true},
        // Plain characters, case and bytes.
        TMaskCase{"ABC", "abc", true}, TMaskCase{"abc", "abd", false}, TMaskCase{"abc", "ab", false},
        TMaskCase{"abc", "abcd", false}, TMaskCase{"\xC3\xA4*", "\xC3\xA4x", true},
        TMaskCase{"\xC3\xA4", "\xC3\x84", false}, TMaskCase{"[a]", "[a]", true}, TMaskCase{"[a]", "a", false},
        // Several stars.
        TMaskCase{"*a*b*", "xxaxxbxx", true}, TMaskCase{"*a*b*", "xxbxxaxx", false}, TMaskCase{"**", "", true},
        TMaskCase{"*x", "x", true}, TMaskCase{"x*", "x", true},
        TMaskCase{"*1*.txt", "file10.txt", true}, TMaskCase{"*1*.txt", "file9.txt", false},
        // Dot-names.
        TMaskCase{".*", ".hidden", true}, TMaskCase{".*", "hidden", false}, TMaskCase{"*.hidden", ".hidden", true}),
    [](const auto& tp) { return std::to_string(tp.index); });

TEST(MaskRules, ManyStarsOnALongNameStayFast) {
    const std::string name(5000, 'a');
    // The name holds no b, so the first match must fail, and a matcher that tried every way of
    // sharing 5000 letters among 40 stars would not finish. With a b added the same mask fits,
    // which shows that speed is not bought with a wrong answer.
    const std::string mask = std::string(40, '*') + std::string(60, 'a') + "b";
    EXPECT_FALSE(MatchesMask(name, mask));
    EXPECT_TRUE(MatchesMask(name + "b", mask));
}

// ---------------------------------------------------------------------------
// Directory search

class Search : public FilesTest {
protected:
    // Eight entries, ten with "." and "..", covering upper and lower case, two dots, no extension,
    // hidden, read-only and folders. The expected lists below depend on this exact set.
    void SetUp() override {
        File("a.txt");
        File("B.TXT");
        File("x.y.txt");
        File("noext");
        File(".hidden");
        File("ro.txt", "x", 0444);
        Folder("sub");
        Folder(".hdir");
    }

    // Collects names and words in a map, so the order in which the file system lists entries does
    // not matter. The map sorts by byte value, which is why B.TXT stands before a.txt in the
    // expected lists. A name found twice is reported, as the map alone would hide it.
    std::map<std::string, uint32_t> Run(const std::string& pattern, uint32_t attrMask) {
        std::map<std::string, uint32_t> found;
        TSearch search;
        TSearchRec rec;
        if (search.FindFirst(pattern, attrMask, rec)) {
            do {
                EXPECT_TRUE(found.emplace(rec.Name, rec.Attr).second) << "twice: " << rec.Name;
            } while (search.FindNext(rec));
            search.FindClose();
        }
        return found;
    }
};

TEST_F(Search, EverythingWithTheFullMask) {
    const auto found = Run(Dir / "*", 0x3F);
    const std::map<std::string, uint32_t> expected = {
        {".", 0x10},     {"..", 0x10},      {"a.txt", 0x20},  {"B.TXT", 0x20}, {"x.y.txt", 0x20},
        {"noext", 0x20}, {".hidden", 0x22}, {"ro.txt", 0x21}, {"sub", 0x10},   {".hdir", 0x12},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(Search, AttrMaskExcludes) {
    auto names = [&](uint32_t mask) {
        std::vector<std::string> result;
        for (const auto& [name, attr] : Run(Dir / "*", mask)) result.push_back(name);
        return result;
    };
    using V = std::vector<std::string>;
    // Hidden, system and folder entries are left out unless their bit is in the mask; read-only
    // and archive play no part, so ro.txt shows even with 0. An entry needs all of its bits asked
    // for: 0x10 brings sub but not .hdir, whose word is 0x12 and which appears with 0x12.
    EXPECT_EQ(names(0), (V{"B.TXT", "a.txt", "noext", "ro.txt", "x.y.txt"}));
    EXPECT_EQ(names(0x21), (V{"B.TXT", "a.txt", "noext", "ro.txt", "x.y.txt"}));
    EXPECT_EQ(names(0x02), (V{".hidden", "B.TXT", "a.txt", "noext", "ro.txt", "x.y.txt"}));
    EXPECT_EQ(names(0x10), (V{".", "..", "B.TXT", "a.txt", "noext", "ro.txt", "sub", "x.y.txt"}));
    EXPECT_EQ(names(0x12),
              (V{".", "..", ".hdir", ".hidden", "B.TXT", "a.txt", "noext", "ro.txt", "sub", "x.y.txt"}));
}

TEST_F(Search, StoredSystemBitIsExcludedUnlessAskedFor) {
    SKIP_WITHOUT_XATTRS(Dir.Path());
    ASSERT_TRUE(SetFileAttributes(Dir / "noext", 0x24));
    EXPECT_EQ(Run(Dir / "noext", 0x00).count("noext"), 0u);
    // The mask 0x3B is 0x3F without 0x04, so the system bit alone keeps the file out, even though
    // its full name is given. With 0x04 it is found and its whole word 0x24 is reported, archive
    // included.
    EXPECT_EQ(Run(Dir / "noext", 0x3B).count("noext"), 0u);
    EXPECT_EQ(Run(Dir / "noext", 0x04).at("noext"), 0x24u);
}

TEST_F(Search, MasksPickNames) {
    auto names = [&](const std::string& mask) {
        std::vector<std::string> result;
        for (const auto& [name, attr] : Run(Dir / mask, 0x3F)) result.push_back(name);
        return result;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("*.txt"), (V{"B.TXT", "a.txt", "ro.txt", "x.y.txt"}));
    // A mask ending in a dot takes the names without extension, and "." and ".." count among them.
    // In the case of A.TXT below, the name comes back as it is spelled on disk.
    EXPECT_EQ(names("*."), (V{".", "..", "noext", "sub"}));
    EXPECT_EQ(names("?.txt"), (V{"B.TXT", "a.txt"}));
    EXPECT_EQ(names("A.TXT"), (V{"a.txt"}));
    EXPECT_EQ(names(".h*"), (V{".hdir", ".hidden"}));
    EXPECT_EQ(names("*.*").size(), 10u);
}

TEST_F(Search, FolderPartsOfThePattern) {
    File("sub/inner.txt");
    {
        // No delimiter: the current folder.
        char old[4096];
        // The current folder belongs to the whole process, so it is noted here and put back before
        // the results are checked; a failed ASSERT in between would leave the later tests in the
        // wrong place.
        ASSERT_NE(::getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(::chdir(Dir.Path().c_str()), 0);
        const auto found = Run("*.txt", 0x3F);
        const auto sub = Run("sub/*.txt", 0x3F);
        ASSERT_EQ(::chdir(old), 0);
        // The four are a.txt, B.TXT, ro.txt and x.y.txt. The search below sub gives bare names,
        // without the folder part of the pattern.
        EXPECT_EQ(found.size(), 4u);
        EXPECT_EQ(sub.size(), 1u);
        EXPECT_EQ(sub.count("inner.txt"), 1u);
    }
    // A leading delimiter alone: the root folder.
    const auto root = Run("/*", 0x10);
    EXPECT_EQ(root.count("."), 1u);
    for (const auto& [name, attr] : root)
        if (attr & 0x10) {
            // What "/" holds differs between machines, so no names are expected beyond ".": each
            // entry reported as a folder must just be one when looked up below the root.
            EXPECT_TRUE(DirectoryExists("/" + name)) << name;
        }
}

TEST_F(Search, LinksAreFollowedAndDanglingOnesStillListed) {
    ASSERT_EQ(::symlink("sub", (Dir / "dirlink").c_str()), 0);
    ASSERT_EQ(::symlink("ro.txt", (Dir / "filelink").c_str()), 0);
    ASSERT_EQ(::symlink("nothing", (Dir / "dangling").c_str()), 0);
    const auto found = Run(Dir / "*link*", 0x3F);
    EXPECT_EQ(found.at("dirlink"), 0x10u);
    EXPECT_EQ(found.at("filelink"), 0x21u);
    const auto dangling = Run(Dir / "dangling", 0x3F);
    // GetFileAttributes fails with ENOENT on such a link, but the search still lists it, with the
    // default word of a plain file. Otherwise a user could not see the entry at all.
    EXPECT_EQ(dangling.at("dangling"), 0x20u);
}

// Not finding anything is a failure to start, with ENOENT, just as a missing folder is. After a
// failed FindFirst there is no search to go on with, so FindNext has to return false and not touch
// a folder that was not opened.
TEST_F(Search, FailuresToStart) {
    struct {
        std::string Pattern;
        int Error;
    } cases[] = {
        {Dir / "", ENOENT},               // empty mask
        {Dir / "missing/*", ENOENT},      // no such folder
        {Dir / "a.txt/*", ENOTDIR},       // not a folder
        {Dir / "*.none", ENOENT},         // nothing matches
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        TSearch search;
        TSearchRec rec;
        SetLastError(0);
        EXPECT_FALSE(search.FindFirst(c.Pattern, 0x3F, rec)) << c.Pattern;
        EXPECT_EQ(GetLastError(), c.Error) << c.Pattern;
        EXPECT_FALSE(search.FindNext(rec));
    }
}

TEST_F(Search, UnreadableFolderFails) {
    // Permission bits do not stop root from reading a folder, so the EACCES expected here could
    // not come about.
    if (testutil::IsRoot()) GTEST_SKIP() << "root reads every folder";
    const std::string locked = Folder("locked", 0000);
    TSearch search;
    TSearchRec rec;
    EXPECT_FALSE(search.FindFirst(locked + "/*", 0x3F, rec));
    EXPECT_EQ(GetLastError(), EACCES);
}

TEST_F(Search, ObjectCanBeReusedAndEndsCleanly) {
    TSearch search;
    TSearchRec rec;
    ASSERT_TRUE(search.FindFirst(Dir / "a.txt", 0x3F, rec));
    EXPECT_EQ(rec.Name, "a.txt");
    EXPECT_EQ(rec.Attr, 0x20u);
    EXPECT_FALSE(search.FindNext(rec));
    // Asking again after the end must give false again, neither starting over nor using a search
    // that has run out.
    EXPECT_FALSE(search.FindNext(rec));
    // A new search on the same object replaces the old one.
    ASSERT_TRUE(search.FindFirst(Dir / "x.y.txt", 0x3F, rec));
    EXPECT_EQ(rec.Name, "x.y.txt");
    // The search before was left in the middle, without FindNext or FindClose. FindFirst has to
    // let go of it by itself and give the first match of the new pattern.
    ASSERT_TRUE(search.FindFirst(Dir / "noext", 0x3F, rec));
    EXPECT_EQ(rec.Name, "noext");
    search.FindClose();
    EXPECT_FALSE(search.FindNext(rec));
}

}  // namespace
