// The folder scan's examination of many entries at once: every entry comes
// out exactly as examining it on its own says, with io_uring and without.
#include "sys/FileAttributes.h"
#include "sys/FolderScan.h"

#include "FuseMount.h"
#include "TestUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace sys;

// Holds the process-wide batching switch at a chosen value for one scope. The destructor sets it
// to true instead of putting back the earlier value, so a scope nested in one that turned batching
// off would turn it on again too early.
class TScopedScanBatching {
public:
    explicit TScopedScanBatching(bool on) { detail::ScanBatching() = on; }
    ~TScopedScanBatching() { detail::ScanBatching() = true; }
};

// Builds a binary attribute value of size zero bytes, then stores version in bytes 2 and 3 and
// word in bytes 12 to 15, low byte first. SambaBlob(4, 0x2006, 64) has 04 00 at offset 2 and 06 20
// 00 00 at offset 12. The size must be at least 16, or the last stores fall outside the string;
// the "v5" case uses exactly 16.
std::string SambaBlob(uint16_t version, uint32_t word, size_t size) {
    std::string blob(size, '\0');
    blob[2] = static_cast<char>(version & 0xFF);
    blob[3] = static_cast<char>(version >> 8);
    for (int i = 0; i < 4; ++i) blob[12 + static_cast<size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFF);
    return blob;
}

// What a folder holds for the comparison: every kind of entry a scan meets.
struct TEntryCase {
    const char* Name;
    std::function<bool(const std::string& path)> Make;  // false: this file system cannot hold it
};

// Makes a one-byte file, optionally with a stored word. The attribute is set before chmod because
// a user without privileges may not set a user attribute on a file that mode 0444 has closed to
// writing. A null word stores no attribute, while an empty string stores an attribute of length
// zero, which is the "empty" case.
bool MakeFile(const std::string& path, unsigned mode = 0644, const std::string* word = nullptr) {
    testutil::WriteFile(path, "x");
    if (word && ::setxattr(path.c_str(), "user.DOSATTRIB", word->data(), word->size(), 0) != 0) return false;
    return ::chmod(path.c_str(), mode) == 0;
}

// Binds a stored word to MakeFile for the case table. The word is captured by value because the
// function lives on in the static table long after this call has returned.
std::function<bool(const std::string&)> FileWith(std::string word, unsigned mode = 0644) {
    return [word, mode](const std::string& path) { return MakeFile(path, mode, &word); };
}

