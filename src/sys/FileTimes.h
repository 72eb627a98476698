// The last-write time of files: read one, and set many in one command
// (one by one or, where the platform offers it, with the next files looked
// at and opened ahead in batches), each set time read back where the file
// system may drop it. The creation and access times are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/DateTime.h"
#include "sys/TimePrecision.h"

namespace sys {

class TFolderHandle;
class TEntryHandle;

// Last-write time of the entry at path, links followed. False when the
// entry cannot be reached.
bool GetLastWriteTime(const std::string& path, FileTime& time, bool& isDirectory);

// What setting one file's last-write time came to.
enum class TSetTimeResult : uint8_t {
    Done,
    CannotOpen,  // refused as OpenExclusiveWrite refuses: missing, a folder or
                 // anything but a regular file, read-only by its word or by
                 // its mode (also for root), a word that cannot be read,
                 // held by another open of ours
    CannotSet,   // open, but the time was not given, refused or dropped
                 // (GetLastError ERANGE: a time beyond what a 32-bit time
                 // holds, which the file system did not keep)
};

// True for a time a 32-bit time cannot hold (before 1901-12-13T20:45:52Z
// or after 2038-01-19T03:14:07Z): file systems with 32-bit times (ext4 with
// small inodes, XFS without bigtime) clamp such a time silently, so it is
// read back after it is set.
inline bool BeyondTime32(const TExactTime& utc) { return utc.Seconds < INT32_MIN || utc.Seconds > INT32_MAX; }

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
    // The names of Prepare are in the held folder, and are never followed
    // if they are links.
    explicit TTimeSetter(const TFolderHandle& folder);
    TTimeSetter(const TTimeSetter&) = delete;
    TTimeSetter& operator=(const TTimeSetter&) = delete;
    ~TTimeSetter();

    // The one-by-one step: opens path exclusively for writing (with the
    // refusals of OpenExclusiveWrite), sets the last-write time to *utc,
    // the access time kept, reads it back where the file system may drop
    // it, and closes. Without utc (no such time) the file is still opened
    // and checked first, then CannotSet.
    TSetTimeResult Set(const std::string& path, const TExactTime* utc);
    // Set for an entry held as itself; a link is CannotOpen (ELOOP).
    TSetTimeResult Set(const TEntryHandle& entry, const TExactTime* utc);

    // The files to set next, by name in the folder, in their order: each
    // is looked at, opened (a regular file only) and its word read ahead
    // where io_uring is there. Files prepared earlier and not set are
    // closed first.
    void Prepare(const std::vector<std::string>& names);
    // The names the next Prepare will be given, prepared as Prepare does
    // on a thread of the setter's own while the files prepared now are set
    // (once a Prepare has started the ring), so that Prepare finds them
    // ready. Nothing of them is set or locked here.
    void PrepareAhead(const std::vector<std::string>& names);
    // Sets the prepared file of index (into the names of Prepare, in
    // increasing order); path is the folder joined with its name.
    TSetTimeResult SetPrepared(size_t index, const std::string& path, const TExactTime* utc);
    // Closes what was opened ahead and not set (which changes nothing on a
    // regular file), all at once.
    void Release();

    // True when files are prepared ahead through io_uring.
    bool Batched() const;

    // From now on a file whose time already is the one asked for, at this
    // tolerance (the step its volume keeps), goes through every check and
    // refusal above and is then left as it is, reported Done: no change is
    // written where none would show.
    void LeaveSameAt(const TTimeTolerance& tolerance);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Setting last-write times as the file's owner may, with no open and no
// lock: read-only or not (as touch does), in one call per file where the
// file system keeps what it is given. Links are followed.
class TOwnerTimeSetter {
public:
    // folder: where the files are; what its file system is decides
    // whether each set time is read back (a FUSE file system or one we do
    // not know may accept a change and drop it).
    explicit TOwnerTimeSetter(const std::string& folder);
    // Sets the last-write time of path to utc, the access time kept; false
    // with error (errno) when refused or, where read back, dropped.
    bool Set(const std::string& path, const TExactTime& utc, int& error) const;
    // Set for an entry held as itself (a file or a folder); a link fails
    // with ELOOP, a time the file system did not keep with ERANGE.
    bool Set(const TEntryHandle& entry, const TExactTime& utc, int& error) const;
    // Set for name in a held folder, as for a held entry but without
    // holding it: the entry is looked at and changed as itself (never
    // through a link), two calls where the file system keeps what it is
    // given. A link swapped in between the two has its own time set, never
    // what it leads to.
    bool SetAt(const TFolderHandle& folder, const std::string& name, const TExactTime& utc, int& error) const;

private:
    bool FReadBack = true;
};

// Whether TOwnerTimeSetter may set the time of path: the file is there and
// is the caller's, or the caller may change any file's (root). Else false
// with error (an errno value). Where files have no owner whose rights
// decide (Windows), whether the file is there.
bool MaySetTimes(const std::string& path, int& error);
bool MaySetTimes(const TEntryHandle& entry, int& error);

namespace detail {
// Off: files are never prepared ahead, as where the kernel has no io_uring
// (also ZORVANE_NO_IO_URING=1 in the environment). For tests.
bool& TimeSetterBatching();
}  // namespace detail

}  // namespace sys
