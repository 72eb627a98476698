// The settings file in the Windows profile format. Nothing is cached: each
// read parses the file afresh and each write (or update) rewrites it whole.
//
// The file is shared with other programs, so a write keeps every byte that
// is not one of the lines it edits, and it is made under an advisory lock
// (flock) held from reading the file to replacing it, so two writers never
// lose each other's keys. The lock is taken on "<name>.lock" beside the file
// rather than on the file itself: the replace renames a new file over the
// old one, and a lock on the old file would no longer guard the name.

#include "sys/IniFiles.h"

#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace sys {

namespace {

// The profile functions hand back at most this many bytes of a value.
constexpr size_t MaxValueLength = 2047;

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr const char* CrLf = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// A text that cannot stand on one line of the file.
bool BreaksLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// A section name holding "]", or a key name that would read as a header, a
// comment or part of its own value, could not be found again.
bool IsRefused(const TIniFile::TEdit& edit) {
    if (BreaksLine(edit.Section) || Trim(edit.Section).find(']') != std::string_view::npos) return true;
    if (edit.Erase) return false;
    const std::string_view key = Trim(edit.Key);
    return BreaksLine(edit.Key) || BreaksLine(edit.Value) || key.find('=') != std::string_view::npos ||
           (!key.empty() && (key[0] == '[' || key[0] == ';'));
}

// A section header: first non-blank character '['; the name runs to ']'
// (or the end of the line) and is trimmed.
bool SectionName(std::string_view line, std::string_view& name) {
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    const size_t close = t.find(']', 1);
    name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// A key line: not a comment, holding '='. The name is the trimmed text
// before the first '=', the value the trimmed text after it.
bool KeyLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    name = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Text in a wide encoding: a UTF-16 or UTF-32 byte-order mark, or NULs in
// a quarter of the bytes or more (UTF-16 without a mark). Lines of ours in
// single bytes would corrupt it, and none of its lines reads as ours.
bool IsWideText(std::string_view content) {
    if (content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                (content[0] == '\xFE' && content[1] == '\xFF')))
        return true;
    size_t nuls = 0;
    for (const char c : content) nuls += c == '\0';
    return nuls > 0 && nuls * 4 >= content.size();
}

// One line of the file: its text and the break that ended it as found
// ("", CR, LF or CR LF). A UTF-8 byte-order mark is a line of its own with
// no break, never a header or key, so the first real line is read as such.
struct TLine {
    std::string_view Text;
    std::string_view Break;
    std::string Own;  // text of a line this write made or changed
    bool Edited = false;
    bool Mark = false;

    std::string_view Current() const { return Edited ? std::string_view(Own) : Text; }
};

std::vector<TLine> SplitProfile(std::string_view content) {
    std::vector<TLine> lines;
    size_t p = 0;
    if (content.substr(0, Utf8Bom.size()) == Utf8Bom) {
        TLine mark;
        mark.Text = content.substr(0, Utf8Bom.size());
        mark.Mark = true;
        lines.push_back(mark);
        p = Utf8Bom.size();
    }
    while (p < content.size()) {
        const size_t brk = content.find_first_of("\r\n", p);
        TLine line;
        if (brk == std::string_view::npos) {
            line.Text = content.substr(p);
            lines.push_back(line);
            break;
        }
        const size_t length = (content[brk] == '\r' && brk + 1 < content.size() && content[brk + 1] == '\n') ? 2 : 1;
        line.Text = content.substr(p, brk - p);
        line.Break = content.substr(brk, length);
        lines.push_back(line);
        p = brk + length;
    }
    return lines;
}

// [Begin, End) are the lines after the header of the first section of a
// name, up to the next header; Header is -1 when there is no such section.
struct TSectionRange {
    long Header = -1;
    size_t Begin = 0;
    size_t End = 0;
};

TSectionRange FindSection(const std::vector<TLine>& lines, std::string_view section) {
    TSectionRange range;
    std::string_view name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Mark || !SectionName(lines[i].Current(), name)) continue;
        if (range.Header >= 0) {
            range.End = i;
            return range;
        }
        if (SameName(name, section)) {
            range.Header = static_cast<long>(i);
            range.Begin = i + 1;
        }
    }
    range.End = lines.size();
    return range;
}