// The table is built once and shared by the tests here. The symbolic links name their targets
// relative to the folder, so "tofile" depends on "text" and "tofolder" on "folder" under exactly
// those names. ExpectKnownOutcomes finds its rows by name too, so a rename has to be made in both
// places.
const std::vector<TEntryCase>& EntryCases() {
    static const std::vector<TEntryCase> cases = {
        {"plain", [](const std::string& p) { return MakeFile(p); }},
        {".dot", [](const std::string& p) { return MakeFile(p); }},
        {".dotstored", FileWith("0x21")},
        {"text", FileWith("0x27")},
        {"upper", FileWith("0X2A")},
        {"oldsamba", FileWith(std::string("0x27\0", 5) + std::string("\x00\x03\x00\x03\x00\x00\x00\x01\x00\x00\x00\x27\x00\x00\x00", 15))},
        {"v4full", FileWith(SambaBlob(4, 0x2006, 64))},
        {"v5", FileWith(SambaBlob(5, 0x22, 16))},
        {"v3", FileWith(SambaBlob(3, 0x22, 64))},
        {"longblob", FileWith(SambaBlob(4, 0x06, 400))},
        {"longtext", FileWith("0x22" + std::string(300, ' '))},
        {"foreign", FileWith("garbage")},
        {"empty", FileWith("")},
        {"readonly", [](const std::string& p) { return MakeFile(p, 0444); }},
        {"storedro", FileWith("0x1")},
        {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"device",
         [](const std::string& p) {
             // A node of our own on a number no driver has: never opened.
             return testutil::IsRoot() && ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(240, 17)) == 0;
         }},
        {"socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // The path and its terminating NUL must both fit into sun_path, so a path as long as
             // the array is already refused. This check is what lets strcpy below copy without a
             // bound.
             if (fd < 0 || p.size() >= sizeof addr.sun_path) {
                 if (fd >= 0) ::close(fd);
                 return false;
             }
             std::strcpy(addr.sun_path, p.c_str());
             // It is bind that creates the socket's entry in the folder. The entry outlives the
             // descriptor, so closing it right away still leaves a socket for the scan to meet.
             const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd);
             return ok;
         }},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
        {"dangling", [](const std::string& p) { return ::symlink("nowhere", p.c_str()) == 0; }},
        {"loop", [](const std::string& p) { return ::symlink("loop", p.c_str()) == 0; }},
        {"tofile", [](const std::string& p) { return ::symlink("text", p.c_str()) == 0; }},
        {"tofolder", [](const std::string& p) { return ::symlink("folder", p.c_str()) == 0; }},
        {"throughfile", [](const std::string& p) { return ::symlink("plain/x", p.c_str()) == 0; }},
        {"gone", [](const std::string& p) { return MakeFile(p); }},  // removed once the scan has named it
        {"unreadable",
         [](const std::string& p) {
             // Unreadable for user 65534 (the run without privileges); root
             // reads it.
             if (!MakeFile(p, 0644, nullptr)) return false;
             // The word is stored while the file is still mode 0644 and before its owner changes.
             // Once the mode is 0200 the owner may write but not read, and reading a user
             // attribute needs read permission.
             if (::setxattr(p.c_str(), "user.DOSATTRIB", "0x27", 4, 0) != 0) return false;
             // With 65534 as owner, the owner bits of mode 0200 are the ones that apply to the
             // child RunUnprivileged starts, so the refusal does not depend on who ran the test.
             if (testutil::IsRoot() && ::chown(p.c_str(), 65534, 65534) != 0) return false;
             return ::chmod(p.c_str(), 0200) == 0;
         }},
    };
    return cases;
}

// Fills folder with the cases; on the temporary folder every case must be
// made (the device only by root), elsewhere what the file system cannot
// hold is left out.
void Fill(const std::string& folder, bool strict) {
    for (const TEntryCase& c : EntryCases()) {
        const bool made = c.Make(folder + "/" + c.Name);
        // The device is exempt because making its node needs root. The check is an EXPECT, so one
        // case that cannot be made does not keep the rest from being made and reported.
        if (strict && std::strcmp(c.Name, "device") != 0) {
            EXPECT_TRUE(made) << c.Name << ": " << std::strerror(errno);
        }
    }
    // Many more plain files, so the batch is longer than one ring.
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many%03d", i);
        // Every seventh file, from many000 to many294, is read-only: 43 of the 300. Neighbours in
        // the batch thus differ in their result, and an answer stored at the wrong index shows up.
        MakeFile(folder + "/" + name, i % 7 == 0 ? 0444 : 0644);
    }
}

// Turns a kind and the four state fields into one line, so that a single string comparison covers
// them and a mismatch can be read in the test output. The marker state used in CompareOn would
// print as "File attr=0x5a5a mode=0123 ticks=42 error=-7".
std::string Describe(TScanKind kind, const TFileState& s) {
    std::ostringstream out;
    out << (kind == TScanKind::File ? "File" : "Skip") << " attr=0x" << std::hex << s.Attr << " mode=0" << std::oct
        << s.Mode << std::dec << " ticks=" << s.LastWrite.Ticks << " error=" << s.Error;
    return out.str();
}

