// Replacing a file's content safely: the new text goes to a file beside
// the target and is renamed over it only once complete and on disk, so a
// failure leaves the target as it was and no temporary file behind; what
// writers killed half-way left behind is recognised by its name and
// removed. Also the file a path names once links are followed.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sys {

// The file a path names once symbolic links are followed; a dangling link
// gives its missing target, which a write then creates.
std::string ResolveLinks(const std::string& path);
// ResolveLinks for a file about to be written: a link is followed only
// where another user cannot have planted it (on Linux one the caller owns,
// or root's in a folder of root's; on Windows a reparse point whose owner
// is the caller). False, with target empty, at one that is not followed.
bool ResolveOwnLinks(const std::string& path, std::string& target);

// Whether the target must not be open while it is replaced: Windows
// renames over no file that is open, so whoever holds the target lets it go
// just before Replace there; Linux replaces an open file.
#ifdef _WIN32
inline constexpr bool ReplaceNeedsTargetClosed = true;
#else
inline constexpr bool ReplaceNeedsTargetClosed = false;
#endif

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
    // The new file's name in target's folder, from Begin until it has
    // replaced target or been removed; empty otherwise.
    std::string TempName() const;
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
    std::string FTemp;     // the new file: its name in FFolderFd (Linux), its path (Windows)
    int FFolderFd = -1;    // Linux: the target's folder, held from Begin to the end
    std::string FPending;  // text not written yet
    off_t FWritten = 0;    // bytes in the file
    int FFd = -1;
    int FError = 0;        // the first failure to write
    bool FFinished = false;
};

namespace detail {
// The start of the name of a temporary file for the target named base: a
// dot, the name and a dot; a long name is cut and followed by a hash of
// the whole name, so the names stay short and still belong to one target.
std::string TempStem(const std::string& base);
// The writer's process id when name is one of our temporary files for the
// target with this stem ("<stem><pid>.<n>.tmp"), else 0.
pid_t TempOwner(std::string_view name, std::string_view stem);
// Why target cannot be replaced by a file (a folder, a device, a FIFO, a
// socket): an error code for SetLastError; 0 when it can or is missing.
int NotReplaceable(const std::string& target);
}  // namespace detail

}  // namespace sys