TLine NewLine(std::string text) {
    TLine line;
    line.Own = std::move(text);
    line.Edited = true;
    line.Break = CrLf;
    return line;
}

void WriteKey(std::vector<TLine>& lines, std::string_view section, std::string_view key, const std::string& value) {
    const TSectionRange range = FindSection(lines, section);
    if (range.Header < 0) {
        // A new section goes last, after a blank line; a last line without
        // a break gets one first.
        long last = static_cast<long>(lines.size()) - 1;
        if (last >= 0 && !lines[last].Mark) {
            if (lines[last].Break.empty()) lines[last].Break = CrLf;
            if (!Trim(lines[last].Current()).empty()) lines.push_back(NewLine(""));
        }
        lines.push_back(NewLine("[" + std::string(section) + "]"));
        lines.push_back(NewLine(std::string(key) + "=" + value));
        return;
    }
    size_t insertAt = range.Begin;
    std::string_view name, old;
    for (size_t i = range.Begin; i < range.End; ++i) {
        if (!KeyLine(lines[i].Current(), name, old)) continue;
        if (SameName(name, key)) {
            lines[i].Own = std::string(name) + "=" + value;
            lines[i].Edited = true;
            return;
        }
        insertAt = i + 1;
    }
    // After the section's last key, or right after its header.
    if (lines[insertAt - 1].Break.empty()) lines[insertAt - 1].Break = CrLf;
    lines.insert(lines.begin() + static_cast<long>(insertAt), NewLine(std::string(key) + "=" + value));
}

void EraseLines(std::vector<TLine>& lines, std::string_view section) {
    const TSectionRange range = FindSection(lines, section);
    if (range.Header < 0) return;
    lines.erase(lines.begin() + range.Header, lines.begin() + static_cast<long>(range.End));
}

std::string JoinProfile(const std::vector<TLine>& lines) {
    std::string text;
    for (const TLine& line : lines) {
        text += line.Current();
        text += line.Break;
    }
    return text;
}

// --- the file ------------------------------------------------------------------

std::string Refusal(const std::string& fileName) { return Format("Unable to write to %s", fileName.c_str()); }