// Compares ExamineBatch with Examine entry by entry on folder, batching on
// and off, with the entries' types as the folder tells them and as a file
// system that tells none. Empty when they agree, else what differed.
std::string CompareOn(const std::string& folder, bool& batched) {
    std::string differences;
    batched = false;
    // Four rounds: batching on and off, each with the types as read and with the types withheld.
    // Each round opens the folder anew, because the previous round has used up its scan.
    for (bool batching : {true, false}) {
        for (bool untold : {false, true}) {
            TScopedScanBatching scope(batching);
            TFolderScan scan;
            if (!scan.Open(folder + "/*", folder)) return "cannot open " + folder;
            std::vector<TScanName> names;
            TScanName entry;
            while (scan.Next(entry)) {
                // DT_UNKNOWN is what a directory read reports where the file system does not tell
                // types. It forces both examinations to find out the kind without the hint.
                if (untold) entry.Type = DT_UNKNOWN;
                names.push_back(entry);
            }
            // Named by the scan, gone before it is examined.
            ::unlink((folder + "/gone").c_str());

            // Both ways start from the same unlikely values instead of zeros. A field that one of
            // them writes and the other leaves alone then differs, even if the value written
            // happens to be zero.
            const TFileState unset{0x5A5A, 0123, FileTime{42}, -7};
            std::vector<TScanKind> kinds(names.size(), TScanKind::File);
            std::vector<TFileState> states(names.size(), unset);
            const bool usedRing = scan.ExamineBatch(names.data(), names.size(), kinds.data(), states.data());
            // The flag gathers over the rounds with batching on: one batch that went through the
            // ring is enough. The caller uses it to report when nothing but the one-by-one way was
            // compared.
            if (batching) batched = batched || usedRing;
            if (!batching && usedRing) differences += "batching off, yet the ring was used\n";
            for (size_t i = 0; i < names.size(); ++i) {
                TFileState one = unset;
                // The lone examination runs after the batch, on the same scan and the same name
                // record, with the altered type where there is one. The folder does not change in
                // between, so a difference comes from the way of asking.
                const TScanKind kind = scan.Examine(names[i], one, "");
                const std::string want = Describe(kind, one);
                const std::string got = Describe(kinds[i], states[i]);
                if (want != got)
                    differences += names[i].Name + (batching ? " (batched" : " (one by one") +
                                   (untold ? ", type untold)" : ")") + ": " + got + ", alone: " + want + "\n";
            }
            // Puts back the file unlinked above, so the next round's scan can name it and lose it
            // again.
            testutil::WriteFile(folder + "/gone", "x");
            ::chmod((folder + "/gone").c_str(), 0644);
        }
    }
    return differences;
}

