// The batched folder scan of the file lists: a folder's entries that match
// a mask, and for each whether it is a file and its state (word, mode,
// last-write time), read relative to a handle on the folder rather than by
// path, and where the platform offers it many entries in one submission,
// with the same results as one by one. Safe for several threads examining
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sys/DateTime.h"
#include "sys/FileAttributes.h"

namespace sys {

// What an entry is in itself, a link not followed: for walks of a tree,
// which never follow links.
enum class TEntryType : uint8_t { File, Folder, Link, Other, Gone };

// Reading many entries of one folder: each entry is reached through a handle
// on its folder, so the kernel does not walk the folder's path once more
// for every file.

// A folder held open to reach its entries by name. It needs no read
// permission on the folder (searching it is enough).
class TFolderHandle {
public:
    TFolderHandle() = default;
    // The folder the user names, reached as cd reaches it (links on the
    // way followed). An empty folder text names the root, as a path joined
    // to it does.
    explicit TFolderHandle(const std::string& folder);
    // The folder name in parent, never through a link: not valid where name
    // is a link (Error() ELOOP) or no folder (ENOTDIR), gone (ENOENT) and so
    // on. Path() is the parent's joined with name.
    TFolderHandle(const TFolderHandle& parent, const std::string& name);
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    ~TFolderHandle();
    // Held (on Linux), or there to be reached by its path (on Windows,
    // which holds no folders).
    bool IsValid() const { return FValid; }
    int Fd() const { return FFd; }
    // Why it is not valid (an errno value).
    int Error() const { return FError; }
    // The folder's path as the user would name it: for messages, and where
    // the platform has no handles on folders, for the calls.
    const std::string& Path() const { return FPath; }

private:
    int FFd = -1;
    int FError = 0;
    bool FValid = false;
    std::string FPath;
};

// One entry of a folder held as itself: opened relative to the folder's
// handle without following a link, so that every read and change made
// through it acts on that very entry, whatever its name comes to name
// meanwhile (another user swapping it for a link, say).
class TEntryHandle {
public:
    TEntryHandle(const TFolderHandle& folder, const std::string& name);
    // The folder itself, as an entry (for its own word and time).
    explicit TEntryHandle(const TFolderHandle& folder);
    TEntryHandle(const TEntryHandle&) = delete;
    TEntryHandle& operator=(const TEntryHandle&) = delete;
    ~TEntryHandle();
    // What the entry is; Gone where it could not be held (Error() says why).
    TEntryType Type() const { return FType; }
    int Error() const { return FError; }
    // A path that names the held entry itself, for the calls that take a
    // path (on Linux /proc/self/fd/N, which the kernel takes to the entry,
    // never on through its name); where the platform holds no entries, the
    // folder joined with the name.
    const std::string& Access() const { return FAccess; }
    // The name begins with "." (hidden, as Wine and Samba show it).
    bool DotName() const { return FDotName; }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
    int FError = 0;
    TEntryType FType = TEntryType::Gone;
    bool FDotName = false;
    std::string FAccess;
};

// What GetFileAttributes and GetLastWriteTime give for one file.
struct TFileState {
    uint32_t Attr = INVALID_FILE_ATTRIBUTES;  // INVALID: not readable, Error tells why
    uint32_t Mode = 0;                        // type and permission bits
    FileTime LastWrite;
    TExactTime LastWriteExact;                // the same to the nanosecond
    int Error = 0;
    // A value is stored for the word in no form we know (read as the
    // defaults): worth a warning, StoredWordBytes tells what it holds.
    bool OddWord = false;
    bool IsDirectory() const { return (Mode & 0170000) == 0040000; }
    bool IsRegular() const { return (Mode & 0170000) == 0100000; }
};

// The state of name in the open folder dir from one stat and at most one
// read of the stored word, links followed. path names the same file
// (folder joined with name): the word's rules see it as GetFileAttributes
// would, and it is read by path where dir is not valid. Safe to call from
// several threads at once.
void GetFileStateAt(int dir, const std::string& name, const std::string& path, TFileState& state);

// The state of a held entry, as GetFileStateAt reads it, never through a
// link (a link's state has Attr INVALID_FILE_ATTRIBUTES, Error ELOOP).
void GetFileState(const TEntryHandle& entry, TFileState& state);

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
    // Every entry of an open folder that the mask takes, its states read
    // there and never through a link: an entry that is a link when it is
    // examined is skipped (for walks of a tree).
    bool Open(const TFolderHandle& folder, const std::string& mask);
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
    // What the entry is, links not followed: the type the folder told, or
    // where it told none, one look at the entry (Gone: it could not be
    // looked at). Reads only; safe from several threads at once.
    TEntryType TypeOf(const TScanName& entry) const;

private:
    struct Impl;
    // The listing of a folder just opened as fd (-1 with errno: not opened).
    static std::unique_ptr<Impl> ListingOf(int fd);
    std::unique_ptr<Impl> FImpl;
};

namespace detail {
// Off: ExamineBatch examines one by one, as where the kernel has no
// io_uring. For tests.
bool& ScanBatching();
}  // namespace detail

}  // namespace sys
