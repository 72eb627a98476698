// File attributes, last-write times, share-mode opens and the directory
// search, as the program uses them.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "sys/DateTime.h"

struct stat;

namespace sys {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The attribute word of the entry at path (links followed), or
// INVALID_FILE_ATTRIBUTES when it cannot be reached or its stored word
// cannot be read (GetLastError tells why). Read-only is set when the stored
// word has it or no write permission bit is set; a name beginning with "."
// reads as hidden whatever is stored; on an ntfs-3g volume the word is the
// real NTFS one.
uint32_t GetFileAttributes(const std::string& path);
// As GetFileAttributes, but hidden only where it is stored, never from a
// name beginning with "." alone: what refuses replacing a file.
uint32_t GetStoredFileAttributes(const std::string& path);
// The word of the entry name in the folder open as dirFd, whose status
// (links followed) the caller has already taken: the rules of
// GetFileAttributes, hidden from the name included, at the cost of one or
// two extended-attribute reads relative to the folder (getxattrat where the
// kernel has it, Linux 6.13 on, else through /proc/self/fd). For a fast
// listing; INVALID_FILE_ATTRIBUTES with error set (errno) when a stored
// word cannot be read, else error is 0.
uint32_t AttributeWordAt(int dirFd, const char* name, const struct stat& st, int& error);
// Why a word refuses replacing the file, as the platform's create call
// refuses a read-only, hidden or system file: "Access is denied: the file is
// marked read-only" and so on; empty when none of the three bits is set.
std::string ReplaceRefusal(uint32_t attributes);
// Sets the whole word and reads it back; false (nothing changed) when
// refused or when the file system dropped the change. Only files and
// folders take a word.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Last-write time of the entry at path, links followed. False when the
// entry cannot be reached.
bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory);

// An open file. Opens take open-file-description locks in place of the
// share modes: an exclusive open conflicts with every other open of ours,
// a share-read open with exclusive ones only.
class TFileHandle {
public:
    TFileHandle() = default;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    ~TFileHandle();

    // Existing regular file, write access, no sharing. Fails on a missing
    // file, a folder, anything but a regular file (a device, FIFO or
    // socket is never opened), a read-only file (also for root), a file
    // whose word cannot be read and a file another open of ours holds.
    static TFileHandle OpenExclusiveWrite(const std::string& path);
    // Existing file, read access, others may read but not write.
    static TFileHandle OpenShareRead(const std::string& path);

    bool IsValid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // Sets the last-write time only (the access time is set to what it was)
    // and reads it back; false when refused or dropped.
    bool SetLastWriteTime(const FileTime& time);
    // Replaces the content by text, in place, and flushes it to disk;
    // false when it could not be written whole, and then the old content
    // is still there: the space is reserved before anything is overwritten,
    // and a write that fails half-way puts the old content back.
    bool Rewrite(std::string_view text);
    // Reads the whole file from its start; false on a read error.
    bool ReadAll(std::string& data);
    void Close();

private:
    explicit TFileHandle(int fd) : FFd(fd) {}
    int FFd = -1;
};

// The file a path names once symbolic links are followed; a dangling link
// gives its missing target, which a write then creates.
std::string ResolveLinks(const std::string& path);

// Writes text at offset, all of it, retrying short writes; false with errno
// set otherwise.
bool WriteAll(int fd, std::string_view text, off_t offset = 0);

// Where ReplaceFile failed; GetLastError tells why.
enum class TReplaceFailure { None, Create, Write, Rename };

// Writes text to a new file beside target and renames it over target only
// once it is complete and on disk, so a failure leaves target as it was and
// no temporary file behind. An existing target's permission bits (and, for
// root, its owner) carry over; a new one gets the usual mode less the umask.
// A target that is not a regular file is never replaced (Create, with
// EISDIR or EINVAL). The temporary files that killed writers of target
// left behind (".NAME.PID.N.tmp", writer gone, not locked) are removed.
TReplaceFailure ReplaceFile(const std::string& target, std::string_view text);