// The kind and word of the cases whose outcome does not depend on the file
// system, batched: what both ways must give.
void ExpectKnownOutcomes(const std::string& folder) {
    TFolderScan scan;
    ASSERT_TRUE(scan.Open(folder + "/*", folder));
    std::vector<TScanName> names;
    TScanName entry;
    while (scan.Next(entry)) names.push_back(entry);
    ::unlink((folder + "/gone").c_str());
    std::vector<TScanKind> kinds(names.size());
    std::vector<TFileState> states(names.size());
    scan.ExamineBatch(names.data(), names.size(), kinds.data(), states.data());
    // The attribute bits used are 0x01 read-only, 0x02 hidden, 0x04 system and 0x20 archive.
    // Without a usable word a file gets 0x20, plus 0x02 for a leading dot (".dot" 0x22) and 0x01
    // when it is not writable ("readonly" 0x21). A stored word replaces the 0x20, so "storedro" is
    // 0x01, but the dot still counts: ".dotstored" turns 0x21 into 0x23. The case "unreadable" has
    // no row because its result depends on who runs the test.
    struct {
        const char* Name;
        TScanKind Kind;
        uint32_t Attr;  // INVALID: not readable; 0: not checked
        int Error;
    } expected[] = {
        {"plain", TScanKind::File, 0x20, 0},       {".dot", TScanKind::File, 0x22, 0},
        {".dotstored", TScanKind::File, 0x23, 0},  {"text", TScanKind::File, 0x27, 0},
        {"upper", TScanKind::File, 0x2A, 0},       {"oldsamba", TScanKind::File, 0x27, 0},
        {"v4full", TScanKind::File, 0x2006, 0},    {"v5", TScanKind::File, 0x22, 0},
        {"v3", TScanKind::File, 0x20, 0},          {"longblob", TScanKind::File, 0x06, 0},
        {"longtext", TScanKind::File, 0x20, 0},    {"foreign", TScanKind::File, 0x20, 0},
        {"empty", TScanKind::File, 0x20, 0},       {"readonly", TScanKind::File, 0x21, 0},
        {"storedro", TScanKind::File, 0x01, 0},    {"fifo", TScanKind::Skip, 0, 0},
        {"device", TScanKind::Skip, 0, 0},         {"socket", TScanKind::Skip, 0, 0},
        {"folder", TScanKind::Skip, 0, 0},         {"dangling", TScanKind::Skip, 0, 0},
        {"loop", TScanKind::Skip, 0, 0},           {"tofile", TScanKind::File, 0x27, 0},
        {"tofolder", TScanKind::Skip, 0, 0},       {"gone", TScanKind::File, INVALID_FILE_ATTRIBUTES, ENOENT},
        {"throughfile", TScanKind::Skip, 0, 0},
    };
    for (const auto& e : expected) {
        size_t i = 0;
        while (i < names.size() && names[i].Name != e.Name) ++i;
        if (i == names.size()) {
            // Reached when the scan did not name the entry. The comparison passes for "device",
            // which a run without root cannot make, and fails for any other name.
            EXPECT_STREQ(e.Name, "device") << "missing from the scan";
            continue;
        }
        EXPECT_EQ(kinds[i], e.Kind) << e.Name;
        // For a skipped entry the kind is the whole result; its state is not compared.
        if (e.Kind != TScanKind::File) continue;
        if (e.Attr != 0) {
            EXPECT_EQ(states[i].Attr, e.Attr) << e.Name;
        }
        EXPECT_EQ(states[i].Error, e.Error) << e.Name;
    }
    testutil::WriteFile(folder + "/gone", "x");
}

// Runs fn as user and group 65534 in a child when we are root, directly
// otherwise; what fn returned ("" when the child could not run).
std::string RunUnprivileged(const std::function<std::string()>& fn) {
    // Without root the process is unprivileged already, so no child is needed and fn runs right
    // here.
    if (!testutil::IsRoot()) return fn();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string result;
        // The order matters: groups first, then the group id, the user id last. After setuid the
        // process no longer has the privilege to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            result = "cannot drop privileges";
        else
            result = fn();
        // An empty result means success, but a child that died early would also send nothing. The
        // "=" tells the two apart and is turned back into an empty string by the parent.
        if (result.empty()) result = "=";
        // The child sends its answer and leaves through _exit, so neither the exit handlers nor
        // the fixture's cleanup run a second time on the parent's files.
        const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // Reading to the end of the pipe comes before waitpid: a child with more to say than the pipe
    // holds would otherwise block in write while the parent waits for it. The end is seen only
    // because the parent closed its own writing end above.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out == "=") return std::string();
    return out.empty() ? "the child gave no answer" : out;
}

class FolderScanBatch : public testing::Test {
protected:
    testutil::TempDir Dir;

    // Compares the two ways as the current user, then again without privileges. The folders are
    // opened up in between so that user 65534 can enter them and can remove and remake "gone".
    void CompareEverywhere(const std::string& folder) {
        bool batched = false;
        EXPECT_EQ(CompareOn(folder, batched), "");
        if (!batched) std::printf("note: io_uring is not offered here; only the one-by-one way was compared\n");
        // Without privileges: the word of "unreadable" cannot be read.
        ::chmod(Dir.Path().c_str(), 0755);
        ::chmod(folder.c_str(), 0777);
        // The findings come back as text because a failure recorded by the test library inside the
        // forked child would not reach the parent's result.
        const std::string unprivileged = RunUnprivileged([&] {
            bool ringUsed = false;
            std::string d = CompareOn(folder, ringUsed);
            TFolderScan scan;
            // A mask without a wildcard makes the scan name this one entry, which is then examined
            // as a batch of one.
            if (!scan.Open(folder + "/unreadable", folder)) return d + "cannot open the scan\n";
            TScanName name;
            if (!scan.Next(name)) return d + "unreadable not named\n";
            TScanKind kind{};
            TFileState state;
            scan.ExamineBatch(&name, 1, &kind, &state);
            // An entry whose word may not be read is still a file to list. It must come out as
            // File with the invalid attribute value and EACCES, not be skipped.
            if (kind != TScanKind::File || state.Attr != INVALID_FILE_ATTRIBUTES || state.Error != EACCES)
                d += "unreadable: " + Describe(kind, state) + "\n";
            return d;
        });
        EXPECT_EQ(unprivileged, "");
    }
};