[[noreturn]] void Refuse(const std::string& fileName) { throw EIniFileException(Refusal(fileName)); }

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFd& operator=(TFd&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Closes it now; false when the close reports an error.
    bool Close() {
        const int fd = FFd;
        FFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd = -1;
};

enum class TLockResult { Taken, Unsupported, TimedOut };

// flock with a limit on the wait: a lock held by a program that hangs must
// not hang this one. A file system without locks is not a failure.
TLockResult LockWithin(int fd, int operation, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return TLockResult::Taken;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return TLockResult::Unsupported;
        if (std::chrono::steady_clock::now() >= deadline) return TLockResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// How long a writer waits for another one, and a reader for a rewrite in place.
constexpr std::chrono::milliseconds WriteLockLimit{10000};
constexpr std::chrono::milliseconds ReadLockLimit{2000};

bool ReadFd(int fd, std::string& content) {
    content.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        content.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

enum class TOpenResult { Opened, Missing, Refused };

// Opens without blocking (a FIFO would wait for a writer) and accepts only
// a regular file.
TOpenResult OpenRegular(const std::string& path, int flags, TFd& fd, struct stat& st) {
    TFd opened(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.Valid()) return errno == ENOENT ? TOpenResult::Missing : TOpenResult::Refused;
    if (::fstat(opened.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TOpenResult::Refused;
    fd = std::move(opened);
    return TOpenResult::Opened;
}

// The whole file for lookups; empty when it is missing or cannot be read.
std::string ReadForLookup(const std::string& path) {
    TFd fd;
    struct stat st {};
    std::string content;
    if (OpenRegular(path, O_RDONLY, fd, st) != TOpenResult::Opened) return content;
    // A rewrite in place holds an exclusive lock on the file: wait for it,
    // within reason, so as not to read it half done.
    (void)LockWithin(fd.Get(), LOCK_SH, ReadLockLimit);
    if (!ReadFd(fd.Get(), content)) content.clear();
    return content;
}

// Serialises the writers of one settings file: "<name>.lock" beside it,
// or where that cannot be had, the folder itself.
TFd LockWriters(const std::string& folder, const std::string& base, const std::string& fileName) {
    const std::string lockPath = folder + "/" + base + ".lock";
    TFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) fd = TFd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd = TFd();
    if (!fd.Valid()) fd = TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid() && LockWithin(fd.Get(), LOCK_EX, WriteLockLimit) == TLockResult::TimedOut) Refuse(fileName);
    return fd;
}

std::atomic<unsigned> TempCounter{0};

std::string TempPrefix(const std::string& base) { return "." + base.substr(0, 64) + "."; }

// A temporary file of an earlier write that was killed before it could
// remove it: "<prefix><pid>.<n>.tmp" of a process that is gone.
bool IsLeftover(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const size_t dot = middle.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == middle.size() || dot > 9) return false;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dot && (middle[i] < '0' || middle[i] > '9')) return false;
    const long pid = std::stol(middle.substr(0, dot));
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveLeftovers(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = TempPrefix(base);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsLeftover(name, prefix)) (void)::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// The old file's user extended attributes (its stored attribute word among
// them) go onto the new one; one that cannot be copied is left behind.
void CopyUserAttributes(int from, int to) {
    std::string names(4096, '\0');
    const ssize_t length = ::flistxattr(from, names.data(), names.size());
    if (length <= 0) return;
    names.resize(static_cast<size_t>(length));
    std::string value(65536, '\0');
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t size = ::fgetxattr(from, name, value.data(), value.size());
        if (size >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
}

enum class TReplaceResult { Done, NoNewFile, Failed };

// A new file beside the target, complete and on disk, renamed over it.
TReplaceResult ReplaceByRename(const std::string& target, const std::string& folder, const std::string& base,
                               std::string_view text, const struct stat* existing, int existingFd) {
    std::string temp;
    TFd fd;
    for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
        temp = folder + "/" + TempPrefix(base) + std::to_string(::getpid()) + "." + std::to_string(TempCounter++) +
               ".tmp";
        fd = TFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.Valid() && errno != EEXIST) return TReplaceResult::NoNewFile;
    }
    if (!fd.Valid()) return TReplaceResult::NoNewFile;
    if (existing) {
        (void)::fchmod(fd.Get(), existing->st_mode & 07777);
        // Only root may hand the file back to its owner; a failure is fine.
        if (::geteuid() == 0) (void)!::fchown(fd.Get(), existing->st_uid, existing->st_gid);
        CopyUserAttributes(existingFd, fd.Get());
    }
    bool written = WriteAll(fd.Get(), text, 0) && ::fsync(fd.Get()) == 0;
    written = fd.Close() && written;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return TReplaceResult::Failed;
    }
    // Make the rename itself durable; a folder that cannot be synced is no error.
    const TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) (void)::fsync(dir.Get());
    return TReplaceResult::Done;
}

// Rewrites the open file in place without losing it on a failure that can
// be seen: the space is reserved and the part beyond the old end written
// first (a full disk fails there, with the old content untouched), then the
// old part is overwritten and the file cut to length. Should that fail, the
// old content is put back.
bool RewriteInPlace(int fd, const std::string& old, const std::string& text) {
    const off_t oldSize = static_cast<off_t>(old.size());
    const off_t newSize = static_cast<off_t>(text.size());
    const auto restore = [&] {
        (void)WriteAll(fd, old, 0);
        (void)::ftruncate(fd, oldSize);
        (void)::fsync(fd);
        return false;
    };
    if (newSize > oldSize) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
        if (!WriteAll(fd, std::string_view(text).substr(old.size()), oldSize) || ::fsync(fd) != 0) {
            (void)::ftruncate(fd, oldSize);
            (void)::fsync(fd);
            return false;
        }
    }
    const size_t head = std::min(old.size(), text.size());
    if (!WriteAll(fd, std::string_view(text).substr(0, head), 0)) return restore();
    if (newSize < oldSize && ::ftruncate(fd, newSize) != 0) return restore();
    if (::fsync(fd) != 0) return restore();
    return true;
}

}  // namespace

bool EditProfileText(std::string& content, const std::vector<TIniFile::TEdit>& edits, bool& refused) {
    refused = false;
    if (IsWideText(content)) return false;
    std::vector<TLine> lines = SplitProfile(content);
    bool changed = false;
    for (const TIniFile::TEdit& edit : edits) {
        if (IsRefused(edit)) {
            refused = true;
            continue;
        }
        if (edit.Erase)
            EraseLines(lines, Trim(edit.Section));
        else
            WriteKey(lines, Trim(edit.Section), Trim(edit.Key), edit.Value);
        changed = true;
    }
    if (changed) content = JoinProfile(lines);
    return true;
}