// ReplaceFile piece by piece, for a text made as it is written: the pieces
// go to the new file as they come, each set on its way to disk at once, so
// that little is left for the flush at the end. Until Replace, target is
// not touched; a replacement dropped before then removes its new file.
class TFileReplacement {
public:
    TFileReplacement() = default;
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;
    ~TFileReplacement() { Abandon(); }

    // Makes the new file beside target, after removing the leftovers of
    // killed writers as ReplaceFile does. False (GetLastError tells why)
    // when it cannot be made.
    bool Begin(const std::string& target);
    bool IsOpen() const { return FFd >= 0; }
    // Adds text; it is gathered and written in large pieces. A failure to
    // write is kept for Finish.
    void Append(std::string_view text);
    // Writes the rest and flushes the file to disk, with target's
    // permission bits (and owner, for root) where target exists: None, or
    // Create for a target that is not a regular file, or Write.
    TReplaceFailure Finish();
    // Renames the finished file over target and makes that durable: None
    // or Rename.
    TReplaceFailure Replace();
    // Removes the new file, unless it has replaced target.
    void Abandon();

private:
    void WritePending();

    std::string FTarget;
    std::string FFolder;
    std::string FTemp;
    std::string FPending;  // text not written yet
    off_t FWritten = 0;    // bytes in the file
    int FFd = -1;
    int FError = 0;        // the first failure to write
    bool FFinished = false;
};

// One entry of a directory search.
struct TSearchRec {
    std::string Name;   // the entry's name, raw bytes
    uint32_t Attr = 0;  // its attribute word
};

// Directory search on a pattern: a folder part and a mask with the Windows
// wildcard rules ("*", "?", "*.*" also matching a name without a dot, the
// case of A to Z ignored). Returns every entry, "." and ".." included,
// except those with hidden, system, volume or directory bits that
// attrMask does not hold (0x3F excludes nothing).
class TSearch {
public:
    TSearch();
    TSearch(const TSearch&) = delete;
    TSearch& operator=(const TSearch&) = delete;
    ~TSearch();
    // False when no entry matches or the search cannot start (missing
    // folder, empty mask).
    bool FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec);
    bool FindNext(TSearchRec& rec);
    void FindClose();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// The Windows mask match alone, for a name without a folder part.
bool MatchesMask(const std::string& name, const std::string& mask);

// ---------------------------------------------------------------------------
// Reading many entries of one folder: each entry is reached through a handle
// on its folder, so the kernel does not walk the folder's path once more
// for every file.