TEST_F(FolderScanBatch, EveryKindAsExaminedAlone) {
    const std::string folder = Dir / "scan";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Probes for user attributes first, since a strict Fill would report a failure for each case
    // that stores a word.
    if (::setxattr(Dir.Path().c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    Fill(folder, true);
    ExpectKnownOutcomes(folder);
    CompareEverywhere(folder);
}

TEST_F(FolderScanBatch, OnAFileSystemWithAnonymousDevices) {
    // tmpfs: each file is also asked for an NTFS word.
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != 0x01021994) GTEST_SKIP() << "no tmpfs on /dev/shm";
    std::string tmpl = "/dev/shm/zorvane-scan-XXXXXX";
    if (!::mkdtemp(tmpl.data())) GTEST_SKIP() << "cannot make a folder on /dev/shm";
    // Removes the folder on any way out of the test, a failed assertion included. The error_code
    // form is used so that a failed removal does not throw from a destructor.
    struct TRemove {
        std::string Path;
        ~TRemove() {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    } remove{tmpl};
    Fill(tmpl, true);
    ExpectKnownOutcomes(tmpl);
    CompareEverywhere(tmpl);
}

TEST_F(FolderScanBatch, OnAnNtfsVolume) {
    // ntfs-3g gives the real NTFS word; what it cannot hold is left out.
    const std::string why = testutil::FuseUnavailable("ntfs-3g");
    if (!why.empty()) GTEST_SKIP() << "no ntfs-3g mount: " << why;
    testutil::TFuseMount mount;
    const std::string failed = mount.MountNtfs(Dir.Path());
    if (!failed.empty()) GTEST_SKIP() << failed;
    // Not strict, and without ExpectKnownOutcomes: here the test asks for agreement between the
    // two ways, not for particular words.
    Fill(mount.Point(), false);
    bool batched = false;
    EXPECT_EQ(CompareOn(mount.Point(), batched), "");
}

TEST_F(FolderScanBatch, AMaskWithAFolderPartAndEmptyBatches) {
    // Names from a subfolder, states from the properties folder.
    const std::string sub = Dir / "sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    for (const char* name : {"a", "b", "c"}) testutil::WriteFile(sub + "/" + name, "x");
    // The name "a" exists in both folders, but read-only in the properties folder, so a state
    // taken from the wrong folder would differ. The names "b" and "c" exist in the subfolder
    // alone.
    testutil::WriteFile(Dir / "a", "x");
    ::chmod((Dir / "a").c_str(), 0444);
    TFolderScan scan;
    ASSERT_TRUE(scan.Open(sub + "/*", Dir.Path()));
    std::vector<TScanName> names;
    TScanName entry;
    while (scan.Next(entry))
        if (entry.Name != "." && entry.Name != "..") names.push_back(entry);
    std::vector<TScanKind> kinds(names.size());
    std::vector<TFileState> states(names.size());
    scan.ExamineBatch(names.data(), names.size(), kinds.data(), states.data());
    for (size_t i = 0; i < names.size(); ++i) {
        TFileState one;
        const TScanKind kind = scan.Examine(names[i], one, "");
        EXPECT_EQ(Describe(kinds[i], states[i]), Describe(kind, one)) << names[i].Name;
    }
    // A batch of no entries must be accepted with null pointers. There is nothing to compare; the
    // call just has to return.
    scan.ExamineBatch(nullptr, 0, nullptr, nullptr);
}

}  // namespace