std::string LookupProfileText(const std::string& content, const std::string& section, const std::string& key,
                              bool& found) {
    found = false;
    if (IsWideText(content)) return {};
    const std::vector<TLine> lines = SplitProfile(content);
    const TSectionRange range = FindSection(lines, Trim(section));
    if (range.Header < 0) return {};
    const std::string_view wanted = Trim(key);
    std::string_view name, value;
    for (size_t i = range.Begin; i < range.End; ++i) {
        if (!KeyLine(lines[i].Text, name, value) || !SameName(name, wanted)) continue;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = true;
        // The value as the caller's buffer holds it: up to its first NUL.
        return std::string(value.substr(0, value.find('\0')));
    }
    return {};
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    // As through the profile functions' buffer, the default is cut too.
    bool found = false;
    const std::string value = LookupProfileText(ReadForLookup(FFileName), section, key, found);
    return (found ? value : defaultValue).substr(0, MaxValueLength);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    int32_t value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TEdit edit{section, key, value, false};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::EraseSection(const std::string& section) {
    TEdit edit{section, "", "", true};
    if (FUpdating) {
        FPending.push_back(std::move(edit));
        return;
    }
    Apply({edit});
}

void TIniFile::BeginUpdate() {
    FUpdating = true;
    FPending.clear();
}

void TIniFile::EndUpdate() {
    FUpdating = false;
    std::vector<TEdit> edits;
    edits.swap(FPending);
    if (!edits.empty()) Apply(edits);
}

void TIniFile::Apply(const std::vector<TEdit>& edits) {
    // Nothing to do but refuse: the file is not even looked at.
    if (std::all_of(edits.begin(), edits.end(), IsRefused)) Refuse(FFileName);
    bool refused = false;

    const std::string target = ResolveLinks(FFileName);
    const std::string folder = ExtractFileDir(target);
    const std::string base = ExtractFileName(target);
    const TFd writers = LockWriters(folder, base, FFileName);
    RemoveLeftovers(folder, base);

    TFd fd;
    struct stat st {};
    const TOpenResult opened = OpenRegular(target, O_RDONLY, fd, st);
    if (opened == TOpenResult::Refused) Refuse(FFileName);
    const bool exists = opened == TOpenResult::Opened;
    std::string old;
    if (exists) {
        if (!ReadFd(fd.Get(), old)) Refuse(FFileName);
        // Read-only is refused for root too, as the list file is.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
            Refuse(FFileName);
    }

    std::string text = old;
    if (!EditProfileText(text, edits, refused)) Refuse(FFileName);
    if (text == old && (exists || text.empty())) {
        // Nothing changes, but the write must still be one the file would take.
        if (!exists && ::access(folder.c_str(), W_OK | X_OK) != 0) Refuse(FFileName);
        if (refused) Refuse(FFileName);
        return;
    }

    switch (ReplaceByRename(target, folder, base, text, exists ? &st : nullptr, fd.Get())) {
    case TReplaceResult::Done: break;
    case TReplaceResult::Failed: Refuse(FFileName);
    case TReplaceResult::NoNewFile: {
        // The folder takes no new file: rewrite the file itself, if it may be
        // written, under its own lock and from its content as it is now.
        if (!exists) Refuse(FFileName);
        TFd rw;
        struct stat now {};
        if (OpenRegular(target, O_RDWR, rw, now) != TOpenResult::Opened || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino)
            Refuse(FFileName);
        if (LockWithin(rw.Get(), LOCK_EX, WriteLockLimit) == TLockResult::TimedOut) Refuse(FFileName);
        std::string current;
        if (!ReadFd(rw.Get(), current)) Refuse(FFileName);
        if (current != old) {
            text = current;
            if (!EditProfileText(text, edits, refused)) Refuse(FFileName);
        }
        if (text != current && !RewriteInPlace(rw.Get(), current, text)) Refuse(FFileName);
        break;
    }
    }
    if (refused) Refuse(FFileName);
}

}  // namespace sys