// A folder held open to reach its entries by name. It needs no read
// permission on the folder (searching it is enough).
class TFolderHandle {
public:
    TFolderHandle() = default;
    // An empty folder text names the root, as a path joined to it does.
    explicit TFolderHandle(const std::string& folder);
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    ~TFolderHandle();
    bool IsValid() const { return FFd >= 0; }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// What GetFileAttributes and GetLastWriteTime give for one file.
struct TFileState {
    uint32_t Attr = INVALID_FILE_ATTRIBUTES;  // INVALID: not readable, Error tells why
    uint32_t Mode = 0;                        // type and permission bits
    FileTime LastWrite;
    int Error = 0;
    bool IsDirectory() const { return (Mode & 0170000) == 0040000; }
    bool IsRegular() const { return (Mode & 0170000) == 0100000; }
};

// The state of name in the open folder dir from one stat and at most one
// read of the stored word, links followed. path names the same file
// (folder joined with name): the word's rules see it as GetFileAttributes
// would, and it is read by path where dir is not valid. Safe to call from
// several threads at once.
void GetFileStateAt(int dir, const std::string& name, const std::string& path, TFileState& state);

// One entry a folder scan found.
struct TScanName {
    std::string Name;
    unsigned char Type = 0;  // the entry's type as the folder tells it (DT_*), DT_UNKNOWN if it does not
};

// What a scan makes of an entry.
enum class TScanKind : uint8_t {
    Skip,    // a folder, FIFO, socket, device, a dangling or looping link: never a file
    File,    // a regular file or a link to one, or an entry that could not be told
             // (gone meanwhile, out of reach): its state, whose Attr may be unreadable
};

// The directory search of a file list, entry by entry: the names that
// match the mask in the order the file system returns them, and for each
// whether it is a file and its state. The state is read from the entry of
// the same name in the properties folder (the search's own folder unless
// the mask named a subfolder).
class TFolderScan {
public:
    TFolderScan();
    TFolderScan(const TFolderScan&) = delete;
    TFolderScan& operator=(const TFolderScan&) = delete;
    ~TFolderScan();
    // pattern: a folder part and a mask, as TSearch takes it. False when
    // nothing can be listed (missing folder, empty mask).
    bool Open(const std::string& pattern, const std::string& propsFolder);
    // The next entry whose name matches the mask; false at the end.
    bool Next(TScanName& entry);
    // What the entry is, and the state of a file. Reads only; safe to call
    // from several threads at once. path is the properties folder joined
    // with the name (made here when empty).
    TScanKind Examine(const TScanName& entry, TFileState& state, const std::string& path) const;
    // Examine for count entries at once: kinds[i] and states[i] are what
    // Examine(entries[i], states[i], "") gives, the state left as it was
    // where the entry is skipped. Where the kernel offers io_uring, the
    // entries are looked at in one submission and the files' words read in
    // a second, then each is decided in its turn by the rules of Examine;
    // else (or with ZORVANE_NO_IO_URING=1) they are examined one by one.
    // Safe to call from several threads at once, each call on its own
    // entries: every call has a ring to itself. True when io_uring was used.
    bool ExamineBatch(const TScanName* entries, size_t count, TScanKind* kinds, TFileState* states) const;
    const std::string& PropsFolder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

namespace detail {
// Off: ExamineBatch examines one by one, as where the kernel has no
// io_uring. For tests.
bool& ScanBatching();
}  // namespace detail

}  // namespace sys

// ---------------------------------------------------------------------------
// Setting the last-write times of many files in one command.

namespace sys {

// What setting one file's last-write time came to.
enum class TSetTimeResult : uint8_t {
    Done,
    CannotOpen,  // refused as OpenExclusiveWrite refuses: missing, a folder or
                 // anything but a regular file, read-only by its word or by
                 // its mode (also for root), a word that cannot be read,
                 // held by another open of ours
    CannotSet,   // open, but the time was not given, refused or dropped
};

// One command's setting of last-write times: what it learns of each file
// system once (whether a change there must be read back, as a FUSE file
// system or one we do not know may accept it and drop it; whether an NTFS
// word may be there), and, where the kernel offers io_uring, the looks,
// opens and word reads of the next files done ahead in one submission each.
// Every file still gets, in its turn and exactly as on its own, the checks,
// the lock and the change, so results and the first failure are those of
// setting the files one by one. Not kept beyond the command: a mount can
// change between two.
class TTimeSetter {
public:
    // folder: where the names of Prepare are (an empty text is the root).
    explicit TTimeSetter(const std::string& folder);
    TTimeSetter(const TTimeSetter&) = delete;
    TTimeSetter& operator=(const TTimeSetter&) = delete;
    ~TTimeSetter();

    // The one-by-one step: opens path exclusively for writing (with the
    // refusals of OpenExclusiveWrite), sets the last-write time to *utc,
    // the access time kept, reads it back where the file system may drop
    // it, and closes. Without utc (no such time) the file is still opened
    // and checked first, then CannotSet.
    TSetTimeResult Set(const std::string& path, const FileTime* utc);

    // The files to set next, by name in the folder, in their order: each
    // is looked at, opened (a regular file only) and its word read ahead
    // where io_uring is there. Files prepared earlier and not set are
    // closed first.
    void Prepare(const std::vector<std::string>& names);
    // Sets the prepared file of index (into the names of Prepare, in
    // increasing order); path is the folder joined with its name.
    TSetTimeResult SetPrepared(size_t index, const std::string& path, const FileTime* utc);
    // Closes what was opened ahead and not set (which changes nothing on a
    // regular file), all at once.
    void Release();

    // True when files are prepared ahead through io_uring.
    bool Batched() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

namespace detail {
// Off: files are never prepared ahead, as where the kernel has no io_uring
// (also ZORVANE_NO_IO_URING=1 in the environment). For tests.
bool& TimeSetterBatching();
}  // namespace detail

}  // namespace sys
